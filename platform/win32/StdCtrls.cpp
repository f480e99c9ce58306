#include "platform/win32/StdCtrls.h"

#include "platform/win32/Graphics.h"
#include "platform/win32/WinHandles.h"

// ---- TLabel, TImage ----------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
}

void TLabel::SetCaption(std::wstring Value) {
  FCaption = std::move(Value);
  Invalidate();
}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetFont(const TFont& Value) {
  FFont = Value;
  FParentFont = false;
  Invalidate();
}

const TFont& TLabel::Font() const {
  if (FParentFont && FParent != nullptr) return FParent->Font();
  return FFont;
}

void TLabel::Paint(HDC DC) {
  const TFont& f = Font();
  TScopedFont font(CreateFontHandle(f));
  TSelectGuard sel(DC, font.Get());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(f.Color));
  RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  UINT fmt = DT_EXPANDTABS | DT_NOPREFIX;
  if (FAlignment == taCenter) fmt |= DT_CENTER;
  if (FAlignment == taRightJustify) fmt |= DT_RIGHT;
  DrawTextW(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, fmt);
}
