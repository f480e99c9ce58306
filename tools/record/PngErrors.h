// libpng's error scaffolding, for the recorder's writer and the tests'
// reader: libpng reports an error through a callback that must not return,
// so the callback keeps the message and jumps back to the caller's setjmp.
// The code between that setjmp and the jump holds no objects with
// destructors.
#pragma once

#include <png.h>

#include <cstdio>

struct TPngErrors {
  char Message[200] = {};
};

// The error pointer given to png_create_*_struct is the job's TPngErrors.
inline void PngErrorJump(png_structp Png, png_const_charp Message) {
  auto* errors = static_cast<TPngErrors*>(png_get_error_ptr(Png));
  std::snprintf(errors->Message, sizeof errors->Message, "%s", Message);
  png_longjmp(Png, 1);
}
inline void PngWarningIgnored(png_structp, png_const_charp) {}
