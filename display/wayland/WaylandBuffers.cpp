#include "display/wayland/WaylandBuffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/CheckedSize.h"


void TShmBuffers::OnRelease(void* Data, wl_buffer*) { static_cast<TSlot*>(Data)->Busy = false; }

bool TShmBuffers::Make(wl_shm* Shm, int32_t W, int32_t H, uint32_t Format, int32_t BitCount, std::string& Error) {
  Release();
  if (W <= 0 || H <= 0) {
    Error = "the surface has no area";
    return false;
  }
  const int32_t bytesPerPixel = BitCount / 8;
  // Rows of whole 32-bit words, as the compositor's renderers like them;
  // both buffers in one pool, whose size travels as a signed 32-bit value.
  const std::optional<TPixelMemorySize> size =
      PixelMemorySize(W, H, BitCount, 4, 0, static_cast<uint64_t>(INT32_MAX) / Count);
  if (!size) {
    Error = "a buffer of " + std::to_string(W) + "x" + std::to_string(H) + " is too large";
    return false;
  }
  const int64_t pitch = size->Pitch;
  const size_t bufferBytes = size->Bytes;
  const size_t total = bufferBytes * Count;
  // An anonymous file: nothing in /dev/shm, gone with its last reference.
  const int fd = memfd_create("tessaren-wayland", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    Error = std::string("cannot make shared memory: ") + std::strerror(errno);
    return false;
  }
  struct TFd {
    int F;
    ~TFd() { close(F); }
  } guard{fd};
  if (ftruncate(fd, static_cast<off_t>(total)) != 0) {
    Error = "cannot make " + std::to_string(total) + " bytes of shared memory: " + std::strerror(errno);
    return false;
  }
  // The compositor maps the pool too: it must never shrink under it.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    Error = std::string("cannot map the shared memory: ") + std::strerror(errno);
    return false;
  }
  FMemory = static_cast<uint8_t*>(memory);
  FMappedBytes = total;
  FBufferBytes = bufferBytes;
  FW = W, FH = H, FPitch = static_cast<int32_t>(pitch), FBytesPerPixel = bytesPerPixel;
  // The pool takes its own copy of the descriptor when the request is sent;
  // ours is closed on return, so that no descriptor stays open.
  wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, static_cast<int32_t>(total));
  for (int i = 0; i < Count; ++i) {
    TSlot& s = FSlots[i];
    s.Owner = this;
    s.Busy = false;
    s.Buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(static_cast<size_t>(i) * FBufferBytes), W, H,
                                         FPitch, Format);
    static const wl_buffer_listener listener = {OnRelease};
    wl_buffer_add_listener(s.Buffer, &listener, &s);
  }
  // The buffers keep the pool's memory; the pool object itself is not needed.
  wl_shm_pool_destroy(pool);
  return true;
}

void TShmBuffers::Release() {
  for (TSlot& s : FSlots) {
    if (s.Buffer) wl_buffer_destroy(s.Buffer);
    s = TSlot{};
  }
  if (FMemory) munmap(FMemory, FMappedBytes);
  FMemory = nullptr;
  FMappedBytes = FBufferBytes = 0;
  FW = FH = FPitch = 0;
}

int TShmBuffers::Free() const {
  for (int i = 0; i < Count; ++i)
    if (FSlots[i].Buffer && !FSlots[i].Busy) return i;
  return -1;
}

wl_buffer* TShmBuffers::Submit(int Index) {
  FSlots[Index].Busy = true;
  return FSlots[Index].Buffer;
}
