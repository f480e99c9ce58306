// The buffers of one Wayland surface: two wl_shm buffers in one memfd pool
// that take turns, each used again only after the compositor released it,
// and the bookkeeping of which part of each is out of date.
//
// The picture itself lives in the frame source's own memory and always holds
// the whole frame; a buffer that comes round again gets only the boxes that
// changed since it was last filled (its own stale box), and the compositor is
// told only of the box that changed since the last commit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

struct wl_buffer;
struct wl_shm;

// The stale boxes of buffers that take turns showing one picture.
class TSwapDamage {
 public:
  explicit TSwapDamage(int Count) : FStale(static_cast<size_t>(Count)) {}
  // Every buffer is out of date as a whole (new, or a new size).
  void Reset(int32_t Width, int32_t Height);
  // The picture changed in Box: every buffer is out of date there.
  void Changed(const TRect& Box);
  // What buffer Index must take from the picture before it is shown; that
  // buffer is up to date afterwards.
  TRect Take(int Index);

 private:
  std::vector<TRect> FStale;
};

class TShmBuffers {
 public:
  static constexpr int Count = 2;

  TShmBuffers() = default;
  ~TShmBuffers() { Release(); }
  TShmBuffers(const TShmBuffers&) = delete;
  TShmBuffers& operator=(const TShmBuffers&) = delete;

  // Two new buffers of W x H in the wl_shm format (the old ones released),
  // black; BitCount is its bits per pixel (32 or 16).
  bool Make(wl_shm* Shm, int32_t W, int32_t H, uint32_t Format, int32_t BitCount, std::string& Error);
  void Release();

  // A buffer that the compositor does not hold, or -1 when both are out.
  int Free() const;
  uint8_t* Bits(int Index) const { return FMemory + static_cast<size_t>(Index) * FBufferBytes; }
  int32_t Pitch() const { return FPitch; }
  int32_t Width() const { return FW; }
  int32_t Height() const { return FH; }
  // Buffer Index goes to the compositor; it is busy until released.
  wl_buffer* Submit(int Index);

  // Copies Box of a picture (pixel (0, 0) at From, rows Pitch bytes apart, in
  // the buffers' format) into buffer Index.
  void CopyIn(int Index, const uint8_t* From, int32_t Pitch, const TRect& Box);

  TSwapDamage Damage{Count};

 private:
  struct TSlot {
    TShmBuffers* Owner = nullptr;
    wl_buffer* Buffer = nullptr;
    bool Busy = false;
  };
  static void OnRelease(void* Data, wl_buffer* Buffer);

  TSlot FSlots[Count];
  uint8_t* FMemory = nullptr;
  size_t FBufferBytes = 0, FMappedBytes = 0;
  int32_t FW = 0, FH = 0, FPitch = 0, FBytesPerPixel = 4;
};
