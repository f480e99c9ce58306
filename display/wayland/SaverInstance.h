// One saver per user and Wayland display. The saver holds an exclusive flock
// on $XDG_RUNTIME_DIR/tessaren-wayland-DISPLAY.lock for as long as it runs
// and writes its process id into it; a second start finds the lock taken and
// ends at once, without touching the first. An idle daemon's resume command
// (--stop) ends the running one through the same file, so that a saver
// hidden under a screen locker does not outlive the idle time.
//
// The runtime folder must be the user's own (owned by the user, no access
// for others); the file is opened without following a link and used only
// when it is a regular file of the user's. Where that cannot be had, the
// saver runs unguarded with a note.
#pragma once

#include <optional>
#include <string>

class TSaverInstance {
 public:
  TSaverInstance() = default;
  ~TSaverInstance();
  TSaverInstance(const TSaverInstance&) = delete;
  TSaverInstance& operator=(const TSaverInstance&) = delete;

  // What a start does about the saver of this display, before it connects:
  // with Stop, ends the running saver and gives the exit status (0 when none
  // runs afterwards); otherwise claims the lock and gives nothing (go on:
  // the lock is held until this object goes), or 0 when another saver
  // holds it.
  std::optional<int> Start(const std::string& Program, bool Stop);

 private:
  int FFd = -1;
};

// The lock file's path for the environment's XDG_RUNTIME_DIR and display
// (WAYLAND_DISPLAY, libwayland's wayland-0 without it; bytes outside
// [A-Za-z0-9._-] written as %XX); nothing, with the reason in Error, when
// the runtime folder is missing or not the user's own or there is no display
// name (a socket handed over in WAYLAND_SOCKET).
std::optional<std::string> SaverLockPath(std::string& Error);
