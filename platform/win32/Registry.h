// Registry access: a root key, one opened key, value queries and reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/WinHandles.h"

enum TRegDataType : std::uint8_t { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
public:
  TRegistry() = default;
  ~TRegistry() = default;  // the key guard closes what is open
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRoot; }
  void SetRootKey(HKEY Value) {
    CloseKey();
    FRoot = Value;
  }
  bool OpenKey(const std::wstring& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::wstring& Key);
  void CloseKey() { FKey.Reset(); }
  bool ValueExists(const std::wstring& Name) const;
  TRegDataType GetDataType(const std::wstring& Name) const;
  // Raises ERegistryException when the value is no 32-bit integer or cannot
  // be read.
  std::int32_t ReadInteger(const std::wstring& Name) const;
  // Raises ERegistryException when the value is no string.
  std::wstring ReadString(const std::wstring& Name) const;

private:
  HKEY FRoot = HKEY_CURRENT_USER;
  TScopedRegKey FKey;
};
