// Runs a built command-line tool as a process, its output captured in files of a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "containers/ZZZUtilFile.h"

namespace quor::test {

struct TToolRun {
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

// Program with Arguments (shell words, quoted by the caller), stdout and stderr kept in Dir.
inline TToolRun RunTool(const std::string& Program, const std::string& Arguments,
                        const std::filesystem::path& Dir) {
  const std::string Out = (Dir / "stdout.txt").string();
  const std::string Err = (Dir / "stderr.txt").string();
  const std::string Command = "'" + Program + "' " + Arguments + " >'" + Out + "' 2>'" + Err + "'";
  const int Status = std::system(Command.c_str());
  TToolRun r;
  r.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  EXPECT_TRUE(ReadFileToString(Out, r.Stdout));
  EXPECT_TRUE(ReadFileToString(Err, r.Stderr));
  return r;
}

}  // namespace quor::test
