// The buffers of one Wayland surface: two wl_shm buffers in one memfd pool
// that take turns, each drawn into again only after the compositor released
// it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

struct wl_buffer;
struct wl_shm;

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
