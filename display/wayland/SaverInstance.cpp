#include "display/wayland/SaverInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// How long --stop waits for the saver to end (it ends within a frame).
constexpr std::chrono::seconds StopDeadline{5};

bool OwnRegularFile(int Fd) {
  struct stat st {};
  return fstat(Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// The process id the saver wrote into the file; 0 when there is none yet.
pid_t RecordedPid(int Fd) {
  char text[32] = {};
  const ssize_t n = pread(Fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && *end == '\n' && pid > 1 ? static_cast<pid_t>(pid) : 0;
}

// Whether process Pid holds the file open: the process id in the file is
// then the saver's and not a stale one that another process has taken since.
bool HoldsFile(pid_t Pid, int Fd) {
  struct stat file {};
  if (fstat(Fd, &file) != 0) return false;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
  }
  return false;
}

// Whether nobody holds the lock (a shared lock is refused while the saver
// holds its exclusive one).
bool LockFree(int Fd) {
  if (flock(Fd, LOCK_SH | LOCK_NB) != 0) return false;
  flock(Fd, LOCK_UN);
  return true;
}

int StopSaver(const std::string& Program, const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return 0;  // no saver has run on this display
    std::fprintf(stderr, "%s: cannot open %s: %s\n", Program.c_str(), Path.c_str(), std::strerror(errno));
    return 1;
  }
  struct TClose {
    int Fd;
    ~TClose() { close(Fd); }
  } guard{fd};
  if (!OwnRegularFile(fd)) {
    std::fprintf(stderr, "%s: %s is not a file of this user's\n", Program.c_str(), Path.c_str());
    return 1;
  }
  const auto until = std::chrono::steady_clock::now() + StopDeadline;
  pid_t last = 0;
  while (!LockFree(fd)) {
    if (std::chrono::steady_clock::now() >= until) {
      std::fprintf(stderr, "%s: the saver (process %d) did not end\n", Program.c_str(), static_cast<int>(last));
      return 1;
    }
    // A pidfd made before the check names the same process when the signal
    // goes, whatever ends meanwhile.
    const pid_t pid = RecordedPid(fd);
    const int pidfd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (pidfd >= 0 && HoldsFile(pid, fd) && syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0) {
      last = pid;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    } else {
      // The saver has the lock but has not written its id yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pidfd >= 0) close(pidfd);
  }
  return 0;
}

}  // namespace

std::optional<std::string> SaverLockPath(std::string& Error) {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* socket = std::getenv("WAYLAND_SOCKET");
  std::string name = display && *display ? display : "";
  if (name.empty() && socket && *socket) {
    // A compositor that hands its client a connection of its own started
    // this saver itself, for that connection: there is no display to name
    // and no other saver to keep out.
    Error = "the compositor's socket was handed over (WAYLAND_SOCKET): no display to name";
    return std::nullopt;
  }
  if (name.empty()) name = "wayland-0";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') {
    Error = "XDG_RUNTIME_DIR is not set";
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    Error = std::string("XDG_RUNTIME_DIR ") + runtime + " is not a folder of this user's alone";
    return std::nullopt;
  }
  std::string escaped;
  for (const unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  return std::string(runtime) + "/tessaren-wayland-" + escaped + ".lock";
}

TSaverInstance::~TSaverInstance() {
  if (FFd >= 0) close(FFd);
}

std::optional<int> TSaverInstance::Start(const std::string& Program, bool Stop) {
  std::string error;
  const std::optional<std::string> path = SaverLockPath(error);
  if (!path) {
    if (Stop) {
      std::fprintf(stderr, "%s: cannot find the running saver: %s\n", Program.c_str(), error.c_str());
      return 1;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display && *display)
      std::fprintf(stderr, "%s: note: %s; running without the one-saver-per-display guard\n", Program.c_str(),
                   error.c_str());
    return std::nullopt;
  }
  if (Stop) return StopSaver(Program, *path);
  const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0 || !OwnRegularFile(fd)) {
    std::fprintf(stderr, "%s: note: cannot use %s%s%s; running without the one-saver-per-display guard\n",
                 Program.c_str(), path->c_str(), fd < 0 ? ": " : "", fd < 0 ? std::strerror(errno) : "");
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return 0;  // the saver of this display runs already
    std::fprintf(stderr, "%s: note: cannot lock %s: %s; running without the one-saver-per-display guard\n",
                 Program.c_str(), path->c_str(), std::strerror(e));
    return std::nullopt;
  }
  FFd = fd;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    std::fprintf(stderr, "%s: note: cannot write %s: --stop will not find this saver\n", Program.c_str(),
                 path->c_str());
  return std::nullopt;
}
