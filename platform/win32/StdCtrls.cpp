/*
 * Implements a label without a window: its setters store the value and invalidate, and the text
 * appears when Paint is next called with a DC. Paint and TextWidth share the font lookup and the
 * basic text format, so that measuring and drawing agree. FitLabelsToText hands those measured
 * widths to FitWidths.
 */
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
  // From here on Font() ignores the parent, and ChangeScale scales the label's own font.
  FParentFont = false;
  Invalidate();
}

const TFont& TLabel::Font() const {
  if (FParentFont && FParent != nullptr) return FParent->Font();
  return FFont;
}

void TLabel::ChangeScale(int M, int D) {
  TGraphicControl::ChangeScale(M, D);
  // An inherited font belongs to the parent and is not scaled here.
  if (!FParentFont) FFont.Height = ScaleValue(FFont.Height, M, D);
}

namespace {
constexpr UINT kLabelFormat = DT_EXPANDTABS | DT_NOPREFIX;
}

int TLabel::TextWidth() const {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  int w = 0;
  {
    // The inner block makes the guards end before ReleaseDC: first the old font is selected back,
    // then the new one is deleted.
    TScopedFont font(CreateFontHandle(Font()));
    TSelectGuard sel(dc, font.Get());
    RECT r{0, 0, 0, 0};
    if (DrawTextW(dc, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, kLabelFormat | DT_CALCRECT | DT_SINGLELINE) != 0)
      w = r.right - r.left;
  }
  ReleaseDC(nullptr, dc);
  return w;
}

void FitLabelsToText(TCustomForm& Form, int Margin) {
  FitWidths(Form, Margin, [](TControl& C) -> std::optional<TWidthWish> {
    auto* l = dynamic_cast<TLabel*>(&C);
    // An empty wish is returned for controls that are no labels and for labels that size
    // themselves.
    if (l == nullptr || l->AutoSize()) return std::nullopt;
    return TWidthWish{l->TextWidth(), l->Alignment()};
  });
}

void TLabel::Paint(HDC DC) {
  const TFont& f = Font();
  TScopedFont font(CreateFontHandle(f));
  TSelectGuard sel(DC, font.Get());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(f.Color));
  // The label has no DC of its own, so the rectangle is offset by its position in the parent.
  RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  UINT fmt = kLabelFormat;
  if (FAlignment == taCenter) fmt |= DT_CENTER;
  if (FAlignment == taRightJustify) fmt |= DT_RIGHT;
  DrawTextW(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, fmt);
}
