#include "mail/QuorSendMail.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>
#include <random>

#include "containers/ZZZDate.h"
#include "library/QuorUtil.h"
#include "text/ZZZLog.h"
#include "text/ZZZStrings.h"
#include "text/ZZZUtilInternet.h"

namespace quor {
namespace {

// "<address>" as SMTP commands take it (built by appending: g++ 12 warns falsely about
// "<" + std::string).
std::string AngleAddress(std::string_view Address) {
  std::string r;
  r.reserve(Address.size() + 2);
  r += '<';
  r += Address;
  r += '>';
  return r;
}

bool IsPlainHeaderText(std::string_view s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return s.find("=?") == std::string_view::npos;
}

// RFC 2047 encoded words of 36 bytes of text each (60 characters, cut between UTF-8
// characters), one per line, so that with a header name before it no line exceeds 76.
std::string EncodeHeaderWords(std::string_view s) {
  if (IsPlainHeaderText(s)) return std::string(s);
  std::string out;
  while (!s.empty()) {
    std::size_t take = std::min<std::size_t>(s.size(), 36);
    while (take < s.size() && take > 1 && (static_cast<unsigned char>(s[take]) & 0xC0) == 0x80)
      --take;
    unsigned char encoded[64] = {};
    const int length = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(s.data()),
                                       static_cast<int>(take));
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    out += "?=";
    s.remove_prefix(take);
  }
  return out;
}

// RFC 2045 section 6.7: lines of at most 76 characters with soft breaks, "=" and bytes outside
// printable ASCII as "=XX", blanks at a line's end encoded. A "." opening a line is encoded too,
// so no relay can take it for the end of the data.
std::string QuotedPrintable(std::string_view Body) {
  std::string out;
  std::size_t start = 0;
  while (start <= Body.size()) {
    std::size_t end = Body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Body.size();
    const std::string_view line = Body.substr(start, end - start);
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      auto encode = [&](bool AtLineStart) {
        const bool literal =
            ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) &&
            !(c == '.' && AtLineStart);
        return literal ? std::string(1, static_cast<char>(c))
                       : std::string{'=', HexDigits[c >> 4], HexDigits[c & 15]};
      };
      std::string token = encode(column == 0);
      if (column + token.size() > 75) {
        out += "=\r\n";
        column = 0;
        token = encode(true);
      }
      out += token;
      column += token.size();
    }
    if (end == Body.size()) {
      if (!line.empty()) out += "\r\n";
      break;
    }
    out += "\r\n";
    start = end + (Body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

std::string RandomHex(std::size_t Bytes) {
  std::string raw(Bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(Bytes)) != 1) {
    std::random_device device;
    for (char& c : raw) c = static_cast<char>(device());
  }
  std::string hex;
  for (const unsigned char c : raw) {
    hex += HexDigits[c >> 4];
    hex += HexDigits[c & 15];
  }
  return hex;
}

struct TUpload {
  std::string_view Data;
  std::size_t Position = 0;
};

std::size_t ReadUpload(char* Buffer, std::size_t Size, std::size_t Count, void* User) {
  auto* upload = static_cast<TUpload*>(User);
  const std::size_t n = std::min(Size * Count, upload->Data.size() - upload->Position);
  upload->Data.copy(Buffer, n, upload->Position);
  upload->Position += n;
  return n;
}

// curl_global_init is not safe to run on several threads at once.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string BuildMailMessage(std::string_view Subject, std::string_view Recipient,
                             std::string_view Sender, std::string_view Body,
                             std::string_view Date) {
  const std::size_t at = Sender.rfind('@');
  const std::string_view domain =
      at == std::string_view::npos ? std::string_view("localhost") : Sender.substr(at + 1);
  std::string m;
  m += "Date: " + std::string(Date) + "\r\n";
  m += "From: " + std::string(Sender) + "\r\n";
  m += "To: " + std::string(Recipient) + "\r\n";
  m += "Subject: " + EncodeHeaderWords(Subject) + "\r\n";
  m += "Message-ID: <" + RandomHex(16) + "@" + std::string(domain) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: quoted-printable\r\n";
  m += "\r\n";
  m += QuotedPrintable(Body);
  return m;
}

bool SendMail(std::string_view Server, std::string_view Subject, std::string_view Recipient,
              std::string_view Sender, std::string_view Body) {
  // The form checks both addresses already; checked again here, so that no caller can hand the
  // relay an address it would read as several or as another.
  if (!IsValidEmail(Recipient) || !IsValidEmail(Sender)) {
    AddLine("! Mail not sent: the address of the recipient or the sender is not valid");
    return false;
  }
  InitCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
  if (!curl) {
    AddLine("! Mail not sent: no SMTP client");
    return false;
  }
  const std::string url = "smtp://" + std::string(Server);
  const std::string from = AngleAddress(Sender);
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
      curl_slist_append(nullptr, AngleAddress(Recipient).c_str()), curl_slist_free_all);
  // RFC 5322 dates carry a numeric zone; the HTTP date is the same text with "GMT".
  std::string date = FormatHttpDate(Now());
  if (date.ends_with(" GMT")) date.replace(date.size() - 3, 3, "+0000");
  const std::string message = BuildMailMessage(Subject, Recipient, Sender, Body, date);
  TUpload upload{message};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  // Without these, libcurl waits up to 300 s for a connection and without end for the relay.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, MailConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, MailTotalTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we run on many threads
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    AddFormat("! Mail not sent through %s: %s", url.c_str(),
              error[0] != '\0' ? error : curl_easy_strerror(result));
    return false;
  }
  return true;
}

}  // namespace quor
