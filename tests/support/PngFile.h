// PNG files as the native tests read them back: size, plain RGB pixels
// (0x00RRGGBB, top row first), and what the file says of its colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TPngFile {
  int32_t Width = 0, Height = 0;
  bool Palette = false;            // colour type palette
  std::vector<uint32_t> Pixels;    // RGB
  std::vector<uint8_t> Indexes;    // palette indexes (palette files only)
  std::vector<uint32_t> Colors;    // palette entries (palette files only)
  int SigRed = 0, SigGreen = 0, SigBlue = 0;  // significant bits (sBIT), 0 when absent

  uint32_t At(int32_t X, int32_t Y) const {
    return Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)];
  }
};

// False with Error when the file is no complete PNG.
bool ReadPng(const std::string& Path, TPngFile& Png, std::string& Error);
