// The X11 host over an animation of the tests' own, which tells what the
// host gives it: each frame fills the left half of the image in the frame's
// colour and names that half as changed; the right half stays as the start
// left it. On standard output, before the host's own lines:
//   made SEED BITS RMASK GMASK BMASK   the seed and the format it was made for
//   start WxH black|dirty              each start, and whether the image was black
//   moved                              a step over other memory than the start's
#include <cstdio>
#include <cstring>
#include <memory>

#include "display/x11/X11Host.h"

namespace {

// The colour of frame N, as the tests compute it too.
uint32_t FrameColour(int64_t N, uint64_t Seed) {
  return static_cast<uint32_t>((0x203040u * static_cast<uint64_t>(N) + Seed * 0x010101u) & 0xFFFFFFu);
}

class TProbe : public THostAnimation {
 public:
  TProbe(const TMemoryFormat& Format, uint64_t Seed) : FFormat(Format), FSeed(Seed) {
    std::printf("made %llu %d %x %x %x\n", static_cast<unsigned long long>(Seed), Format.BitCount, Format.RBitMask,
                Format.GBitMask, Format.BBitMask);
  }
  void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) override {
    FW = W, FH = H, FBits = Bits, FPitch = Pitch, FFrames = 0;
    bool black = true;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t i = 0; i < W * FFormat.BitCount / 8; ++i) black &= Bits[y * Pitch + i] == 0;
    std::printf("start %dx%d %s\n", W, H, black ? "black" : "dirty");
  }
  int64_t Step(uint8_t* Bits, int32_t Pitch, TRect& Changed) override {
    // One image, always the one it started over.
    if (Bits != FBits || Pitch != FPitch) std::printf("moved\n");
    ++FFrames;
    const uint32_t raw = MemoryFormatPixel(FFormat, FrameColour(FFrames, FSeed));
    const int32_t bytes = FFormat.BitCount / 8;
    for (int32_t y = 0; y < FH; ++y)
      for (int32_t x = 0; x < FW / 2; ++x) std::memcpy(FBits + y * FPitch + x * bytes, &raw, static_cast<size_t>(bytes));
    Changed = TRect{0, 0, FW / 2, FH};
    return 1000;
  }
  int64_t Frames() const override { return FFrames; }

 private:
  TMemoryFormat FFormat;
  uint64_t FSeed;
  int32_t FW = 0, FH = 0, FPitch = 0;
  uint8_t* FBits = nullptr;
  int64_t FFrames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  THostProgram program;
  program.Name = "host-probe";
  program.Class = "HostProbe";
  program.Title = "Host probe";
  program.VersionLine = "host-probe 0.1";
  program.FrameIntervalUs = 12345;
  program.Make = [](const TMemoryFormat& Format, uint64_t Seed) { return std::make_unique<TProbe>(Format, Seed); };
  return RunX11Host(argc, argv, program);
}
