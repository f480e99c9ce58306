/*
 * Ties a picture collection to one display control: the control's notices hand the collection its
 * drawing object and take it away again, while palettes gathered as pictures are set later merge
 * into one 256-entry colour table.
 */
#include "display/win32/DXImageList.h"

TDXImageList::TDXImageList(TComponent* AOwner) : TComponent(AOwner) {}

TDXImageList::~TDXImageList() { SetDXDraw(nullptr); }

void TDXImageList::SetDXDraw(TDXDraw* Value) {
  if (FDXDraw == Value) return;
  if (FDXDraw) FDXDraw->UnRegisterNotify(this);
  FDXDraw = Value;
  FItems.SetDXDraw(FDXDraw ? FDXDraw->DDraw() : nullptr);
  if (FDXDraw) FDXDraw->RegisterNotify(this);
}

void TDXImageList::DXDrawNotify(TDXDraw* Sender, TDXDrawNotifyType NotifyType) {
  switch (NotifyType) {
    case dxntInitialize:
      FItems.SetDXDraw(Sender->DDraw());
      FItems.DoInitialize();
      break;
    case dxntRestore: FItems.DoRestore(); break;
    case dxntFinalize:
      // The items finalize while the drawing object still exists; the control releases it after
      // this notice.
      FItems.DoFinalize();
      FItems.SetDXDraw(nullptr);
      break;
    case dxntDestroying:
      FItems.SetDXDraw(nullptr);
      // With the pointer cleared, the destructor's SetDXDraw(nullptr) returns at once instead of
      // unregistering from a destroyed control.
      FDXDraw = nullptr;
      break;
  }
}

void TDXImageList::SetPicture(TPictureCollectionItem& Item, const TDIB& Picture) {
  Item.Picture = Picture.Graphic();
  if (Picture.BitCount() <= 8) FPalettes.push_back(Picture.Palette());
}

TRGBQuads TDXImageList::MakeColorTable() const {
  TRGBQuads table{};
  auto put = [&table](int index, std::uint32_t rgb) {
    table[static_cast<std::size_t>(index) * 4 + 0] = static_cast<std::uint8_t>(rgb & 0xFF);
    table[static_cast<std::size_t>(index) * 4 + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    table[static_cast<std::size_t>(index) * 4 + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
  };
  for (int i = 0; i < 8; ++i) put(i, StandardColors16[i]);
  for (int i = 8; i < 16; ++i) put(240 + i, StandardColors16[i]);
  int next = 8;
  for (const auto& palette : FPalettes)
    for (std::uint32_t rgb : palette) {
      // Entries 8 to 247 take 240 colours, repeats included; palettes set first win and later
      // colours are dropped.
      if (next >= 248) return table;
      put(next++, rgb);
    }
  return table;
}
