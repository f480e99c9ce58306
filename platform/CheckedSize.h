// The size arithmetic of pixel memory, checked: the rows and the whole of a
// W x H picture, and the products that lead to them (a logical size times a
// scale), each nothing when it does not fit. Sizes come from outside (a
// compositor's configure, an output's mode, a window's geometry), so no
// product of them may wrap: a wrapped size passes a bounds check and the
// drawing then writes past the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

// A * B when it fits in T.
template <typename T>
std::optional<T> CheckedProduct(T A, T B) {
  T r;
  if (__builtin_mul_overflow(A, B, &r)) return std::nullopt;
  return r;
}

struct TPixelMemorySize {
  int32_t Pitch = 0;  // bytes from one row to the next
  size_t Bytes = 0;   // Pitch * Height
};

// The memory of Width x Height pixels of BitCount bits (1 to 32), each row
// padded to a multiple of RowAlign bytes (a power of two) plus PitchPadding
// bytes. Nothing when a side is negative, when the pitch does not fit the
// 32-bit pitch that surfaces carry, or when the whole exceeds Limit bytes.
inline std::optional<TPixelMemorySize> PixelMemorySize(int64_t Width, int64_t Height, int32_t BitCount,
                                                      int64_t RowAlign = 4, int64_t PitchPadding = 0,
                                                      uint64_t Limit = std::numeric_limits<int64_t>::max()) {
  if (Width < 0 || Height < 0 || BitCount < 1 || BitCount > 32 || RowAlign < 1 || (RowAlign & (RowAlign - 1)) ||
      PitchPadding < 0)
    return std::nullopt;
  const std::optional<int64_t> bits = CheckedProduct<int64_t>(Width, BitCount);
  if (!bits) return std::nullopt;
  // Widths up to 2^58 leave the rounding below without overflow.
  const int64_t rowBytes = (*bits + 7) / 8;
  if (rowBytes > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const int64_t pitch = ((rowBytes + RowAlign - 1) & ~(RowAlign - 1)) + PitchPadding;
  if (pitch > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const std::optional<int64_t> bytes = CheckedProduct<int64_t>(pitch, Height);
  if (!bytes || static_cast<uint64_t>(*bytes) > Limit ||
      static_cast<uint64_t>(*bytes) > std::numeric_limits<size_t>::max())
    return std::nullopt;
  return TPixelMemorySize{static_cast<int32_t>(pitch), static_cast<size_t>(*bytes)};
}
