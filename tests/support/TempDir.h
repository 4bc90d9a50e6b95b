// A fresh folder for a test's files, removed again with everything in it by the destructor.
#pragma once

#include <filesystem>
#include <string>

namespace quor::test {

// The folder test files go below: QUOR_TEST_TMP when ctest sets it (a folder of the build per test
// executable), else GoogleTest's temporary folder.
std::filesystem::path TestTmpRoot();

class TTempDir {
 public:
  // Name shows in the folder's name, beside the running test's name and this process's id, so
  // that parallel test processes never share a folder.
  explicit TTempDir(const std::string& Name = "quor");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  // The path of Name inside the folder.
  std::string operator/(const std::string& Name) const { return (Path_ / Name).string(); }
  // The folder's path with a trailing "/", for tests that append names to it.
  std::string Slash() const { return Path_.string() + "/"; }

 private:
  std::filesystem::path Path_;
};

// Writes Bytes to Path, making its folders; the test fails when that does not work. Returns Path.
std::string WriteFile(const std::string& Path, const std::string& Bytes);

}  // namespace quor::test
