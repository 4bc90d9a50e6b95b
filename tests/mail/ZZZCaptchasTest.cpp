// Captcha codes and their key table, and the pictures decoded again with libvips.
#include "mail/ZZZCaptchas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <set>
#include <thread>

#include "images/QuorImageCodec.h"
#include "tests/support/ImageTestUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Seed.h"

namespace quor::test {
namespace {

TEST(Captchas, CodesAreKeyedHashesOfTheKey) {
  TUniqueCaptchas one("geheim"), same("geheim"), other("anders");
  std::set<int> codes;
  int equal_elsewhere = 0;
  for (int key = 0; key < 2000; ++key) {
    const int code = one.CodeFor(key, 0);
    ASSERT_GE(code, 0);
    ASSERT_LT(code, 100000);
    EXPECT_EQ(code, one.CodeFor(key, 0));   // the same key, the same code
    EXPECT_EQ(code, same.CodeFor(key, 0));  // on every server with the secret
    equal_elsewhere += code == other.CodeFor(key, 0);
    codes.insert(code);
  }
  EXPECT_LE(equal_elsewhere, 2);   // another secret, other codes
  EXPECT_GE(codes.size(), 1950u);  // spread over the range, not a function of the key alone
  // Mode 1 hashes the absolute value modulo 100000; other modes the decimal text.
  EXPECT_EQ(one.CodeFor(-5, 1), one.CodeFor(5, 1));
  EXPECT_EQ(one.CodeFor(100005, 1), one.CodeFor(5, 1));
  EXPECT_NE(one.CodeFor(100005, 0), one.CodeFor(5, 0));
  EXPECT_EQ(one.CodeFor(7, 2), one.CodeFor(7, 0));
  // Without a secret each instance draws its own.
  TUniqueCaptchas a(""), b("");
  int equal = 0;
  for (int key = 0; key < 100; ++key) equal += a.CodeFor(key, 0) == b.CodeFor(key, 0);
  EXPECT_LE(equal, 2);
}

TEST(Captchas, AKeyGetsExactlyOneAnswer) {
  TUniqueCaptchas table("geheim"), elsewhere("geheim");
  const int code = table.CodeFor(42, 0);
  EXPECT_FALSE(table.CheckAndConsume(42, (code + 1) % 100000, 0));  // wrong: spent all the same
  EXPECT_FALSE(table.CheckAndConsume(42, code, 0));                 // so the right one comes late
  EXPECT_TRUE(table.CheckAndConsume(43, table.CodeFor(43, 0), 0));
  EXPECT_FALSE(table.CheckAndConsume(43, table.CodeFor(43, 0), 0));  // spent by the right one
  // Another server with the secret checks the same codes; its keys are its own.
  EXPECT_TRUE(elsewhere.CheckAndConsume(42, code, 0));
  // A key beyond the table is checked as its remainder, against that key's code.
  EXPECT_FALSE(table.CheckAndConsume(100005, table.CodeFor(100005, 0), 0));
  EXPECT_FALSE(table.CheckAndConsume(5, table.CodeFor(5, 0), 0));  // ... and spent as key 5
  EXPECT_TRUE(table.CheckAndConsume(100006, table.CodeFor(6, 0), 0));
  // Negative keys are refused and spend nothing; mode 1 has codes of its own.
  EXPECT_FALSE(table.CheckAndConsume(-7, table.CodeFor(-7, 0), 0));
  EXPECT_TRUE(table.CheckAndConsume(7, table.CodeFor(7, 0), 0));
  EXPECT_TRUE(table.CheckAndConsume(8, table.CodeFor(8, 1), 1));
}

TEST(Captchas, EachAddressHasItsOwnTries) {
  TUniqueCaptchas table("geheim", 3);
  auto answer = [&](const char* Address, int Key, bool Right) {
    const int code = table.CodeFor(Key, 0);
    return table.CheckAnswer(Address, Key, Right ? code : (code + 1) % 100000, 0);
  };
  using enum TCaptchaCheck;
  // Three tries, each spending its key whatever the answer; the fourth is not checked.
  EXPECT_EQ(answer("192.0.2.1", 1, false), Refused);
  EXPECT_EQ(answer("192.0.2.1", 2, false), Refused);
  EXPECT_EQ(answer("192.0.2.1", 3, true), Accepted);
  EXPECT_EQ(answer("192.0.2.1", 4, true), TooManyTries);
  EXPECT_EQ(answer("::ffff:192.0.2.1", 4, true), TooManyTries);  // the same peer, mapped
  // Keys the limit stopped stay unspent; other addresses keep their tries.
  EXPECT_EQ(answer("192.0.2.2", 4, true), Accepted);
  EXPECT_EQ(answer("2001:db8:1:2::1", 5, false), Refused);
  EXPECT_EQ(answer("2001:db8:1:2:aaaa:bbbb:cccc:dddd", 6, false), Refused);  // the same /64
  EXPECT_EQ(answer("2001:db8:1:2::ffff", 7, false), Refused);
  EXPECT_EQ(answer("2001:db8:1:2::2", 8, true), TooManyTries);
  EXPECT_EQ(answer("2001:db8:1:3::1", 8, true), Accepted);  // the next /64
  // The key 1 the first address spent with a wrong code stays spent for everybody.
  EXPECT_EQ(answer("192.0.2.3", 1, true), Refused);
}

TEST(Captchas, TestAndMarkIsOneStep) {
  TUniqueCaptchas table("geheim");
  for (int key = 0; key < 20; ++key) {
    const int code = table.CodeFor(key, 0);
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] { accepted += table.CheckAndConsume(key, code, 0) ? 1 : 0; });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(accepted, 1) << key;
  }
}

