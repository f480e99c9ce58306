// The display pack's display control and image list. For now the display
// control is a window painted in its colour (black); it already has the
// settings and notices the form relies on (options, auto-initialisation on
// the form's first show, OnInitialize, colour tables), so that a DirectDraw
// realisation can take its place behind the same interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"

enum TDXDrawOption : std::uint16_t {
  doFullScreen = 1 << 0,
  doNoWindowChange = 1 << 1,
  doAllowReboot = 1 << 2,
  doWaitVBlank = 1 << 3,
  doAllowPalette256 = 1 << 4,
  doSystemMemory = 1 << 5,
  doStretch = 1 << 6,
  doCenter = 1 << 7,
  doFlip = 1 << 8,
  do3D = 1 << 9,
  doDirectX7Mode = 1 << 10,
  doRetainedMode = 1 << 11,
  doHardware = 1 << 12,
  doSelectDriver = 1 << 13,
  doZBuffer = 1 << 14,
};
using TDXDrawOptions = std::uint16_t;

struct TDXDrawDisplay {
  int Width = 640;
  int Height = 480;
  int BitCount = 8;
  bool FixedBitCount = true;
  bool FixedRatio = true;
  bool FixedSize = false;
};

// 256 entries of blue, green, red, zero.
using TRGBQuads = std::array<std::uint8_t, 1024>;

class TDXDraw : public TWinControl {
public:
  explicit TDXDraw(TComponent* AOwner);
  ~TDXDraw() override;

  TDXDrawOptions Options() const { return FOptions; }
  void SetOptions(TDXDrawOptions Value) { FOptions = Value; }
  bool AutoInitialize() const { return FAutoInitialize; }
  void SetAutoInitialize(bool Value) { FAutoInitialize = Value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  int SurfaceWidth() const { return FSurfaceWidth; }
  int SurfaceHeight() const { return FSurfaceHeight; }
  void SetSurfaceSize(int W, int H) {
    FSurfaceWidth = W;
    FSurfaceHeight = H;
  }
  TDXDrawDisplay& Display() { return FDisplay; }

  TRGBQuads ColorTable{};
  TRGBQuads DefColorTable{};
  // Applies ColorTable to the palette; before initialisation nothing happens
  // now, the palette is built from the tables at initialisation.
  void UpdatePalette();

  // Sets the control up (once) and raises OnInitialize.
  void Initialize();
  void Finalize();
  bool Initialized() const { return FInitialized; }
  // True when a frame can be drawn. The window stand-in has no surfaces yet.
  virtual bool CanDraw() const { return false; }

  TNotifyEvent OnInitialize;
  TNotifyEvent OnFinalize;
  TNotifyEvent OnRestoreSurface;

  void FormShown(bool First) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

private:
  TDXDrawOptions FOptions = doWaitVBlank | doCenter | doDirectX7Mode | doHardware | doSelectDriver;
  bool FAutoInitialize = true;
  bool FAutoSize = true;
  int FSurfaceWidth = 0, FSurfaceHeight = 0;
  TDXDrawDisplay FDisplay;
  bool FInitialized = false;
  bool FInitTried = false;
};

// A device-independent bitmap held in memory: header fields, palette and
// pixel rows as stored (bottom row first for a positive height).
class TDIB {
public:
  // Reads a packed DIB (header, colour table, pixels); false when the data
  // do not describe an uncompressed bitmap that fits into them.
  bool LoadFromPackedDIB(const std::uint8_t* Data, std::size_t Size);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BitCount() const { return FBitCount; }
  const std::vector<std::uint8_t>& Bits() const { return FBits; }
  // Colour table entries (blue, green, red, zero) for 8 bits or fewer.
  const std::vector<std::uint32_t>& Palette() const { return FPalette; }

private:
  int FWidth = 0, FHeight = 0, FBitCount = 0;
  std::vector<std::uint8_t> FBits;
  std::vector<std::uint32_t> FPalette;
};

class TPictureCollection;

class TPictureCollectionItem {
public:
  explicit TPictureCollectionItem(TPictureCollection* Collection) : FCollection(Collection) {}
  std::wstring Name;
  int PatternWidth = 0, PatternHeight = 0;
  int SkipWidth = 0, SkipHeight = 0;
  bool Transparent = true;
  TColor TransparentColor = clBlack;
  bool SystemMemory = false;
  TDIB Picture;
  int Width() const { return PatternWidth > 0 ? PatternWidth : Picture.Width(); }
  int Height() const { return PatternHeight > 0 ? PatternHeight : Picture.Height(); }
  TPictureCollection* Collection() const { return FCollection; }

private:
  TPictureCollection* FCollection;
};

class TPictureCollection {
public:
  TPictureCollectionItem* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TPictureCollectionItem* Items(int i) const { return FItems.at(static_cast<std::size_t>(i)).get(); }
  TPictureCollectionItem* Find(const std::wstring& Name) const;
  // The 16 standard system colours in entries 0 to 7 and 248 to 255, the
  // palettes of pictures of 8 bits or fewer in the free entries between.
  void MakeColorTable();
  TRGBQuads ColorTable{};

private:
  std::vector<std::unique_ptr<TPictureCollectionItem>> FItems;
};

class TDXImageList : public TComponent {
public:
  explicit TDXImageList(TComponent* AOwner) : TComponent(AOwner) {}
  TDXDraw* DXDraw() const { return FDXDraw; }
  void SetDXDraw(TDXDraw* Value) { FDXDraw = Value; }
  TPictureCollection& Items() { return FItems; }

private:
  TDXDraw* FDXDraw = nullptr;
  TPictureCollection FItems;
};
