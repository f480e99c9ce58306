// Text helpers of the framework: UTF-8/UTF-16 conversion, the platform's
// command-line split and its integer notation. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string Utf16ToUtf8(std::wstring_view s);
std::wstring Utf8ToUtf16(std::string_view s);

// Splits a command line the platform's way: characters up to the blank
// (code 32 or below) separate arguments, double quotes group characters and
// are dropped. Element 0 is the program's name.
std::vector<std::wstring> ParamList(std::wstring_view CommandLine);

// The platform's integer notation: optional blanks, optional sign, decimal
// digits, or hexadecimal behind "$", "0x" or "x"; the value must fit a signed
// 32-bit integer (hexadecimal: 32 bits, taken as two's complement). Anything
// else gives no value.
std::optional<std::int32_t> StrToIntOpt(std::wstring_view s);
std::int32_t StrToIntDef(std::wstring_view s, std::int32_t Default);

// ASCII-only upper-casing (a to z).
wchar_t UpCaseAscii(wchar_t c);
