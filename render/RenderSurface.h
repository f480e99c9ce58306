// Render surfaces and their pixel formats: the record of a locked surface,
// its channel descriptions, the machine's working colour, and the pixel rules
// (read, write, widen, narrow) that the evaluator and the generated code follow.
#pragma once

#include <cstddef>
#include <cstdint>

enum TRenderSurfaceKind : uint8_t { skIndexed = 0, skRGB = 1 };

// Channel numbers; a TRenderChannels set holds bit c for channel c.
enum TRenderChannelNumber : uint8_t { chRed = 0, chGreen = 1, chBlue = 2, chAlpha = 3 };

struct TRenderChannels {
  uint8_t Bits;

  constexpr bool Has(int c) const { return (Bits >> c) & 1; }
  constexpr bool Empty() const { return Bits == 0; }
  friend constexpr TRenderChannels operator|(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits | b.Bits)};
  }
  friend constexpr TRenderChannels operator&(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits & b.Bits)};
  }
  friend constexpr TRenderChannels operator-(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits & ~b.Bits & 15)};
  }
  friend constexpr bool operator==(TRenderChannels a, TRenderChannels b) { return a.Bits == b.Bits; }
};

constexpr TRenderChannels chsNone{0};
constexpr TRenderChannels chsRed{1};
constexpr TRenderChannels chsGreen{2};
constexpr TRenderChannels chsBlue{4};
constexpr TRenderChannels chsAlpha{8};
constexpr TRenderChannels chsRGB{7};
constexpr TRenderChannels chsRGBA{15};

struct TRenderChannel {
  uint32_t Mask;     // bits of the pixel holding this component (0: absent)
  int32_t BitCount;  // number of bits of the component
  int32_t Shift;     // right shift bringing the top 8 bits to bits 0..7
  int32_t Loss;      // left shift bringing a narrow component to the top of a byte
};

// Working colour: four 16-bit lanes (red, green, blue, alpha), each an 8.8
// fixed-point value whose high byte is the 8-bit channel value.
struct TRenderColor {
  uint16_t W[4];
};

// A locked surface. Always zero-filled as a whole before it is filled in.
// Channel slots 0 and 1 are stored as records; slots 2 and 3 of an RGB
// surface live in the first 32 bytes of the area that an indexed surface uses
// as its palette, so for an indexed surface they read as the (zero) palette.
struct TRenderSurface {
  uint8_t Kind;
  int32_t Width, Height;
  int32_t WidthBits, HeightBits;
  int32_t WidthPow2, HeightPow2;
  int32_t WidthMask;   // Width - 1
  int32_t HeightMask;  // HeightPow2 - 1
  int32_t BitCount;
  uint8_t* Bits;       // pixel (0, 0)
  int32_t Pitch;       // bytes from one row to the next; negative for bottom-up memory
  int32_t PitchBits;   // HighestBit(|Pitch|)
  TRenderChannel Slot01[2];
  alignas(4) uint8_t Palette[256][4];  // indexed: red, green, blue, unused

  // Channel slot c (0..3) as the conversions see it.
  TRenderChannel Channel(int c) const;
  void SetChannel(int c, const TRenderChannel& ch);

  TRenderChannel RedChannel() const { return Channel(chRed); }
  TRenderChannel GreenChannel() const { return Channel(chGreen); }
  TRenderChannel BlueChannel() const { return Channel(chBlue); }
  TRenderChannel AlphaChannel() const { return Channel(Kind == skIndexed ? 1 : 3); }
  TRenderChannel IndexChannel() const { return Channel(0); }
};

uint32_t HighestBit(uint32_t Value);
uint32_t LowestBit(uint32_t Value);
uint32_t CountBits(uint32_t Value);
TRenderChannel MakeChannel(uint32_t Mask, bool Indexed);

void MakeIndexedSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                        void* Bits, int32_t Pitch, uint32_t IndexMask, uint32_t AlphaMask);
void MakeRGBSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                    void* Bits, int32_t Pitch, uint32_t RedMask, uint32_t GreenMask,
                    uint32_t BlueMask, uint32_t AlphaMask);
bool SameFormat(const TRenderSurface& A, const TRenderSurface& B);
TRenderChannels SurfaceChannels(const TRenderSurface& Surface);

// The pixel rules, as plain functions. The compiled routines follow them
// exactly; they are public for tools and tests.
uint32_t ReadPixel(const uint8_t* Address, int32_t BitCount);
void WritePixel(uint8_t* Address, int32_t BitCount, uint32_t Pixel);
// Pixel X of a row of packed pixels, 1, 2, 4, 8, 16, 24 or 32 bits each; of
// fewer than 8 bits the leftmost pixel sits in a byte's most significant
// bits. Other bit counts read 0 and write nothing.
uint32_t ReadRowPixel(const uint8_t* Row, int32_t BitCount, uint32_t X);
void WriteRowPixel(uint8_t* Row, int32_t BitCount, uint32_t X, uint32_t Pixel);
uint32_t ReadTexel(const TRenderSurface& Surface, uint32_t X, uint32_t Y);
void WidenPixel(const TRenderSurface& Surface, uint32_t Pixel, TRenderChannels Channels,
                const TRenderColor& Default, TRenderColor& Color);
uint32_t NarrowPixel(const TRenderSurface& Surface, const TRenderColor& Color,
                     TRenderChannels Channels);
