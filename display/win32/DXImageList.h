// The display pack's image list: keeps the pictures and follows its display
// control's notices: it marks its items ready when the control has
// initialized and makes their surfaces anew whenever the control restores its
// surfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "display/DIB.h"
#include "display/win32/DXDraws.h"
#include "surfaces/PictureCollection.h"

class TDXImageList : public TComponent, public TDXDrawNotify {
 public:
  explicit TDXImageList(TComponent* AOwner);
  ~TDXImageList() override;

  TDXDraw* DXDraw() const { return FDXDraw; }
  void SetDXDraw(TDXDraw* Value);
  TPictureCollection& Items() { return FItems; }

  // Sets an item's picture from a bitmap (its palette feeds the colour table).
  void SetPicture(TPictureCollectionItem& Item, const TDIB& Picture);
  // The 16 standard system colours in entries 0 to 7 and 248 to 255, the
  // palettes of pictures of 8 bits or fewer in the free entries between.
  TRGBQuads MakeColorTable() const;

  void DXDrawNotify(TDXDraw* Sender, TDXDrawNotifyType NotifyType) override;

 private:
  TDXDraw* FDXDraw = nullptr;
  TPictureCollection FItems;
  std::vector<std::vector<std::uint32_t>> FPalettes;  // of the pictures set, in order
};
