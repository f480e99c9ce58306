// Asks the system about a running program for scripts/soak.sh, under Wine:
//
//   SoakProbe NAME   one line per process whose executable is NAME:
//                    "pid P threads T handles H gdi G user U"
//                    (a count the system cannot give is -1)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

long long GuiCount(HANDLE Process, DWORD Kind) {
  SetLastError(0);
  const DWORD n = GetGuiResources(Process, Kind);
  return n == 0 && GetLastError() != 0 ? -1 : static_cast<long long>(n);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: SoakProbe NAME\n");
    return 2;
  }
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  int found = 0;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (_wcsicmp(e.szExeFile, argv[1]) != 0) continue;
    ++found;
    long long handles = -1, gdi = -1, user = -1;
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, e.th32ProcessID);
    if (p != nullptr) {
      DWORD h = 0;
      if (GetProcessHandleCount(p, &h)) handles = h;
      gdi = GuiCount(p, GR_GDIOBJECTS);
      user = GuiCount(p, GR_USEROBJECTS);
      CloseHandle(p);
    }
    std::printf("pid %lu threads %lu handles %lld gdi %lld user %lld\n", e.th32ProcessID, e.cntThreads, handles, gdi,
                user);
  }
  CloseHandle(snap);
  return found ? 0 : 1;
}
