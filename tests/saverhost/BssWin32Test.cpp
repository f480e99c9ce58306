// The host seam's Win32 side and the single-instance lock, for real under
// Wine: registry values as the close query reads them, providers loaded by
// their full path only, windows and the cursor, and the named mutex.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "saverhost/Bss.h"
#include "saverhost/BssWin32.h"
#include "tests/support/TestRegistryKey.h"

namespace {

// A key that does not exist and a value missing under a key that does are told apart: NoKey for
// the first, Missing for the second.
TEST_F(TestRegistryKey, SeamReportsTheValueKinds) {
  TBssPlatform& p = BssWin32Platform();
  struct Case {
    const wchar_t* Key;
    const wchar_t* Name;
    TBssRegistryValue::TKind Want;
  } cases[] = {
      {L"Software\\TessarenMissing", L"Zahl", TBssRegistryValue::NoKey},
      {kKey, L"Fehlt", TBssRegistryValue::Missing},
      {kKey, L"Zahl", TBssRegistryValue::Integer},
      {kKey, L"Text", TBssRegistryValue::String},
      {kKey, L"Binaer", TBssRegistryValue::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(p.ReadRegistry(c.Key, c.Name).Kind, c.Want);
  EXPECT_EQ(p.ReadRegistry(kKey, L"Zahl").Number, 1u);
  // Zahl and Text both hold a one, as a number and as a string, so only Kind tells a reader which
  // of the two fields to use.
  EXPECT_EQ(p.ReadRegistry(kKey, L"Text").Text, L"1");
}

TEST(Win32Seam, LibrariesOnlyByFullPath) {
  TBssPlatform& p = BssWin32Platform();
  // The platform is installed before SystemVerzeichnis, which takes none as an argument; the last
  // line of the test takes it out again so that later tests do not inherit it.
  SetBssPlatform(&p);
  const std::wstring dir = SystemVerzeichnis();
  // Longer than a bare root such as C:\, which has three characters. It is an ASSERT because
  // back() needs a non-empty string and the paths below are built on this one.
  ASSERT_GT(dir.size(), 3u);
  EXPECT_EQ(dir.back(), L'\\');
  EXPECT_EQ(p.OpenLibrary(L"kernel32.dll"), 0u);  // a bare name would search
  const std::uintptr_t lib = p.OpenLibrary(dir + L"kernel32.dll");
  ASSERT_NE(lib, 0u);
  EXPECT_NE(p.EntryPoint(lib, "GetTickCount"), nullptr);
  EXPECT_EQ(p.EntryPoint(lib, "GibtEsNicht"), nullptr);
  p.CloseLibrary(lib);
  // A full path to a file that is not there gives 0 as well, so 0 is the one failure value to test
  // for.
  EXPECT_EQ(p.OpenLibrary(dir + L"gibt-es-nicht.cpl"), 0u);
  TRect r;
  EXPECT_FALSE(p.WindowRect(0, r));
  // 0 is the null handle; 7 is not null but names no window, so a mere null check in the seam
  // would not pass here.
  EXPECT_FALSE(p.WindowRect(7, r));
  EXPECT_FALSE(p.WindowExists(0));
  EXPECT_FALSE(p.WindowExists(7));
  EXPECT_TRUE(p.WindowExists(reinterpret_cast<THandle>(GetDesktopWindow())));
  EXPECT_TRUE(p.IsDesktop(reinterpret_cast<THandle>(GetDesktopWindow())));
  // GetShellWindow returns null when no shell is running, and the check is then left out.
  if (HWND shell = GetShellWindow()) {
    EXPECT_TRUE(p.IsDesktop(reinterpret_cast<THandle>(shell)));
  }
  EXPECT_FALSE(p.IsDesktop(0));
  EXPECT_FALSE(p.IsDesktop(7));
  // A window that exists without being the desktop: IsDesktop has to do more than ask whether the
  // handle is valid.
  HWND eigenes = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(eigenes, nullptr);
  EXPECT_FALSE(p.IsDesktop(reinterpret_cast<THandle>(eigenes)));
  DestroyWindow(eigenes);
  // Start values that show whether the call really wrote to the point.
  TPoint c{-77, -77};
  EXPECT_TRUE(p.CursorPosition(c));
  EXPECT_NE(c.X, -77);
  SetBssPlatform(nullptr);
}

// The inner block ends zweite while erste still holds the lock, so the second holder meets the
// first one alive.
TEST(Win32Seam, InstanceLockExcludesASecondHolderOfTheSamePath) {
  TBssInstanzSperre erste;
  EXPECT_FALSE(erste.AndereInstanz());
  {
    TBssInstanzSperre zweite;
    EXPECT_TRUE(zweite.AndereInstanz());
  }
}

// Records what the cover windows report.
struct Empfaenger : TBssCoverSink {
  // All callbacks share one list, so a single comparison checks their order and that none came
  // twice.
  std::vector<std::string> Log;
  void CoverKey(wchar_t K) override { Log.push_back(std::string("key ") + static_cast<char>(K)); }
  void CoverPointer(TPoint P) override { Log.push_back("mouse " + std::to_string(P.X) + "," + std::to_string(P.Y)); }
  void CoverClose() override { Log.push_back("close"); }
  void DisplayChanged() override { Log.push_back("display"); }
};

TEST(Win32Seam, MonitorsAndCoverWindows) {
  TBssPlatform& p = BssWin32Platform();
  const std::vector<TBssMonitor> m = p.Monitors();
  ASSERT_FALSE(m.empty());
  const auto primaer = std::count_if(m.begin(), m.end(), [](const TBssMonitor& x) { return x.Primary; });
  EXPECT_EQ(primaer, 1);
  for (const TBssMonitor& x : m) {
    if (!x.Primary) continue;
    // The primary monitor starts at 0,0 in Windows' desktop coordinates, so its right and bottom
    // edges equal its width and height.
    EXPECT_EQ(x.Rect, (TRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  }

  Empfaenger e;
  p.SetCoverSink(&e);
  // Edges, not sizes: this cover is 400 wide and 300 high. It starts left of and above the origin,
  // so client and screen coordinates differ in the checks below.
  const THandle a = p.MakeCover({-300, -200, 100, 100}, 0);
  ASSERT_NE(a, 0u);
  HWND h = reinterpret_cast<HWND>(a);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ((TRect{r.left, r.top, r.right, r.bottom}), (TRect{-300, -200, 100, 100}));
  EXPECT_TRUE(IsWindowVisible(h));
  const LONG style = GetWindowLongW(h, GWL_STYLE), ex = GetWindowLongW(h, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_CHILD));
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);  // no taskbar button
  EXPECT_NE(GetForegroundWindow(), h);  // shown without taking the focus
  // Black on the screen (its part at 50, 50 is on it), and no cursor of its own.
  HDC dc = GetDC(h);
  SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  // Client point 350,250 is screen point 50,50 (-300+350, -200+250). GetPixel yields CLR_INVALID
  // for a point that is clipped away, so one off the screen would not do.
  EXPECT_EQ(GetPixel(dc, 350, 250), RGB(0, 0, 0));
  ReleaseDC(h, dc);
  EXPECT_EQ(GetClassLongPtrW(h, GCLP_HCURSOR), 0);

  // SendMessageW returns only when the window procedure has handled the message, so the log is
  // filled without a message loop.
  SendMessageW(h, WM_CHAR, L'q', 0);
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 7));
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(h));  // a cover goes only when the saver says so
  // Nor is it hidden, moved or lowered from outside.
  ShowWindow(h, SW_HIDE);
  // With no flags this asks for a new place, a new size and the loss of topmost all at once; the
  // checks below look at each.
  SetWindowPos(h, HWND_NOTOPMOST, 5, 5, 20, 20, 0);
  ShowWindow(h, SW_MINIMIZE);
  SendMessageW(h, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(IsIconic(h));
  GetWindowRect(h, &r);
  EXPECT_EQ((TRect{r.left, r.top, r.right, r.bottom}), (TRect{-300, -200, 100, 100}));
  EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // FindWindowW does not find message-only windows, and those get no broadcast such as
  // WM_DISPLAYCHANGE either.
  HWND wache = FindWindowW(L"TessarenDisplayWatch", nullptr);
  ASSERT_NE(wache, nullptr);
  EXPECT_FALSE(IsWindowVisible(wache));
  SendMessageW(wache, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  // The client point 5,7 arrives as screen point -295,-193 (-300+5, -200+7). The attempts to hide
  // and move the cover have added no entry.
  EXPECT_EQ(e.Log, (std::vector<std::string>{"key q", "mouse -295,-193", "close", "display"}));

  p.RemoveCover(a);
  EXPECT_FALSE(IsWindow(h));
  p.RemoveCover(a);  // gone already: nothing happens
  // The sink is a local object, so it is taken off before it goes; the watch window ends with it.
  p.SetCoverSink(nullptr);
  EXPECT_FALSE(IsWindow(wache));
}

}  // namespace
