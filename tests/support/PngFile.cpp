/*
 * Decodes a PNG into packed RGB pixels in two stages. ReadPng opens the file and owns the buffers,
 * Decode fills them through libpng, and ReadPng then turns the raw bytes into pixels. A failure in
 * Decode comes back as false, with its text in the job's Errors.
 */
#include "tests/support/PngFile.h"

#include <png.h>

#include "tools/record/PngErrors.h"

#include <csetjmp>
#include <cstdio>

namespace {

struct TReadJob {
  FILE* File;
  TPngFile* Png;
  // Data and Rows point to vectors in ReadPng, so a jump out of Decode still leaves them to be
  // freed there.
  std::vector<uint8_t>* Data;
  std::vector<png_bytep>* Rows;
  TPngErrors Errors;
};

// The raw decode: kept free of objects with destructors, as libpng's
// errors jump out of it.
bool Decode(TReadJob& Job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Job.Errors, PngErrorJump, PngWarningIgnored);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A later libpng error returns here a second time; png and info are set before this point and
  // not reassigned, so they can still be destroyed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, Job.File);
  png_read_info(png, info);
  TPngFile& p = *Job.Png;
  p.Width = static_cast<int32_t>(png_get_image_width(png, info));
  p.Height = static_cast<int32_t>(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  // One byte per sample keeps rows unpadded, which ReadPng's indexing by i and i * 3 relies on.
  if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_PALETTE)) {
    std::snprintf(Job.Errors.Message, sizeof Job.Errors.Message, "not 8-bit RGB or palette");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  p.Palette = type == PNG_COLOR_TYPE_PALETTE;
  if (p.Palette) {
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colors, &count);
    for (int i = 0; i < count; ++i)
      p.Colors.push_back(static_cast<uint32_t>(colors[i].red) << 16 | static_cast<uint32_t>(colors[i].green) << 8 |
                         colors[i].blue);
  }
  png_color_8p sig = nullptr;
  if (png_get_sBIT(png, info, &sig) && sig) p.SigRed = sig->red, p.SigGreen = sig->green, p.SigBlue = sig->blue;
  const size_t rowBytes = png_get_rowbytes(png, info);
  Job.Data->resize(rowBytes * static_cast<size_t>(p.Height));
  Job.Rows->resize(static_cast<size_t>(p.Height));
  // Row pointers are taken only after the resize, which may move the buffer.
  for (size_t y = 0; y < Job.Rows->size(); ++y) (*Job.Rows)[y] = Job.Data->data() + y * rowBytes;
  png_read_image(png, Job.Rows->data());
  // Reads the chunks after the pixels, so a file cut off there fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const std::string& Path, TPngFile& Png, std::string& Error) {
  // Clears old palette entries, since Decode appends to Colors.
  Png = TPngFile{};
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) {
    Error = Path + ": cannot open";
    return false;
  }
  std::vector<uint8_t> data;
  std::vector<png_bytep> rows;
  TReadJob job{f, &Png, &data, &rows, {}};
  const bool ok = Decode(job);
  std::fclose(f);
  if (!ok) {
    Error = Path + ": " + job.Errors.Message;
    return false;
  }
  const size_t n = static_cast<size_t>(Png.Width) * static_cast<size_t>(Png.Height);
  Png.Pixels.resize(n);
  if (Png.Palette) Png.Indexes.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
  for (size_t i = 0; i < n; ++i) {
    if (Png.Palette) {
      // An index past the palette gets a value no 0x00RRGGBB colour can equal.
      Png.Pixels[i] = data[i] < Png.Colors.size() ? Png.Colors[data[i]] : 0xFFFFFFFFu;
    } else {
      // Pixel 5 starts at byte 15; bytes 12 34 56 (hex) give 0x123456.
      const uint8_t* p = data.data() + i * 3;
      Png.Pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
  }
  return true;
}
