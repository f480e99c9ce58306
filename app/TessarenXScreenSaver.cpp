// tessaren-xscreensaver: puts the X11 saver into the user's XScreenSaver
// list once, as "Die Tessaren", so that the daemon and its settings tool
// offer it. The daemon reads ~/.xscreensaver again by itself.
//
//   tessaren-xscreensaver [--file FILE] [--defaults FILE] [--version] [--help]
//
// The file is the user's own and the edit must never lose it: the new text
// goes into a temporary file beside it, which then takes its place by
// rename; a link under the file's name is refused, never followed; the
// file's mode stays; a file that changes meanwhile is left alone.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Version.h"
#include "app/XScreenSaverList.h"
#include "platform/OptionTable.h"

namespace {

const char* const Program = "tessaren-xscreensaver";
// Debian's XScreenSaver keeps its built-in settings, the list among them, here.
const char* const DefaultsFile = "/etc/X11/app-defaults/XScreenSaver";
// A settings file is a few kilobytes; anything far larger is no such file.
constexpr off_t MostBytes = 16 << 20;

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

bool Fail(const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", Program, Message.c_str());
  return false;
}

std::string Errno(const std::string& What) { return What + ": " + std::strerror(errno); }

// The user's file: $HOME/.xscreensaver (the password database's home
// without HOME).
std::string UserFile() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(geteuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  return home ? std::string(home) + "/.xscreensaver" : std::string();
}

// Reads Path, which must be a regular file of this user's (not a link);
// Exists is false when there is none.
bool ReadOwn(const std::string& Path, std::string& Text, bool& Exists, struct stat& St) {
  TFd f{open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  Exists = f.Fd >= 0;
  if (!Exists) {
    if (errno == ENOENT) return true;
    if (errno == ELOOP) return Fail(Path + " is a symbolic link: not changed (edit the file it names instead)");
    return Fail(Errno("cannot read " + Path));
  }
  if (fstat(f.Fd, &St) != 0) return Fail(Errno("cannot read " + Path));
  if (!S_ISREG(St.st_mode) || St.st_uid != geteuid())
    return Fail(Path + " is not a file of this user's: not changed");
  if (St.st_size > MostBytes) return Fail(Path + " is far too large for a settings file: not changed");
  Text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(f.Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("cannot read " + Path));
    if (n == 0) break;
    Text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Text under Path through a temporary file beside it, renamed into place
// once whole and on the disk, with Mode; nothing changed when a step fails
// or the file is no longer the one that was read.
bool Replace(const std::string& Path, const std::string& Text, mode_t Mode, bool Existed, const struct stat& Read) {
  std::string temporary = Path + ".tessaren-XXXXXX";
  TFd f{mkostemp(temporary.data(), O_CLOEXEC)};
  if (f.Fd < 0) return Fail(Errno("cannot write beside " + Path));
  struct TRemove {
    const std::string& Name;
    bool Keep = false;
    ~TRemove() {
      if (!Keep) unlink(Name.c_str());
    }
  } remove{temporary};
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = write(f.Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(Errno("cannot write " + temporary));
    done += static_cast<size_t>(n);
  }
  if (fchmod(f.Fd, Mode) != 0 || fsync(f.Fd) != 0) return Fail(Errno("cannot write " + temporary));
  struct stat now {};
  const bool there = lstat(Path.c_str(), &now) == 0;
  if (there != Existed || (there && (now.st_dev != Read.st_dev || now.st_ino != Read.st_ino ||
                                     now.st_size != Read.st_size || now.st_mtim.tv_sec != Read.st_mtim.tv_sec ||
                                     now.st_mtim.tv_nsec != Read.st_mtim.tv_nsec)))
    return Fail(Path + " changed meanwhile: not changed (try again)");
  if (rename(temporary.c_str(), Path.c_str()) != 0) return Fail(Errno("cannot replace " + Path));
  remove.Keep = true;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, defaults = DefaultsFile;
  TOptionTable table(Program,
                     std::string("usage: ") + Program + " [--file FILE] [--defaults FILE] [--version] [--help]\n",
                     "Adds the line  " + std::string(TessarenProgramsEntry) +
                         "  to the programs list of\n"
                         "the XScreenSaver daemon (in ~/.xscreensaver) once, keeping every other line.\n",
                     {});
  table
      .Value({"--file"}, "FILE", "the settings file to change (default ~/.xscreensaver)",
             [&file](std::string_view V, std::string&) {
               file = V;
               return true;
             })
      .Value({"--defaults"}, "FILE",
             std::string("the daemon's built-in settings, whose list a file\nwithout one gets (default ") +
                 DefaultsFile + ")",
             [&defaults](std::string_view V, std::string&) {
               defaults = V;
               return true;
             })
      .Version({"--version", "-version"}, std::string(Program) + " (" TESSAREN_PRODUCT_NAME ") " TESSAREN_VERSION)
      .Help({"--help", "-h"});
  if (const std::optional<int> status = table.Read(argc, argv)) return *status;
  if (file.empty()) file = UserFile();
  if (file.empty()) return Fail("no home folder: give the file with --file"), 1;

  std::string text;
  bool exists = false;
  struct stat st {};
  if (!ReadOwn(file, text, exists, st)) return 1;
  std::string builtIn;
  if (!exists || text.find("programs") == std::string::npos) {
    std::ifstream in(defaults);
    std::stringstream all;
    all << in.rdbuf();
    builtIn = all.str();
  }
  const TProgramsEdit edit = AddTessarenEntry(text, builtIn);
  if (edit.Added) {
    const mode_t umaskNow = umask(0);
    umask(umaskNow);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~umaskNow);
    if (!Replace(file, edit.Text, mode, exists, st)) return 1;
  }
  std::printf("%s: \"Die Tessaren\" is entry %d of the list in %s%s\n", Program, edit.Index, file.c_str(),
              edit.Added ? "" : " already");
  std::printf("Choose it in xscreensaver-settings, or try it: xscreensaver-command -select %d\n", edit.Index);
  if (geteuid() == 0)
    std::fprintf(stderr, "%s: note: the XScreenSaver daemon runs no savers as root: add it as the user who runs "
                 "the daemon\n", Program);
  return 0;
}
