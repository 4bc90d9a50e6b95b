// The mail as it goes to the relay: headers and the quoted-printable body, decoded again.
#include "mail/QuorSendMail.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/Seed.h"
#include "text/ZZZStrings.h"

namespace quor {
namespace {

// Splits a message at CR LF into lines without their ends; text after the last CR LF fails the
// test and is dropped, so every line must be terminated.
std::vector<std::string> Lines(const std::string& Message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Message.size()) {
    const std::size_t end = Message.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(Message.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Turns the two hex digits after '=' into the byte they encode.
std::string HexValue(char a, char b) {
  return std::string(1, static_cast<char>(std::stoi(std::string{a, b}, nullptr, 16)));
}

// RFC 2045 decoding of the body lines: soft breaks join, "=XX" is the byte.
std::string DecodeQuotedPrintable(const std::vector<std::string>& BodyLines) {
  std::string out;
  for (const std::string& line : BodyLines) {
    EXPECT_LE(line.size(), 76u) << line;
    std::size_t i = 0;
    bool soft = false;
    for (; i < line.size(); ++i) {
      if (line[i] != '=') {
        out += line[i];
      } else if (i + 1 == line.size()) {
        soft = true;
      } else {
        out += HexValue(line[i + 1], line[i + 2]);
        i += 2;
      }
    }
    // These checks read the encoded line, so the encoder must escape a dot at a line's start and a
    // blank at its end.
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ') << "a blank at a line's end would be lost";
      EXPECT_NE(line.front(), '.') << "a leading dot may be taken for the end of the data";
    }
    if (!soft) out += "\r\n";
  }
  return out;
}

// A subject without "=?" is returned as it is. Otherwise the decoded bytes of each
// "=?UTF-8?B?...?=" word are joined. The blanks of folding between words are skipped because each
// search starts after the last "?=". The prefix is 10 characters long, which the offsets rely on.
std::string DecodeSubject(const std::string& Value) {
  std::string out;
  std::size_t at = 0;
  if (Value.find("=?") == std::string::npos) return Value;
  while ((at = Value.find("=?UTF-8?B?", at)) != std::string::npos) {
    const std::size_t end = Value.find("?=", at + 10);
    const std::string b64 = Value.substr(at + 10, end - at - 10);
    unsigned char raw[128] = {};
    const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    // EVP_DecodeBlock counts the padding as bytes.
    const std::size_t pad = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
    // For example "QQ==" counts as 3 bytes by EVP_DecodeBlock, less 2 of padding, leaving 1.
    out.append(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n) - pad);
    at = end + 2;
  }
  return out;
}

struct TParsed {
  std::vector<std::pair<std::string, std::string>> Headers;  // unfolded
  std::string Body;                                          // decoded
  std::string Header(const std::string& Name) const {
    for (const auto& [n, v] : Headers) {
      if (n == Name) return v;
    }
    return "<none>";
  }
};

// Headers run up to the first empty line. A line starting with a blank continues the previous
// header without that blank, and any other line splits at the first ": ". The body starts after
// the empty line, and std::min keeps that start inside the lines when there is none.
TParsed Parse(const std::string& Message) {
  TParsed parsed;
  const std::vector<std::string> lines = Lines(Message);
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    EXPECT_LE(lines[i].size(), 76u) << lines[i];
    if (lines[i][0] == ' ') {
      parsed.Headers.back().second += lines[i].substr(1);  // a folded line
      continue;
    }
    const std::size_t colon = lines[i].find(": ");
    parsed.Headers.emplace_back(lines[i].substr(0, colon), lines[i].substr(colon + 2));
  }
  parsed.Body = DecodeQuotedPrintable({lines.begin() + std::min(i + 1, lines.size()), lines.end()});
  return parsed;
}

TEST(SendMail, HeadersOfTheMessage) {
  const TParsed m = Parse(BuildMailMessage("Quorweb: Hinweis auf einen Link", "an@example.org",
                                           "von@mail.example.net", "Text\r\n",
                                           "Sun, 13 Dec 2026 20:10:00 +0000"));
  EXPECT_EQ(m.Header("Date"), "Sun, 13 Dec 2026 20:10:00 +0000");
  EXPECT_EQ(m.Header("From"), "von@mail.example.net");
  EXPECT_EQ(m.Header("To"), "an@example.org");
  EXPECT_EQ(m.Header("Subject"), "Quorweb: Hinweis auf einen Link");  // plain ASCII stays plain
  EXPECT_EQ(m.Header("MIME-Version"), "1.0");
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "quoted-printable");
  const std::string id = m.Header("Message-ID");
  EXPECT_TRUE(id.starts_with("<") && id.ends_with("@mail.example.net>")) << id;
  // The ID is '<', 32 characters, '@', the 16-character domain of the sender and '>', 51 in all; a
  // second message must get a different one.
  EXPECT_EQ(id.size(), 1 + 32 + 1 + 16 + 1u) << id;
  EXPECT_NE(id, Parse(BuildMailMessage("s", "a@b.example", "von@mail.example.net", "", "d"))
                    .Header("Message-ID"));

