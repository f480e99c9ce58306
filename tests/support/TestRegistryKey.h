// A registry key of the tests under HKEY_CURRENT_USER with one value of each
// kind that matters (an integer, a string, binary data); gone afterwards.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

inline const wchar_t* const kKey = L"Software\\TessarenTest";

struct TestRegistryKey : ::testing::Test {
  void SetUp() override {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueExW(k, L"Zahl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    const wchar_t text[] = L"1";
    RegSetValueExW(k, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    const BYTE bin[] = {1, 0};
    RegSetValueExW(k, L"Binaer", 0, REG_BINARY, bin, sizeof bin);
    RegCloseKey(k);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};
