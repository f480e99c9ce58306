// The logo animation over the memory scene as a face's host runs it: the
// X11 saver and the Wayland saver draw it, the same draws of the same render
// machine as the recorder's, so the same frames.
#pragma once

#include <map>
#include <string>

#include "app/LogoAnimation.h"
#include "app/MemoryScene.h"
#include "display/HostAnimation.h"

// The scene's back surface is whichever picture the host hands a step. A
// buffer that comes round again still holds the frame drawn into it last,
// two or more frames ago: what that frame drew joins the scene's drawn box,
// so that the next clear takes it away too, and no pixel is copied between
// buffers. A host with one picture hands the same one every time.
class TLogoFrames : public THostAnimation {
 public:
  TLogoFrames(const TMemoryFormat& Format, uint64_t Seed);
  ~TLogoFrames() override;

  void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) override;
  // The delay is the animation's frame interval.
  int64_t Step(uint8_t* Bits, int32_t Pitch, TRect& Changed) override;
  int64_t Frames() const override { return FScene.FrameCount; }

 private:
  TMemoryScene FScene;
  TLogoAnimation FAnimation;
  // Each start seeds the place generator alike, so a size change replays
  // the same places.
  const uint64_t FSeed;
  uint8_t* FBack = nullptr;
  int32_t FW = 0, FH = 0;
  // What each picture other than the back one holds beyond black.
  std::map<const uint8_t*, TRect> FDrawn;
  TRect FChanged;
};

// A host's program that runs the logo animation: Name for its messages and
// version line, Class for its window, the product's name as the window's
// title, and the animation's own frame interval. The render unit and the
// component pack start on first use (the first machine, the first cosine),
// so the native programs make no start-up calls of their own.
THostProgram LogoProgram(const std::string& Name, const std::string& Class);
