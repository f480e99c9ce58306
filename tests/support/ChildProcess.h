// A program run by a native test: its standard output read line by line and
// its standard error gathered, each wait bounded by a deadline, so that a
// test never sleeps and hopes. The child is killed when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class TChildProcess {
 public:
  struct TOptions {
    std::vector<std::string> Env;  // NAME=VALUE added to (or replacing in) the environment
    std::vector<std::string> Unset;  // names removed from the environment
    // Resource limit on the size of files the child writes (bytes; 0: none),
    // as `ulimit -f` sets it: SIGXFSZ keeps its default action (the end of
    // the child) unless the child ignores it itself.
    long FileSizeLimit = 0;
    // Resource limit on the child's address space (bytes; 0: none), as
    // `ulimit -v` sets it.
    long AddressSpaceLimit = 0;
    bool Terminal = false;  // standard error (and output) on a pseudo-terminal
  };

  TChildProcess(const std::vector<std::string>& Argv, const TOptions& Options);
  explicit TChildProcess(const std::vector<std::string>& Argv) : TChildProcess(Argv, TOptions{}) {}
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  // The next line of standard output, without its newline; nothing when the
  // output ends or the deadline passes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds Timeout);
  void Signal(int Number);
  // The exit status as waitpid gives it; nothing when the deadline passes.
  std::optional<int> Wait(std::chrono::milliseconds Timeout);
  // Everything the child wrote to standard error (to the terminal, with
  // Terminal) so far, read until the deadline or its end.
  const std::string& Errors();

 private:
  void Pump(int Fd, std::string& Into, std::chrono::steady_clock::time_point Until, bool UntilLine);

  pid_t FPid = -1;
  int FOut = -1, FErr = -1;
  std::string FOutBuffer, FErrText;
  bool FReaped = false;
  int FStatus = 0;
};

// Runs a program to its end (at most Timeout); its exit code, or -1 when it
// did not exit normally. Standard error lands in Errors when given.
int RunProgram(const std::vector<std::string>& Argv, const TChildProcess::TOptions& Options,
               std::string* Errors = nullptr, std::chrono::milliseconds Timeout = std::chrono::minutes(5));
