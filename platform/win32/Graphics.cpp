/*
 * Translates colours and fonts between the portable code and GDI. The portable side packs a colour
 * as 0xRRGGBB, while a COLORREF keeps red in its lowest byte, so each direction swaps red and
 * blue.
 */
#include "platform/win32/Graphics.h"

namespace {

std::uint32_t SystemColorRGB(std::int32_t Index) {
  const COLORREF c = GetSysColor(Index);
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace

void InstallSystemColors() { SetSystemColorResolver(SystemColorRGB); }

COLORREF ColorToRGB(TColor Color) {
  const std::uint32_t rgb = ColorToPlainRGB(Color);
  // 0xFF8000 splits into red 0xFF, green 0x80 and blue 0, which RGB packs as 0x000080FF.
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

HFONT CreateFontHandle(const TFont& Font) {
  return CreateFontW(Font.Height, 0, 0, 0, (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL, (Font.Style & fsItalic) ? TRUE : FALSE,
                     (Font.Style & fsUnderline) ? TRUE : FALSE, (Font.Style & fsStrikeOut) ? TRUE : FALSE, Font.Charset,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
}

int ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  // Without a screen DC there is nothing to release, so this leaves early.
  if (dc == nullptr) return 96;
  const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return ppi > 0 ? ppi : 96;
}
