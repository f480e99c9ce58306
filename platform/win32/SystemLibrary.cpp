/*
 * Builds full paths into the system directory and limits the process's library search to it. A
 * failed system call shows in the result, as an empty path or false.
 */
#include "platform/win32/SystemLibrary.h"

std::wstring SystemLibraryPath(const wchar_t* Name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // Zero means failure; a count of MAX_PATH or more is the size needed, with dir not filled.
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring path(dir, n);
  if (path.back() != L'\\') path += L'\\';
  return path + Name;
}

bool RestrictLibrarySearchToSystemDirectory() {
  // Looked up at run time: systems before the call existed lack it.
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return false;
  const auto set = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  return set != nullptr && set(kSearchSystem32) != FALSE;
}
