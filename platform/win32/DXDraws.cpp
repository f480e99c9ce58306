#include "DXDraws.h"

#include <cstring>

TDXDraw::TDXDraw(TComponent* AOwner) : TWinControl(AOwner) {
  FColor = clBlack;
  FDisplay = {1024, 768, 16, true, true, false};
}

TDXDraw::~TDXDraw() { Finalize(); }

void TDXDraw::UpdatePalette() {
  // Without a display set up the tables are kept for the initialisation.
}

void TDXDraw::Initialize() {
  if (FInitTried) return;
  FInitTried = true;
  if (FAutoSize) SetSurfaceSize(Width(), Height());
  FInitialized = true;
  if (OnInitialize) OnInitialize(this);
}

void TDXDraw::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;
  if (OnFinalize) OnFinalize(this);
}

void TDXDraw::FormShown(bool First) {
  if (First && FAutoInitialize && !(ComponentState() & csDesigning)) Initialize();
}

void TDXDraw::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FInitialized && FAutoSize) SetSurfaceSize(AWidth, AHeight);
}

namespace {
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

bool TDIB::LoadFromPackedDIB(const std::uint8_t* Data, std::size_t Size) {
  if (Data == nullptr || Size < 40) return false;
  const std::uint32_t headerSize = Le32(Data);
  if (headerSize < 40 || headerSize > Size) return false;
  const auto width = static_cast<std::int32_t>(Le32(Data + 4));
  const auto height = static_cast<std::int32_t>(Le32(Data + 8));
  const std::uint16_t bits = Le16(Data + 14);
  const std::uint32_t compression = Le32(Data + 16);
  std::uint32_t used = Le32(Data + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (bits <= 8 && used == 0) used = 1u << bits;
  if (bits > 8) used = 0;
  if (used > 256) return false;
  const std::uint64_t absHeight = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t paletteEnd = headerSize + static_cast<std::uint64_t>(used) * 4;
  if (paletteEnd + stride * absHeight > Size) return false;
  FWidth = width;
  FHeight = height < 0 ? -height : height;
  FBitCount = bits;
  FPalette.clear();
  for (std::uint32_t i = 0; i < used; ++i) FPalette.push_back(Le32(Data + headerSize + i * 4) & 0xFFFFFFu);
  FBits.assign(Data + paletteEnd, Data + paletteEnd + stride * absHeight);
  return true;
}

TPictureCollectionItem* TPictureCollection::Add() {
  FItems.push_back(std::make_unique<TPictureCollectionItem>(this));
  return FItems.back().get();
}

TPictureCollectionItem* TPictureCollection::Find(const std::wstring& Name) const {
  for (const auto& i : FItems)
    if (i->Name == Name) return i.get();
  return nullptr;
}

void TPictureCollection::MakeColorTable() {
  // The system's 16 standard colours as red, green, blue.
  static const std::uint32_t kStandard[16] = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
  };
  ColorTable.fill(0);
  auto put = [this](int index, std::uint32_t rgb) {
    ColorTable[static_cast<std::size_t>(index) * 4 + 0] = static_cast<std::uint8_t>(rgb & 0xFF);
    ColorTable[static_cast<std::size_t>(index) * 4 + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    ColorTable[static_cast<std::size_t>(index) * 4 + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
  };
  for (int i = 0; i < 8; ++i) put(i, kStandard[i]);
  for (int i = 8; i < 16; ++i) put(240 + i, kStandard[i]);
  int next = 8;
  for (const auto& item : FItems) {
    if (item->Picture.BitCount() > 8) continue;
    for (std::uint32_t bgr : item->Picture.Palette()) {
      if (next >= 248) return;
      const std::uint32_t rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
      put(next++, rgb);
    }
  }
}
