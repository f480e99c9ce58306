/*
 * Converts text between UTF-8 and wide strings, splits command lines and reads integers. The two
 * converters never fail: input that cannot be decoded becomes U+FFFD and reading goes on. Both
 * test the size of wchar_t, so surrogate pairs are used only where it has 16 bits. The integer
 * reader reports bad input as an empty optional, which StrToIntDef replaces with its default.
 */
#include "platform/SysUtils.h"

std::string Utf16ToUtf8(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(s[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
        std::uint32_t d = static_cast<std::uint32_t>(s[i + 1]);
        if (d >= 0xDC00 && d < 0xE000) {
          // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the low
          // half, which would otherwise be read again as a lone surrogate.
          c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
          ++i;
        }
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // lone surrogate
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Utf8ToUtf16(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t c = 0xFFFD;
    std::size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      c = b & 0x07;
    } else {
      n = 0;
    }
    // A stray continuation byte, or a sequence cut off by the end of the text, uses up one byte
    // and gives one U+FFFD.
    if (n == 0 || i + n > s.size()) {
      c = 0xFFFD;
      n = 1;
    } else {
      for (std::size_t k = 1; k < n; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
          c = 0xFFFD;
          // Reading resumes at the byte that broke the sequence, so it isn't lost: E2 41 42 gives
          // U+FFFD, 'A', 'B'.
          n = k;
          break;
        }
        c = (c << 6) | (t & 0x3F);
      }
    }
    i += n;
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c >= 0x10000 && sizeof(wchar_t) == 2) {
      // The reverse of the pairing above: 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower
      // ten bits 0x200 give D83D DE00.
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::vector<std::wstring> ParamList(std::wstring_view CommandLine) {
  std::vector<std::wstring> params;
  std::size_t i = 0;
  const std::size_t n = CommandLine.size();
  for (;;) {
    while (i < n && CommandLine[i] != 0 && CommandLine[i] <= L' ') ++i;
    if (i >= n || CommandLine[i] == 0) break;
    std::wstring p;
    bool quoted = false;
    // Quotes may open and close inside an argument: "b c"d becomes the single argument b cd. A
    // pair of quotes with nothing between gives an empty argument, and an unclosed quote runs to
    // the end of the text or a null character.
    while (i < n && CommandLine[i] != 0 && (quoted || CommandLine[i] > L' ')) {
      if (CommandLine[i] == L'"')
        quoted = !quoted;
      else
        p += CommandLine[i];
      ++i;
    }
    params.push_back(std::move(p));
  }
  return params;
}

static int DigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::optional<std::int32_t> StrToIntOpt(std::wstring_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == L' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
    negative = s[i] == L'-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == L'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
    base = 16;
    i += 2;
  } else if (i < s.size() && (s[i] == L'x' || s[i] == L'X')) {
    base = 16;
    ++i;
  }
  // A sign or prefix with no digits behind it, such as "-" or "0x", has no value; nor has empty
  // text.
  if (i >= s.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checking after each digit keeps v within 32 bits, so the next multiplication cannot overflow
    // 64 bits however long the text is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 16) {
    auto u = static_cast<std::uint32_t>(v);
    // Negation wraps within 32 bits: "-$1" becomes 0xFFFFFFFF, which reads as -1, the same as
    // "$FFFFFFFF".
    if (negative) u = 0u - u;
    return static_cast<std::int32_t>(u);
  }
  if (negative) {
    // The negative range reaches one further, so "-2147483648" passes while "2147483648" does not.
    // Negating in 64 bits keeps that limit from overflowing.
    if (v > 0x80000000ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
  }
  if (v > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::int32_t StrToIntDef(std::wstring_view s, std::int32_t Default) { return StrToIntOpt(s).value_or(Default); }

wchar_t UpCaseAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