TEST(Captchas, NewKeysAreUnspentUntilTheTableIsFull) {
  TUniqueCaptchas table("geheim");
  // Spend every key but three; new keys are those three.
  for (int key = 0; key < CaptchaKeyCount; ++key) {
    if (key != 10 && key != 50000 && key != 99999) {
      ASSERT_TRUE(table.CheckAndConsume(key, table.CodeFor(key, 0), 0));
    }
  }
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(table.NewKey());
  EXPECT_EQ(seen, (std::set<int>{10, 50000, 99999}));
  for (int key : {10, 50000, 99999})
    EXPECT_TRUE(table.CheckAndConsume(key, table.CodeFor(key, 0), 0));
  // All spent: the table starts again, and so do the keys.
  LogMark mark;
  const int key = table.NewKey();
  EXPECT_EQ(mark.Lines(), std::vector<std::string>{
                              "  Every captcha key was used; the table of used keys starts again"});
  EXPECT_TRUE(table.CheckAndConsume(key, table.CodeFor(key, 0), 0));
}

// Columns of the bitmap that hold ink (a channel darker than 160).
std::vector<bool> InkColumns(const std::vector<std::uint8_t>& Bitmap) {
  std::vector<bool> ink(CaptchaWidth, false);
  for (int y = 0; y < CaptchaHeight; ++y) {
    for (int x = 0; x < CaptchaWidth; ++x) {
      const std::uint8_t* p = &Bitmap[(static_cast<std::size_t>(y) * CaptchaWidth + x) * 3];
      if (p[0] < 160 || p[1] < 160 || p[2] < 160) ink[x] = true;
    }
  }
  return ink;
}

TEST(Captchas, PicturesShowFiveCharactersAndDecodeAs200x80Jpeg) {
  ASSERT_TRUE(InitImageCodecs());
  TUniqueCaptchas table("geheim");
  const test::TTestSeed seed;
  for (unsigned i = 0; i < 4; ++i) {
    TCaptcha captcha(table, seed + i);
    captcha.Draw(1234 + i, 0);
    // Each of the five character cells, 40 pixels apart, carries ink.
    const std::vector<bool> ink = InkColumns(captcha.Bitmap());
    for (int cell = 0; cell < 5; ++cell) {
      int columns = 0;
      for (int x = cell * 40; x < cell * 40 + 40; ++x) columns += ink[x];
      EXPECT_GE(columns, 10) << "cell " << cell << " seed " << seed + i;
    }
    const std::optional<std::string> jpeg = captcha.EncodeJpeg();
    ASSERT_TRUE(jpeg.has_value());
    const RDecoded picture = Decode(*jpeg);
    EXPECT_EQ(picture.Loader, "VipsForeignLoadJpegBuffer");
    EXPECT_EQ(picture.Width, 200);
    EXPECT_EQ(picture.Height, 80);
    EXPECT_EQ(picture.Bands, 3);
  }
  // The same key drawn twice: the same code, other distortions.
  TCaptcha first(table, 1), second(table, 2);
  first.Draw(77, 0);
  second.Draw(77, 0);
  EXPECT_NE(first.Bitmap(), second.Bitmap());
}

}  // namespace
}  // namespace quor::test
