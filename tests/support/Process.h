// A program run as a child process: started with its arguments, its output captured in files (a
// chatty program never blocks on a full pipe), waited for with a timeout, and killed when the
// object goes before the program ended. The child is killed too when the test process dies, so a
// crashed test never leaves one behind, holding ctest's output pipe open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor::test {

struct TProcessOptions {
  // Where stdout and stderr go; empty: a file of the object's own, removed with it. Both may name
  // the same file.
  std::string OutputPath;
  std::string ErrorPath;
  bool InheritStdout = false;  // the test's own stdout instead of a file
  bool InheritStderr = false;  // the test's own stderr instead of a file
  // Variables set (NAME, value) in the child's environment, beside the test's own.
  std::vector<std::pair<std::string, std::string>> Environment;
};

class TProcess {
 public:
  // Argv[0] is looked up in PATH when it holds no "/".
  explicit TProcess(std::vector<std::string> Argv, TProcessOptions Options = {});
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Started() const { return Pid_ > 0; }
  pid_t Pid() const { return Pid_; }
  // Whether the program ended by now; does not wait.
  bool Exited();
  // Waits up to Timeout for the end: the exit code, -1 when a signal ended it, nullopt when it
  // still runs.
  std::optional<int> Wait(std::chrono::milliseconds Timeout);
  // Sends Signal (unless the program already ended), waits for the end: its exit code, or -1.
  int Stop(int Signal);
  // SIGKILL and wait; nothing when it already ended.
  void Kill();

  std::string Output() const;
  std::string Errors() const;

 private:
  int ExitCode() const;

  std::string OutputPath_, ErrorPath_;
  bool OwnOutput_ = false, OwnErrors_ = false;
  pid_t Pid_ = -1;
  bool Exited_ = false;
  int Status_ = 0;
};

struct TRunResult {
  int ExitCode = -1;  // -1: ended by a signal, or killed at the timeout
  std::string Stdout;
  std::string Stderr;
};

// Runs Argv to its end; killed after Timeout.
TRunResult RunProgram(std::vector<std::string> Argv,
                      std::chrono::milliseconds Timeout = std::chrono::minutes(5),
                      TProcessOptions Options = {});

// Runs a command of /bin/sh to its end; killed after Timeout.
TRunResult RunShell(const std::string& Command,
                    std::chrono::milliseconds Timeout = std::chrono::minutes(5));

// Runs Program with Arguments (shell words, quoted by the caller) to its end.
TRunResult RunTool(const std::string& Program, const std::string& Arguments);

// Runs a command of /bin/sh: its exit status (-1: a signal), with its stdout in Output; its stderr
// goes to the test's own, unless the command redirects it.
int RunCommand(const std::string& Command, std::string& Output);

}  // namespace quor::test
