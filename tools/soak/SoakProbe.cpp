// Asks the system about a running program for scripts/soak.sh, under Wine:
//
//   SoakProbe NAME   one line per process whose executable is NAME:
//                    "pid P threads T handles H gdi G user U"
//                    (a count the system cannot give is -1)
//
// Where the system's own counters are missing (Wine answers GetGuiResources
// and the process handle count with nothing), handles are counted in the
// system's handle list and USER objects as the process's windows; Wine has
// no GDI object count to give (-1).
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

long long GuiCount(HANDLE Process, DWORD Kind) {
  SetLastError(0);
  const DWORD n = GetGuiResources(Process, Kind);
  return n == 0 && GetLastError() != 0 ? -1 : static_cast<long long>(n);
}

using TQuerySystem = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

struct THandleEntry {
  ULONG OwnerPid;
  BYTE ObjectType, HandleFlags;
  USHORT HandleValue;
  PVOID ObjectPointer;
  ULONG AccessMask;
};

long long SystemHandles(DWORD Pid) {
  const auto query = reinterpret_cast<TQuerySystem>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<unsigned char> buf(1 << 20);
  for (int i = 0; i < 6; ++i) {
    ULONG need = 0;
    const LONG st = query(16 /* SystemHandleInformation */, buf.data(), static_cast<ULONG>(buf.size()), &need);
    if (st == 0) {
      const ULONG count = *reinterpret_cast<ULONG*>(buf.data());
      const auto* e = reinterpret_cast<const THandleEntry*>(buf.data() + sizeof(ULONG_PTR));
      long long n = 0;
      for (ULONG k = 0; k < count; ++k) n += e[k].OwnerPid == Pid;
      return n;
    }
    buf.resize(buf.size() * 2);
  }
  return -1;
}

struct TWindowCount {
  DWORD Pid;
  long long N;
};

BOOL CALLBACK CountChild(HWND h, LPARAM l) {
  auto* c = reinterpret_cast<TWindowCount*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  c->N += pid == c->Pid;
  return TRUE;
}

BOOL CALLBACK CountTop(HWND h, LPARAM l) {
  CountChild(h, l);
  EnumChildWindows(h, CountChild, l);
  return TRUE;
}

long long Windows(DWORD Pid) {
  TWindowCount c{Pid, 0};
  EnumWindows(CountTop, reinterpret_cast<LPARAM>(&c));
  return c.N;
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
      if (GetProcessHandleCount(p, &h) && h > 0) handles = h;
      gdi = GuiCount(p, GR_GDIOBJECTS);
      user = GuiCount(p, GR_USEROBJECTS);
      CloseHandle(p);
    }
    if (handles <= 0) handles = SystemHandles(e.th32ProcessID);
    if (user <= 0) user = Windows(e.th32ProcessID);
    std::printf("pid %lu threads %lu handles %lld gdi %lld user %lld\n", e.th32ProcessID, e.cntThreads, handles, gdi,
                user);
  }
  CloseHandle(snap);
  return found ? 0 : 1;
}
