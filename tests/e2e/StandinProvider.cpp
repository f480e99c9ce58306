// Stand-ins for the system's password providers, for the end-to-end tests.
// Built as password.cpl (VerifyScreenSavePwd) and as mpr.dll
// (PwdChangePasswordA). Each call is noted in the file named by
// TESSAREN_E2E_LOG. VerifyScreenSavePwd answers with the first character of
// the file TESSAREN_E2E_ANSWER ('1' accepted, else refused); while the file
// TESSAREN_E2E_HOLD names exists it waits, running a message loop as a
// modal dialog would. When the file TESSAREN_E2E_FAULT names holds 'a', the
// check ends in an access violation; with 'r' it raises an exception of its
// own that nothing handles (a provider that crashes).
#include <windows.h>

#include <cstdio>

namespace {

void Note(const char* text) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TESSAREN_E2E_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fputc('\n', f);
  std::fclose(f);
}

bool FileThere(const char* var, char* first) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA(var, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  int c = std::fgetc(f);
  std::fclose(f);
  if (first != nullptr) *first = c == EOF ? '\0' : static_cast<char>(c);
  return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI VerifyScreenSavePwd(HWND hwnd) {
  char line[96];
  std::snprintf(line, sizeof line, "verify %llu", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
  Note(line);
  const DWORD start = GetTickCount();
  while (FileThere("TESSAREN_E2E_HOLD", nullptr) && GetTickCount() - start < 20000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  char fault = '\0';
  if (FileThere("TESSAREN_E2E_FAULT", &fault)) {
    if (fault == 'a') {
      Note("verify-fault access");
      // A page that may not be touched (low addresses may be mapped on
      // demand under Wine, for old programs).
      auto* nowhere = static_cast<volatile int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
      *nowhere = 1;
    } else if (fault == 'r') {
      Note("verify-fault raise");
      RaiseException(0xE0051234u, 0, 0, nullptr);
    }
  }
  char a = '0';
  FileThere("TESSAREN_E2E_ANSWER", &a);
  Note(a == '1' ? "verify-end 1" : "verify-end 0");
  return a == '1' ? TRUE : FALSE;
}

__declspec(dllexport) DWORD WINAPI PwdChangePasswordA(LPCSTR provider, HWND hwnd, DWORD r1, DWORD r2) {
  char line[160];
  std::snprintf(line, sizeof line, "change %s %llu %lu %lu", provider != nullptr ? provider : "(null)",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)), r1, r2);
  Note(line);
  return 0;
}
}
