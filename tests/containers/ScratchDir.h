// A fresh scratch folder per test, under QUOR_TEST_TMP when ctest provides it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quor::test {

// Builds Base/Suite.Test.pid, replacing '/' from parameterised names and falling back to
// 'containers' outside a test. The process id keeps parallel runs apart, and removing the folder
// first gives every call an empty one.
inline std::filesystem::path ScratchDir() {
  const char* Root = std::getenv("QUOR_TEST_TMP");
  const std::filesystem::path Base =
      Root != nullptr && *Root != '\0' ? std::string(Root) : ::testing::TempDir();
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Name = "containers";
  if (Info != nullptr) Name = std::string(Info->test_suite_name()) + "." + Info->name();
  for (char& C : Name) {
    if (C == '/') C = '_';
  }
  auto Dir = Base / (Name + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  return Dir;
}

}  // namespace quor::test
