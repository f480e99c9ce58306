/*
 * Opens one key at a time below the root and reads typed values from it. Both open methods close
 * the previous key first, so after a failed open no key is held. In that state the queries answer
 * false or rdUnknown, while the reads raise ERegistryException.
 */
#include "platform/win32/Registry.h"

#include <vector>

#include "platform/Classes.h"

bool TRegistry::OpenKey(const std::wstring& Key, bool CanCreate) {
  CloseKey();
  HKEY k = nullptr;
  LONG rc;
  if (CanCreate)
    rc = RegCreateKeyExW(FRoot, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  else
    rc = RegOpenKeyExW(FRoot, Key.c_str(), 0, KEY_ALL_ACCESS, &k);
  // An account without write rights can still read the key, so a true result does not promise that
  // writing will work. With CanCreate set there is no such second attempt.
  if (rc != ERROR_SUCCESS && !CanCreate) rc = RegOpenKeyExW(FRoot, Key.c_str(), 0, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return false;
  FKey.Reset(k);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::wstring& Key) {
  CloseKey();
  HKEY k = nullptr;
  if (RegOpenKeyExW(FRoot, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  FKey.Reset(k);
  return true;
}

bool TRegistry::ValueExists(const std::wstring& Name) const {
  if (!FKey) return false;
  return RegQueryValueExW(FKey.Get(), Name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(const std::wstring& Name) const {
  DWORD type = 0;
  if (!FKey || RegQueryValueExW(FKey.Get(), Name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return rdUnknown;
  switch (type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

std::int32_t TRegistry::ReadInteger(const std::wstring& Name) const {
  // size goes in as 4 and comes back as the stored length. Longer data makes the query fail, and
  // shorter data marked REG_DWORD is caught by the size test.
  DWORD type = 0, value = 0, size = sizeof(value);
  if (!FKey ||
      RegQueryValueExW(FKey.Get(), Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    throw ERegistryException(L"Ungültiger Datentyp für '" + Name + L"'");
  // The stored bits are kept: 0xFFFFFFFF reads as -1.
  return static_cast<std::int32_t>(value);
}

std::wstring TRegistry::ReadString(const std::wstring& Name) const {
  DWORD type = 0, size = 0;
  // With no buffer given, this call yields only the type and the length in bytes.
  if (!FKey || RegQueryValueExW(FKey.Get(), Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    throw ERegistryException(L"Ungültiger Datentyp für '" + Name + L"'");
  // Registry strings may be stored without a terminator, hence one spare element: "abc" with its
  // terminator takes 8 bytes and gets 5 elements.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  DWORD size2 = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(FKey.Get(), Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size2) != ERROR_SUCCESS)
    throw ERegistryException(L"Ungültiger Datentyp für '" + Name + L"'");
  buf.back() = L'\0';
  // Building from the pointer stops at the first zero, so neither the stored terminator nor the
  // spare element counts towards the length.
  return std::wstring(buf.data());
}
