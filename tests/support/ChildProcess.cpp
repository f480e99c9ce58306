/*
 * Starts a program with fork and execv and reads it back through a pipe for standard output and a
 * second pipe or a pseudo-terminal for standard error. One poll loop with a deadline fills a
 * buffer for each stream; lines are cut from the first, and waiting for the child drains the
 * second. Once waitpid has collected the child, its pid is neither signalled nor waited for again,
 * since the system may give it to another process.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace std::chrono;

TChildProcess::TChildProcess(const std::vector<std::string>& Argv, const TOptions& Options) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  int terminal = -1;
  // Close-on-exec keeps the original descriptors out of the new program; the copies dup2 makes
  // lack the flag and stay open. If this fails, FPid stays -1 and Wait returns nothing.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (Options.Terminal) {
    int follower = -1;
    if (openpty(&terminal, &follower, nullptr, nullptr, nullptr) != 0) return;
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(follower, F_SETFD, FD_CLOEXEC);
    err[0] = terminal, err[1] = follower;
  } else if (pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  FPid = fork();
  if (FPid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (Options.Terminal) {
      setsid();
      // Standard output leaves the pipe here, so with Terminal ReadLine finds only the pipe's end
      // and the output arrives through Errors.
      dup2(err[1], STDOUT_FILENO);
    }
    for (const std::string& name : Options.Unset) unsetenv(name.c_str());
    for (const std::string& e : Options.Env) {
      // Split at the first equals sign: A=b=c sets A to b=c.
      const size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // What a shell gives its commands: default actions for these two.
    signal(SIGXFSZ, SIG_DFL);
    // An ignored signal stays ignored across execv, so the test runner's own setting would
    // otherwise reach the program.
    signal(SIGINT, SIG_DFL);
    if (Options.FileSizeLimit > 0) {
      rlimit r{static_cast<rlim_t>(Options.FileSizeLimit), static_cast<rlim_t>(Options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    if (Options.AddressSpaceLimit > 0) {
      rlimit r{static_cast<rlim_t>(Options.AddressSpaceLimit), static_cast<rlim_t>(Options.AddressSpaceLimit)};
      setrlimit(RLIMIT_AS, &r);
    }
    std::vector<char*> argv;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and the buffered output
    // copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, reading would never come to the end of the stream.
  close(out[1]);
  close(err[1]);
  FOut = out[0];
  FErr = err[0];
}

TChildProcess::~TChildProcess() {
  if (FPid > 0 && !FReaped) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FOut >= 0) close(FOut);
  if (FErr >= 0) close(FErr);
}

// Reads what Fd has until the deadline, its end, or (UntilLine) a newline in Into.
void TChildProcess::Pump(int Fd, std::string& Into, steady_clock::time_point Until, bool UntilLine) {
  while (Fd >= 0 && !(UntilLine && Into.find('\n') != std::string::npos)) {
    // Whole milliseconds, rounded down: with less than one left the deadline counts as passed.
    const auto left = duration_cast<milliseconds>(Until - steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{Fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    char buf[4096];
    const ssize_t got = read(Fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // end (EIO on a terminal whose child has gone)
    Into.append(buf, static_cast<size_t>(got));
  }
}

std::optional<std::string> TChildProcess::ReadLine(milliseconds Timeout) {
  Pump(FOut, FOutBuffer, steady_clock::now() + Timeout, true);
  const size_t nl = FOutBuffer.find('\n');
  // An unfinished line stays in the buffer: ab now and c with a newline later give abc on a later
  // call.
  if (nl == std::string::npos) return std::nullopt;
  std::string line = FOutBuffer.substr(0, nl);
  FOutBuffer.erase(0, nl + 1);
  return line;
}

void TChildProcess::Signal(int Number) {
  if (FPid > 0 && !FReaped) kill(FPid, Number);
}

std::optional<int> TChildProcess::Wait(milliseconds Timeout) {
  if (FReaped) return FStatus;
  if (FPid <= 0) return std::nullopt;
  const auto until = steady_clock::now() + Timeout;
  for (;;) {
    // Drained meanwhile, so that a child blocked on a full pipe can end.
    Pump(FErr, FErrText, steady_clock::now() + milliseconds(5), false);
    const pid_t r = waitpid(FPid, &FStatus, WNOHANG);
    if (r == FPid) {
      FReaped = true;
      return FStatus;
    }
    // Checked after waitpid, so even a zero timeout looks at the child once.
    if (r < 0 || steady_clock::now() >= until) return std::nullopt;
  }
}

const std::string& TChildProcess::Errors() {
  // A process the child started may still hold the stream open, so the end may not come; the 200
  // ms bound the read.
  Pump(FErr, FErrText, steady_clock::now() + (FReaped ? milliseconds(200) : milliseconds(0)), false);
  return FErrText;
}

int RunProgram(const std::vector<std::string>& Argv, const TChildProcess::TOptions& Options, std::string* Errors,
               milliseconds Timeout) {
  TChildProcess child(Argv, Options);
  const std::optional<int> status = child.Wait(Timeout);
  if (Errors) *Errors = child.Errors();
  // A deadline missed or an end by signal gives -1; a child still running is killed as the object
  // goes.
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}