  // German subjects travel as encoded words of UTF-8, folded, no line above 76 characters.
  const std::string subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln \xE2\x80\x93 ein l\xC3\xA4ngerer Betreff mit "
      "\xC3\x84, \xC3\x96 und \xC3\x9C, der nicht in ein Wort passt";
  const TParsed german = Parse(BuildMailMessage(subject, "a@b.example", "c@d.example", "", "d"));
  EXPECT_EQ(DecodeSubject(german.Header("Subject")), subject);
  // "=?" would start an encoded word in a plain subject: such a subject is encoded too.
  EXPECT_EQ(
      DecodeSubject(Parse(BuildMailMessage("a =?x?= b", "a@b.example", "c@d.example", "", "d"))
                        .Header("Subject")),
      "a =?x?= b");
}

TEST(SendMail, BodiesSurviveQuotedPrintable) {
  const test::TTestSeed seed;
  std::mt19937 random(seed);
  std::vector<std::string> bodies = {
      "",
      "Zeile\r\n",
      "Gr\xC3\xBC\xC3\x9F"
      "e = 100 %\r\n",
      "Blank am Ende \r\nTab am Ende\t\r\n",
      ".\r\n.Punkt am Anfang\r\n",
      std::string(200, 'x') + "\r\n",       // soft breaks
      std::string(74, 'y') + "=" + "\r\n",  // an escape at the break
      std::string(75, '.') + "\r\n",        // a dot after a soft break
      "LF\nCR\rCRLF\r\nEnde",               // every line end becomes CR LF
  };
  for (int i = 0; i < 200; ++i) {
    std::string body;
    // 200 random bodies of 0 to 299 bytes drawn from 11 characters; sizeof pool - 1 leaves out the
    // terminating zero.
    const int n = static_cast<int>(random() % 300);
    for (int j = 0; j < n; ++j) {
      const char pool[] = "ab .=\t-\xC3\xA4\r\n";
      body += pool[random() % (sizeof pool - 1)];
    }
    bodies.push_back(body);
  }
  for (const std::string& body : bodies) {
    const TParsed m = Parse(BuildMailMessage("s", "a@b.example", "c@d.example", body, "d"));
    // Line ends become CR LF, and the last line ends in one.
    std::string want =
        ReplaceAll(ReplaceAll(ReplaceAll(body, "\r\n", "\n"), "\r", "\n"), "\n", "\r\n");
    if (!want.empty() && !want.ends_with("\r\n")) want += "\r\n";
    EXPECT_EQ(m.Body, want) << body;
  }
}

TEST(SendMail, AnUnreachableRelayIsAFailureWithALogLine) {
  test::LogMark mark;
  // Port 1 of the loopback refuses at once.
  EXPECT_FALSE(SendMail("127.0.0.1:1", "s", "a@b.example", "c@d.example", "Text"));
  const std::vector<std::string> log = mark.Lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("! Mail not sent through smtp://127.0.0.1:1: ")) << log[0];
}

TEST(SendMail, AddressesARelayWouldMisreadAreNotSent) {
  // Checked before the relay is asked: port 1 would refuse, with a line of its own.
  for (const auto& [recipient, sender] : {
           // The cases are a quoted local part holding '>' and a comma, two addresses joined by a
           // comma, a non-ASCII byte, and a CR LF followed by a header line. Each is tried as the
           // recipient or as the sender.
           std::pair<std::string, std::string>{"\"x>,<evil@x.de\"@b.de", "c@d.example"},
           {"a@b.example", "\"x>,<evil@x.de\"@b.de"},
           {"a@b.example,evil@x.de", "c@d.example"},
           {"\xC3\xA4@b.de", "c@d.example"},
           {"a@b.example", "c@d.example\r\nBcc: evil@x.de"},
       }) {
    test::LogMark mark;
    EXPECT_FALSE(SendMail("127.0.0.1:1", "s", recipient, sender, "Text")) << recipient << sender;
    EXPECT_EQ(mark.Lines(), std::vector<std::string>{"! Mail not sent: the address of the "
                                                     "recipient or the sender is not valid"})
        << recipient << sender;
  }
}

}  // namespace
}  // namespace quor
