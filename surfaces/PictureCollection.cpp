#include "surfaces/PictureCollection.h"

#include "render/DXRenderDraw.h"

TPictureCollectionItem::TPictureCollectionItem(TPictureCollection* Collection)
    : FCollection(Collection) {}

TPictureCollectionItem::~TPictureCollectionItem() {
  Finalize();
  ClearSurfaces();
}

int32_t TPictureCollectionItem::Width() const {
  return PatternWidth > 0 ? PatternWidth : Picture.Width;
}

int32_t TPictureCollectionItem::Height() const {
  return PatternHeight > 0 ? PatternHeight : Picture.Height;
}

bool TPictureCollectionItem::DisplayInitialized() const {
  return FCollection && FCollection->DXDraw() && FCollection->DXDraw()->Initialized();
}

void TPictureCollectionItem::Initialize() {
  Finalize();
  FInitialized = DisplayInitialized();
}

void TPictureCollectionItem::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;
  ClearSurfaces();
}

void TPictureCollectionItem::ClearSurfaces() {
  FPatterns.clear();
  FSurfaces.clear();
}

// Makes a surface of the rectangle's size in the display's format, copies
// that rectangle of the picture into it and gives it the transparent
// colour's pixel value as its source colour key. The surface joins the
// surface list before it is sized, so that it is freed with the others when
// sizing raises.
TDirectDrawSurface* TPictureCollectionItem::MakeSurface(const TRect& PictureRect) {
  FSurfaces.push_back(std::make_unique<TDirectDrawSurface>(FCollection->DXDraw()));
  TDirectDrawSurface* s = FSurfaces.back().get();
  s->SystemMemory = SystemMemory;
  s->SetSize(PictureRect.Right - PictureRect.Left, PictureRect.Bottom - PictureRect.Top);
  if (TPlatformSurface* p = s->ISurface()) p->CopyBitmap(Picture, PictureRect, 0, 0);
  const uint32_t key = s->ColorMatch(FTransparentColor);
  s->SetColorKey(key);
  return s;
}

void TPictureCollectionItem::Restore() {
  if (Picture.Empty()) return;
  if (!FInitialized) {
    if (DisplayInitialized()) Initialize();
    if (!FInitialized) return;
  }
  ClearSurfaces();

  const int32_t w = Width(), h = Height();
  if (w == Picture.Width && h == Picture.Height) {
    // The whole picture: one pattern in one surface.
    const TRect whole{0, 0, Picture.Width, Picture.Height};
    FPatterns.push_back({whole, nullptr});
    FPatterns.back().Surface = MakeSurface(whole);
    return;
  }

  // Cells of the item's size, SkipWidth and SkipHeight apart, one surface
  // per cell. Sizes that make no cell (negative gaps eating the cell, cells
  // larger than the picture) leave the item without patterns.
  const int64_t cw = static_cast<int64_t>(w) + SkipWidth, ch = static_cast<int64_t>(h) + SkipHeight;
  if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return;
  const int64_t rows = (static_cast<int64_t>(Picture.Height) + SkipHeight) / ch;
  const int64_t cols = (static_cast<int64_t>(Picture.Width) + SkipWidth) / cw;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t left = c * cw, top = r * ch;
      if (left + w > Picture.Width || top + h > Picture.Height) continue;
      const TRect cell{static_cast<int32_t>(left), static_cast<int32_t>(top),
                       static_cast<int32_t>(left + w), static_cast<int32_t>(top + h)};
      FPatterns.push_back({TRect{0, 0, w, h}, nullptr});
      const size_t index = FPatterns.size() - 1;
      FPatterns[index].Surface = MakeSurface(cell);
    }
  }
}

void TPictureCollectionItem::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  for (auto& s : FSurfaces) {
    try {
      s->SetColorKey(s->ColorMatch(Value));
    } catch (...) {
      // One surface that cannot take the key does not stop the others.
    }
  }
}

bool TPictureCollectionItem::PatternUsable(int32_t PatternIndex) const {
  return FInitialized && PatternIndex >= 0 && PatternIndex < PatternCount();
}

// The surface's draws hold the rules of what they reject and report the box they drew.
TRect TPictureCollectionItem::DrawBlended(TDirectDrawSurface* Dest, const TRect& DestRect,
                                          int32_t PatternIndex, int32_t Alpha) {
  if (!PatternUsable(PatternIndex) || Dest == nullptr) return {};
  const TPictureCollectionItemPattern& p = Pattern(PatternIndex);
  return Dest->DrawBlended(DestRect, p.Rect, p.Surface, Transparent, Alpha);
}

TRect TPictureCollectionItem::DrawBlendedRotated(TDirectDrawSurface* Dest, int32_t X, int32_t Y,
                                                 int32_t AWidth, int32_t AHeight,
                                                 int32_t PatternIndex, double PivotX,
                                                 double PivotY, int32_t Angle, int32_t Alpha) {
  if (!PatternUsable(PatternIndex) || Dest == nullptr) return {};
  const TPictureCollectionItemPattern& p = Pattern(PatternIndex);
  return Dest->DrawBlendedRotated(X, Y, AWidth, AHeight, p.Rect, p.Surface, PivotX, PivotY, Transparent,
                                  Angle, Alpha);
}

// ---------------------------------------------------------------------------

TPictureCollectionItem& TPictureCollection::Add() {
  FItems.push_back(std::make_unique<TPictureCollectionItem>(this));
  return *FItems.back();
}

TPictureCollectionItem* TPictureCollection::Find(const std::wstring& Name) const {
  for (const auto& i : FItems)
    if (i->Name == Name) return i.get();
  return nullptr;
}

void TPictureCollection::DoInitialize() {
  if (!FDXDraw || !FDXDraw->Initialized())
    throw EPictureCollectionError(L"TPictureCollection cannot be initialized");
  for (auto& i : FItems) i->Initialize();
}

void TPictureCollection::DoFinalize() {
  for (auto& i : FItems) i->Finalize();
}

void TPictureCollection::DoRestore() {
  for (auto& i : FItems) i->Restore();
}
