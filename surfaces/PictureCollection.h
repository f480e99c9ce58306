// The image list's pictures: each item holds a picture and, while the
// display control is initialized, the patterns cut from it with the
// offscreen surfaces that hold them in the display's pixel format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/SurfaceProvider.h"

class EPictureCollectionError : public Exception {
 public:
  using Exception::Exception;
};

class TPictureCollection;

struct TPictureCollectionItemPattern {
  TRect Rect;                            // in its surface
  TDirectDrawSurface* Surface = nullptr;  // owned by the item; nil when it could not be made
};

class TPictureCollectionItem {
 public:
  explicit TPictureCollectionItem(TPictureCollection* Collection);
  ~TPictureCollectionItem();
  TPictureCollectionItem(const TPictureCollectionItem&) = delete;
  TPictureCollectionItem& operator=(const TPictureCollectionItem&) = delete;

  std::wstring Name;
  // Published, in the order stored.
  int32_t PatternHeight = 0;  // 0 or less: the picture's height
  int32_t PatternWidth = 0;   // 0 or less: the picture's width
  TPictureGraphic Picture;
  int32_t SkipHeight = 0;
  int32_t SkipWidth = 0;
  bool SystemMemory = false;
  bool Transparent = true;
  TColor TransparentColor() const { return FTransparentColor; }
  // Sets every surface's colour key to the colour's pixel value in it; an
  // error on one surface is swallowed and the next one is done.
  void SetTransparentColor(TColor Value);

  int32_t Width() const;
  int32_t Height() const;
  bool Initialized() const { return FInitialized; }  // the ready flag

  void Initialize();
  void Finalize();
  // Cuts the picture into patterns and makes their surfaces anew.
  void Restore();

  int32_t PatternCount() const { return static_cast<int32_t>(FPatterns.size()); }
  const TPictureCollectionItemPattern& Pattern(int32_t Index) const {
    return FPatterns[static_cast<size_t>(Index)];
  }
  int32_t SurfaceCount() const { return static_cast<int32_t>(FSurfaces.size()); }
  TDirectDrawSurface& Surface(int32_t Index) const { return *FSurfaces[static_cast<size_t>(Index)]; }

  // Both draws return the box of Dest that they may have changed (empty when
  // they draw nothing): the frame clears and presents no more than that.
  TRect DrawBlended(TDirectDrawSurface* Dest, const TRect& DestRect, int32_t PatternIndex,
                    int32_t Alpha);
  TRect DrawBlendedRotated(TDirectDrawSurface* Dest, int32_t X, int32_t Y, int32_t AWidth,
                           int32_t AHeight, int32_t PatternIndex, double PivotX, double PivotY,
                           int32_t Angle, int32_t Alpha);

 private:
  void ClearSurfaces();
  TDirectDrawSurface* MakeSurface(const TRect& PictureRect);
  bool DisplayInitialized() const;
  bool PatternUsable(int32_t PatternIndex) const;

  TPictureCollection* FCollection;
  TColor FTransparentColor = 0;
  bool FInitialized = false;
  std::vector<TPictureCollectionItemPattern> FPatterns;
  std::vector<std::unique_ptr<TDirectDrawSurface>> FSurfaces;
};

class TPictureCollection {
 public:
  // DXDraw: the image list's display control (its drawing object); nil when
  // there is none.
  explicit TPictureCollection(TSurfaceProvider* DXDraw = nullptr) : FDXDraw(DXDraw) {}
  TPictureCollection(const TPictureCollection&) = delete;
  TPictureCollection& operator=(const TPictureCollection&) = delete;

  TSurfaceProvider* DXDraw() const { return FDXDraw; }
  // The image list lets its display control go when the control is destroyed.
  void SetDXDraw(TSurfaceProvider* DXDraw) { FDXDraw = DXDraw; }

  TPictureCollectionItem& Add();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPictureCollectionItem& Items(int32_t Index) const { return *FItems[static_cast<size_t>(Index)]; }
  TPictureCollectionItem* Find(const std::wstring& Name) const;

  // The display control's notices. DoInitialize raises EPictureCollectionError
  // "TPictureCollection cannot be initialized" when the control is not
  // initialized.
  void DoInitialize();
  void DoFinalize();
  void DoRestore();

 private:
  TSurfaceProvider* FDXDraw;
  std::vector<std::unique_ptr<TPictureCollectionItem>> FItems;
};
