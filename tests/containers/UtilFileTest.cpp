/*
 * Tests the file helpers: whole-file reads and writes through std::string, appending a file to a
 * string, and size and existence checks that follow symbolic links. It also covers reading only
 * regular files that resolve inside a given folder, finding optical disc mount points in
 * mount-table text, free disk space, and raising the open-file limit. Each test works in its own
 * temporary directory. Failures come back as false, 0, -1 or an empty result.
 */
#include "containers/ZZZUtilFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/ScopedSetting.h"
#include "tests/support/TempDir.h"

namespace quor {
namespace {

class UtilFileTest : public ::testing::Test {
 protected:
  // Builds a path inside the test's temporary directory.
  std::string PathOf(const char* Name) const { return Dir_ / Name; }
  test::TTempDir Dir_;
};

TEST_F(UtilFileTest, WriteThenReadRoundTrips) {
  std::string Binary(300000, '\0');
  // A large buffer mixing all byte values joins the empty, one-byte and NUL/CR/LF/0xFF cases.
  for (std::size_t i = 0; i < Binary.size(); ++i) Binary[i] = static_cast<char>(i * 7 + (i >> 9));
  const std::string Contents[] = {"", "a", std::string("\0\r\n\xff", 4), Binary};
  for (const std::string& Content : Contents) {
    const std::string Path = PathOf("round.bin");
    ASSERT_TRUE(WriteStringToFile(Path, Content)) << Content.size();
    EXPECT_EQ(FileSize64(Path), static_cast<std::int64_t>(Content.size()));
    // Read starts non-empty, so the check proves ReadFileToString replaces the output rather than
    // appending to it.
    std::string Read = "previous";
    ASSERT_TRUE(ReadFileToString(Path, Read));
    EXPECT_EQ(Read, Content);
  }
}

TEST_F(UtilFileTest, WriteTruncatesALongerFile) {
  const std::string Path = PathOf("t.txt");
  ASSERT_TRUE(WriteStringToFile(Path, "a much longer first content"));
  ASSERT_TRUE(WriteStringToFile(Path, "short"));
  std::string Read;
  ASSERT_TRUE(ReadFileToString(Path, Read));
  EXPECT_EQ(Read, "short");
}

TEST_F(UtilFileTest, FailuresAreResults) {
  const std::string Missing = PathOf("missing.txt");
  const std::string InMissingDir = PathOf("nodir/x.txt");
  std::string Read = "previous";
  // A failed read clears the output string. Writing into a missing folder or onto a directory
  // fails without creating anything.
  EXPECT_FALSE(ReadFileToString(Missing, Read));
  EXPECT_EQ(Read, "");
  Read = "previous";
  EXPECT_FALSE(ReadFileToString(Dir_.Path().string(), Read));
  EXPECT_EQ(Read, "");
  EXPECT_FALSE(WriteStringToFile(InMissingDir, "x"));
  EXPECT_FALSE(WriteStringToFile(Dir_.Path().string(), "x"));
  EXPECT_FALSE(std::filesystem::exists(InMissingDir));
}

TEST_F(UtilFileTest, CopyFileToStreamAppendsOrLeavesStreamAlone) {
  const std::string Path = PathOf("loose.html");
  ASSERT_TRUE(WriteStringToFile(Path, "<p>loose</p>"));
  std::string Stream = "head:";
  // CopyFileToStream appends to the string. A missing file or a directory returns false and leaves
  // the string as it was, while an empty file succeeds and adds nothing.
  EXPECT_TRUE(CopyFileToStream(Path, Stream));
  EXPECT_EQ(Stream, "head:<p>loose</p>");
  for (const std::string& Bad : {PathOf("missing"), Dir_.Path().string()}) {
    EXPECT_FALSE(CopyFileToStream(Bad, Stream)) << Bad;
    EXPECT_EQ(Stream, "head:<p>loose</p>") << Bad;
  }
  ASSERT_TRUE(WriteStringToFile(Path, ""));
  EXPECT_TRUE(CopyFileToStream(Path, Stream));
  EXPECT_EQ(Stream, "head:<p>loose</p>");
}

TEST_F(UtilFileTest, FileSize64) {
  ASSERT_TRUE(WriteStringToFile(PathOf("five"), "12345"));
  std::filesystem::create_symlink(PathOf("five"), PathOf("link"));
  struct Case {
    std::string Path;
    std::int64_t Size;
  };
  // FileSize64 follows the symbolic link. Missing paths, directories and the empty path all give
  // 0.
  const Case Cases[] = {{PathOf("five"), 5},
                        {PathOf("link"), 5},
                        {PathOf("missing"), 0},
                        {Dir_.Path().string(), 0},
                        {"", 0}};
  for (const Case& C : Cases) EXPECT_EQ(FileSize64(C.Path), C.Size) << C.Path;
}

// Only regular files inside the folder are read: links may stay inside but not lead out, and
// pipes, devices and folders are refused at once instead of blocking the reader.
TEST_F(UtilFileTest, CopyInsideRefusesWhatLeavesTheFolderOrIsNoFile) {
  namespace fs = std::filesystem;
  const fs::path Folder = Dir_ / "Static";
  fs::create_directories(Folder / "sub");
  ASSERT_TRUE(WriteStringToFile((Folder / "seite.html").string(), "innen"));
  ASSERT_TRUE(WriteStringToFile((Dir_ / "geheim.txt"), "aussen"));
  fs::create_symlink("seite.html", Folder / "verweis.html");
  fs::create_symlink("../seite.html", Folder / "sub" / "hoch.html");
  fs::create_symlink("../geheim.txt", Folder / "raus.txt");
  fs::create_symlink(Dir_ / "geheim.txt", Folder / "absolut.txt");
  fs::create_symlink("/dev/zero", Folder / "null");
  fs::create_symlink("fehlt.txt", Folder / "haengt.txt");
  ASSERT_EQ(::mkfifo((Folder / "rohr").c_str(), 0600), 0);
  // Allowed are the file itself, a link to it beside it, and a link from sub that climbs back into
  // the folder. Refused are links whose target lies outside (relative or absolute), a link to a
  // device, a dangling link, a FIFO, a directory, a missing name and a path that climbs out with
  // '..'.
  const struct {
    std::string Name;
    bool Ok;
  } Rows[] = {
      {"seite.html", true},   {"verweis.html", true}, {"sub/hoch.html", true},  {"raus.txt", false},
      {"absolut.txt", false}, {"null", false},        {"haengt.txt", false},    {"rohr", false},
      {"sub", false},         {"fehlt.txt", false},   {"../geheim.txt", false},
  };
  for (const auto& Row : Rows) {
    std::string Stream = "vorher:";
    // The read runs on another thread, so a reader blocked on the FIFO shows up as a timeout
    // instead of hanging the test.
    auto Read = std::async(std::launch::async, [&] {
      return CopyFileInsideToStream(Folder.string(), (Folder / Row.Name).string(), Stream);
    });
    if (Read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release a reader stuck on the pipe so the test can report instead of hanging.
      const int Writer = ::open((Folder / "rohr").c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << Row.Name << " blocked the reader";
      // Waiting before continuing keeps the thread from outliving Stream and Row, which the lambda
      // captures by reference.
      Read.wait();
      if (Writer >= 0) ::close(Writer);
      continue;
    }
    EXPECT_EQ(Read.get(), Row.Ok) << Row.Name;
    // A refused path must leave the stream untouched.
    EXPECT_EQ(Stream, Row.Ok ? "vorher:innen" : "vorher:") << Row.Name;
  }
}

TEST_F(UtilFileTest, ExistenceTellsFilesFromDirectories) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(WriteStringToFile(PathOf("datei"), "x"));
  fs::create_symlink(PathOf("datei"), PathOf("zur-datei"));
  fs::create_symlink(Dir_.Path(), PathOf("zum-ordner"));
  fs::create_symlink(PathOf("fehlt"), PathOf("haengt"));
  const struct {
    std::string Path;
    bool File, Directory;
  } Rows[] = {
      {PathOf("datei"), true, false},        {PathOf("zur-datei"), true, false},
      {Dir_.Path().string(), false, true},   {PathOf("zum-ordner"), false, true},
      {PathOf("haengt"), false, false},      {PathOf("fehlt"), false, false},
      {PathOf("datei/unter"), false, false}, {"", false, false},
  };
  for (const auto& Row : Rows) {
    // Both checks follow links: a link to a file counts as a file and a link to a folder as a
    // folder. A dangling link, a path below a file and the empty path are neither.
    EXPECT_EQ(FileExistsSafe(Row.Path), Row.File) << Row.Path;
    EXPECT_EQ(DirectoryExistsSafe(Row.Path), Row.Directory) << Row.Path;
  }
}

TEST_F(UtilFileTest, OpticalMountPointsTakesDiscsOnly) {
  // Mount-table text in the /proc/mounts layout of device, mount point, type and options, where
  // \040 inside a field stands for a space.
  const std::string Mounts =
      "/dev/vda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sr0 /media/cdrom0 iso9660 ro,nosuid,nodev 0 0\n"
      "/dev/sr1 /media/Bild\\040DVD\\0402 udf ro 0 0\n"
      "/dev/loop3 /mnt/abbild iso9660 ro 0 0\n"
      "/dev/sdb1 /media/stick udf rw 0 0\n"
      "/dev/cdrom /mnt/cd/ auto ro 0 0\n"
      "/dev/scd0 /mnt/scd iso9660 ro 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sr2\n"
      "\n";
  // The iso9660 and udf mounts are kept whatever the device, and so is the auto-typed /dev/cdrom
  // entry. ext4, proc and tmpfs are dropped, as are the device-only line and the empty line. Each
  // result ends in exactly one slash.
  const std::vector<std::string> Expected = {"/media/cdrom0/", "/media/Bild DVD 2/", "/mnt/abbild/",
                                             "/media/stick/",  "/mnt/cd/",           "/mnt/scd/"};
  EXPECT_EQ(OpticalMountPoints(Mounts), Expected);
  EXPECT_TRUE(OpticalMountPoints("").empty());
  // This machine's own list parses without failing; its entries are mount points.
  for (const std::string& Root : OpticalDrives()) EXPECT_TRUE(DirectoryExistsSafe(Root)) << Root;
}

TEST_F(UtilFileTest, FreeDiskBytesOfAFolder) {
  // Free space is positive for an existing folder and -1 when the path does not exist.
  EXPECT_GT(FreeDiskBytes(Dir_.Path().string()), 0);
  EXPECT_EQ(FreeDiskBytes(PathOf("fehlt/tiefer")), -1);
}

// From a low soft limit up to the hard one (what the kernel allows for an unlimited one); the
// result is the limit now in force, and a second call changes nothing.
TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
  rlimit Before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Before), 0);
  // The test needs a hard limit of at least 64, so that lowering the soft limit to 32 leaves room
  // to raise it.
  if (Before.rlim_max < 64) GTEST_SKIP() << "hard limit " << Before.rlim_max;
  const test::TScopedRlimit Lowered(RLIMIT_NOFILE, 32);
  ASSERT_TRUE(Lowered.Ok());
  const std::int64_t Raised = RaiseOpenFileLimit();
  rlimit After{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &After), 0);
  EXPECT_EQ(Raised, static_cast<std::int64_t>(After.rlim_cur));
  // Only the soft limit moves; the hard limit stays as it was.
  EXPECT_EQ(After.rlim_max, Before.rlim_max);
  if (Before.rlim_max == RLIM_INFINITY) {
    EXPECT_GT(After.rlim_cur, rlim_t{32});
  } else {
    EXPECT_EQ(After.rlim_cur, Before.rlim_max);
  }
  // A second call finds the soft limit already raised and returns the same value.
  EXPECT_EQ(RaiseOpenFileLimit(), Raised);
}

}  // namespace
}  // namespace quor
