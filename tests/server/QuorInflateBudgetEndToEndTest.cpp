// Large entries over HTTP under a small inflation budget: what fits is served, what does not fit
// the budget or inflates past the cap is answered 404 and logged, and other pages go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "containers/ZZZUtilFile.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/ServerProcess.h"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Appends numbered lines until the text reaches at least Bytes, so the result can pass Bytes by up
// to one line; the running number keeps every line different.
std::string Lines(std::size_t Bytes) {
  std::string text;
  for (int i = 0; text.size() < Bytes; ++i) text += "Zeile " + std::to_string(i) + " am Fluss\n";
  return text;
}

TEST(InflateBudgetEndToEnd, LargeEntriesWithinTheBudgetOthersRefused) {
  const TTempDir temp("quorserver-budget");
  const std::string dir = temp.Path().string();
  fs::create_directories(dir + "/data");
  // Every text entry is stored compressed by the writer; 1 is text/plain.
  const std::string middle = Lines(1536 * 1024), large = Lines(3 << 20), small = Lines(200000);
  WriteLibrary(dir + "/data/Literatur.quor", {{'A', "Mittel.txt", middle, 1},
                                              {'A', "Gross.txt", large, 1},
                                              {'A', "Klein.txt", small, 1},
                                              {'A', "Bombe.txt", std::string((8 << 20) + 1, 0), 1},
                                              {'M', "Buch", "<p>Das Buch</p>"}});
  WriteLibrary(dir + "/data/Wikipedia.quor", {{'A', "Foo", "<p>Foo</p>"}});
  WriteLibrary(dir + "/data/Quor.quor", {});
  ASSERT_TRUE(WriteStringToFile(dir + "/QuorServer.ini",
                                "[Limits]\r\nMaxEntrySize=8388608\r\nInflateBudgetMB=2\r\n"
                                "PageCacheMB=0\r\n"));
  TServerProcess server({"--data", dir + "/data", "--config", dir + "/QuorServer.ini"});
  // A port of 0 means the server did not come up; its log is printed to show why.
  ASSERT_NE(server.Port(), 0) << server.Log();

  // Bombs from several clients at once, pages beside them.
  std::vector<std::thread> bombers;
  // Six threads: even slots fetch the bomb, odd slots the oversized entry. Each thread writes only
  // its own slot, and the slots are read only after every join.
  std::vector<int> bomb_status(6, 0);
  for (std::size_t i = 0; i < bomb_status.size(); ++i) {
    bombers.emplace_back([&, i] {
      const char* target = i % 2 == 0 ? "/Literatur/A/Bombe.txt" : "/Literatur/A/Gross.txt";
      bomb_status[i] = Fetch(server.Port(), target).Status;
    });
  }
  const struct {
    const char* Target;
    int Status;
    const std::string* Body;
  } rows[] = {
      {"/Literatur/A/Mittel.txt", 200, &middle}, {"/Literatur/A/Klein.txt", 200, &small},
      {"/Literatur/M/Buch", 200, nullptr},       {"/Wikipedia/A/Foo", 200, nullptr},
      {"/Literatur/A/Gross.txt", 404, nullptr},  {"/Literatur/A/Bombe.txt", 404, nullptr},
  };
  // These pages are fetched while the bomber threads may still be running, so a refusal must not
  // hold up the others.
  for (const auto& row : rows) {
    const THttpReply reply = Fetch(server.Port(), row.Target);
    EXPECT_EQ(reply.Status, row.Status) << row.Target;
    if (row.Body) {
      EXPECT_TRUE(reply.Body == *row.Body) << row.Target;
    }
  }
  for (std::thread& t : bombers) t.join();
  for (const int status : bomb_status) EXPECT_EQ(status, 404);
  // The log is read only after Stop returns, so it holds every line the server wrote.
  EXPECT_EQ(server.Stop(), 0);
  const std::string& log = server.Log();
  EXPECT_NE(log.find("! Entry A/Bombe.txt of Literatur inflates to more than 8388608 bytes; not "
                     "read"),
            std::string::npos)
      << log;
  // The budget appears in bytes: InflateBudgetMB=2 gives 2097152.
  EXPECT_NE(log.find("! Entry A/Gross.txt of Literatur: no room in the inflation budget of "
                     "2097152 bytes; not read"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace quor::test
