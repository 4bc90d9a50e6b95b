/*
 * Makes each test's scratch folder under TestTmpRoot, with a name unique per process, test and
 * call, and removes it with its contents; WriteFile fills such folders.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "containers/ZZZUtilFile.h"

namespace quor::test {

std::filesystem::path TestTmpRoot() {
  const char* root = std::getenv("QUOR_TEST_TMP");
  return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                          : std::filesystem::path(::testing::TempDir());
}

TTempDir::TTempDir(const std::string& Name) {
  // Counts the folders made in this process, so two folders in one test differ, e.g.
  // quor-S.T-123-0 and quor-S.T-123-1.
  static std::atomic<int> counter{0};
  std::string test = "global";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "." + info->name();
  // GoogleTest puts '/' in parameterised test names, which would otherwise nest the folder.
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  Path_ = TestTmpRoot() /
          (Name + "-" + test + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(Path_);
  std::filesystem::create_directories(Path_);
}

TTempDir::~TTempDir() {
  // A test may have taken the write permission away; the folder goes anyway.
  std::error_code ignored;
  std::filesystem::permissions(Path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // The error_code overloads report failures here instead of throwing from a destructor.
  std::filesystem::remove_all(Path_, ignored);
}

std::string WriteFile(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  EXPECT_TRUE(WriteStringToFile(Path, Bytes)) << Path;
  return Path;
}

}  // namespace quor::test
