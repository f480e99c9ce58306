// Frames of the logo animation as files: PNG pictures of a memory surface
// (palette PNG for palette-indexed surfaces) and an animated GIF of a run.
// Every file is written under a temporary name and renamed when complete,
// so that a failure never leaves half a file under the real name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "surfaces/MemorySurface.h"

// A raw pixel of the format as plain RGB (0x00RRGGBB): palette entry, or each
// channel widened to 8 bits by repeating its bits (5-bit 0x1F gives 0xFF).
uint32_t RawPixelRGB(const TMemoryFormat& Format, uint32_t Raw);

// Writes the surface as a PNG file; false with Error set when it fails.
bool WritePng(const std::string& Path, const TMemorySurface& Surface, std::string& Error);

// An animated GIF, one frame at a time; each frame stores only the box that
// changed since the previous one, with its own colour table.
class TGifWriter {
 public:
  TGifWriter();
  ~TGifWriter();
  TGifWriter(const TGifWriter&) = delete;
  TGifWriter& operator=(const TGifWriter&) = delete;

  bool Open(const std::string& Path, int32_t Width, int32_t Height, std::string& Error);
  // DelayCs: how long the frame stands, in 1/100 s. A GIF frame holds at
  // most MaxDelayCs; a longer stand is followed by frames that repeat it
  // (one unchanged pixel each) for the rest of its time.
  static constexpr int64_t MaxDelayCs = 65535;
  bool AddFrame(const TMemorySurface& Surface, int64_t DelayCs, std::string& Error);
  // Completes the file and gives it its name.
  bool Close(std::string& Error);
  // Drops the unfinished file.
  void Abandon();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// A temporary file beside Path (Path + ".part") that becomes Path on Commit
// and is removed otherwise: by the destructor, or by the handler that
// CleanUpPendingFilesOnSignals installs when the program is stopped by a
// signal. Create makes the file itself, exclusively and without following a
// link someone may have put under its name.
class TPendingFile {
 public:
  explicit TPendingFile(const std::string& Path);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  const std::string& TempPath() const { return FTemp; }
  // The new file open for writing (descriptor the caller closes), or -1 with
  // Error set. A file left under the temporary name by an earlier run is
  // removed first (the name only: a link goes, never what it points to).
  int Create(std::string& Error);
  // Gives the written file its name, replacing what stood there at once.
  bool Commit(std::string& Error);

 private:
  std::string FPath, FTemp;
  int FSlot = -1;  // the entry of the signal handler's list, while created
};

// A folder that one recording writes into: an exclusive lock (flock) on
// the folder itself, held while the object lives and let go by the kernel
// however the program ends; nothing is left in the folder.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  // False with Error when another holds it or the file cannot be made.
  bool Take(const std::string& Dir, std::string& Error);

 private:
  int FFd = -1;
};

// SIGINT, SIGTERM and SIGHUP (those not ignored at start) remove every
// pending file, say so on standard error (after a newline when OnTerminal,
// where a progress bar may stand) and end the program by that signal.
void CleanUpPendingFilesOnSignals(bool OnTerminal);
