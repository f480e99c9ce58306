// Colours and fonts of the framework. Portable.
#pragma once

#include <cstdint>
#include <string>

using TColor = std::int32_t;
// System colours are marked by the high bit and carry the colour index.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// The system's 16 standard colours in plain RGB (0x00RRGGBB), in the order of
// a 16-colour palette: the 8 dark ones, then the 8 bright ones.
constexpr std::uint32_t StandardColors16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The system colour's plain RGB (0x00RRGGBB) by its index: the Windows
// realisation asks the system; portable code that has none (tests, tools)
// gets the standard values of the colours this program uses.
using TSystemColorResolver = std::uint32_t (*)(std::int32_t Index);
void SetSystemColorResolver(TSystemColorResolver Resolver);
// The colour in plain RGB (0x00RRGGBB): system colours resolved, the
// colour's bytes (red lowest) turned round.
std::uint32_t ColorToPlainRGB(TColor Color);

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

struct TFont {
  std::wstring Name = L"MS Sans Serif";
  std::int32_t Height = -11;  // negative: character height in pixels
  TColor Color = clWindowText;
  std::uint8_t Charset = 1;  // default character set
  TFontStyles Style = 0;
  bool operator==(const TFont&) const = default;
};
