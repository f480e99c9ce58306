// The framework's Win32 realisation, for real under Wine: loading order, the
// message loop and its idle hook, close requests and the session end, forms
// and their windows, the timer, the registry and the library search.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/Application.h"
#include "platform/win32/FaultGuard.h"
#include "platform/win32/Graphics.h"
#include "platform/win32/Registry.h"
#include "platform/win32/SystemLibrary.h"
#include "tests/support/TestRegistryKey.h"

namespace {

std::vector<std::string>* gLog = nullptr;

struct Notiert : TComponent {
  Notiert(TComponent* O, std::string N) : TComponent(O), Name(std::move(N)) {}
  void Loaded() override {
    TComponent::Loaded();
    gLog->push_back("Loaded " + Name);
  }
  std::string Name;
};

// A windowed control that counts the first shows of its form, as the display
// control sets itself up on it.
struct TErsteAnzeige : TWinControl {
  using TWinControl::TWinControl;
  void FormShown(bool First) override { Inits += First ? 1 : 0; }
  int Inits = 0;
};

// A form whose design data are a few components, like the program's.
struct TestForm1 : TForm {
  explicit TestForm1(TComponent* O) : TForm(O) {
    SetBounds(192, 108, 100, 100);
    SetBorderStyle(bsDialog);
    SetClientSize(305, 121);
    SetCaption(L"Prüfung");
    new Notiert(this, "A");
    Draw = new TErsteAnzeige(this);
    Draw->SetParent(this);
    Draw->SetAlign(alClient);
    new Notiert(this, "B");
    OnCreate = TNotifyEvent(this, &TestForm1::FormCreate);
    OnShow = TNotifyEvent(this, &TestForm1::FormShow);
    SetVisible(true);  // recorded while creating, shown after
  }
  void FormCreate(TObject*) {
    gLog->push_back(std::string("FormCreate visible=") + (HandleAllocated() && IsWindowVisible(WindowHandle()) ? "1" : "0"));
  }
  void FormShow(TObject*) {
    AppVisibleAtShow = IsWindowVisible(Application->Handle()) != FALSE;
    gLog->push_back("FormShow");
    ShowWindow(Application->Handle(), SW_HIDE);
  }
  TErsteAnzeige* Draw;
  bool AppVisibleAtShow = false;
};

void CALLBACK EndeTimer(HWND, UINT, UINT_PTR Id, DWORD) {
  KillTimer(nullptr, Id);
  if (Application != nullptr) Application->Terminate();
}

struct Win32Fixture : ::testing::Test {
  std::vector<std::string> Log;
  TApplication* App = nullptr;
  UINT_PTR Ende = 0;
  void SetUp() override {
    gLog = &Log;
    App = new TApplication();
    App->SetTitle(L"Prüfung");
  }
  void TearDown() override {
    if (Ende != 0) KillTimer(nullptr, Ende);
    delete App;
    gLog = nullptr;
    // Nothing of this test (a quit request, a tick) may reach the next one.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Ends the loop after Ms milliseconds, whatever else happens.
  void EndeNach(UINT Ms) { Ende = SetTimer(nullptr, 0, Ms, EndeTimer); }
};

TEST_F(Win32Fixture, CreateFormLoadsInOrderThenCreatesThenShows) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  EXPECT_EQ(App->MainForm(), f);
  EXPECT_EQ(Log, (std::vector<std::string>{"Loaded A", "Loaded B", "FormCreate visible=0", "FormShow"}));
  EXPECT_TRUE(f->AppVisibleAtShow);  // shown for the form's show, then hidden by FormShow
  EXPECT_FALSE(IsWindowVisible(App->Handle()));
  HWND h = f->WindowHandle();
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  EXPECT_EQ(wr.left, 192);
  EXPECT_EQ(wr.top, 108);
  EXPECT_EQ(cr.right, 305);
  EXPECT_EQ(cr.bottom, 121);
  EXPECT_EQ(GetWindow(h, GW_OWNER), App->Handle());
  // The display control fills the client area and initialised once.
  EXPECT_EQ(f->Draw->Inits, 1);
  EXPECT_EQ(f->Draw->Width(), 305);
  EXPECT_EQ(f->Draw->Height(), 121);
  f->Hide();
  f->Show();
  EXPECT_EQ(f->Draw->Inits, 1);
  wchar_t title[64] = {};
  GetWindowTextW(h, title, 64);
  EXPECT_EQ(std::wstring(title), L"Prüfung");
}

TEST_F(Win32Fixture, CloseOfTheMainFormEndsTheLoop) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  PostMessageW(f->WindowHandle(), WM_CLOSE, 0, 0);
  EndeNach(10000);
  const DWORD t0 = GetTickCount();
  App->Run();
  EXPECT_LT(GetTickCount() - t0, 5000u);
  EXPECT_TRUE(App->Terminated());
}

struct CloseZaehler {
  int Rufe = 0;
  bool Erlauben = false;
  void Query(TObject*, bool& CanClose) {
    ++Rufe;
    CanClose = Erlauben;
  }
};

TEST_F(Win32Fixture, EveryCloseRequestAsksTheCloseQuery) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  CloseZaehler z;
  f->OnCloseQuery = TCloseQueryEvent(&z, &CloseZaehler::Query);
  // From another process these arrive as posted messages: to the form, to
  // the application's window, and the system's close command.
  PostMessageW(f->WindowHandle(), WM_CLOSE, 0, 0);
  PostMessageW(App->Handle(), WM_CLOSE, 0, 0);
  PostMessageW(f->WindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  App->ProcessMessages();
  EXPECT_EQ(z.Rufe, 3);
  EXPECT_FALSE(App->Terminated());
  EXPECT_TRUE(IsWindowVisible(f->WindowHandle()));
  z.Erlauben = true;
  PostMessageW(App->Handle(), WM_CLOSE, 0, 0);
  App->ProcessMessages();
  EXPECT_EQ(z.Rufe, 4);
  EXPECT_TRUE(App->Terminated());
}

// Records the characters that reach a form's key-press event.
struct TastenZeuge {
  std::wstring Gesehen;
  void Press(TObject*, wchar_t& Key) { Gesehen += Key; }
};

TEST_F(Win32Fixture, KeyPreviewLetsTheFormSeeItsControlsCharactersFirst) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  TastenZeuge z;
  f->OnKeyPress = TKeyPressEvent(&z, &TastenZeuge::Press);
  const HWND form = f->WindowHandle();
  ASSERT_TRUE(f->Draw->HandleAllocated());
  const HWND control = f->Draw->Handle();
  // The form's own characters always reach it; a control's only with
  // KeyPreview.
  SendMessageW(form, WM_CHAR, L'a', 0);
  SendMessageW(control, WM_CHAR, L'b', 0);
  EXPECT_EQ(z.Gesehen, L"a");
  f->SetKeyPreview(true);
  SendMessageW(control, WM_CHAR, L'c', 0);
  SendMessageW(form, WM_CHAR, L'd', 0);
  EXPECT_EQ(z.Gesehen, L"acd");
  f->SetKeyPreview(false);
  SendMessageW(control, WM_CHAR, L'e', 0);
  EXPECT_EQ(z.Gesehen, L"acd");
}

TEST_F(Win32Fixture, SessionEndAsksNoCloseQueryAndLeavesTheEndToTheSystem) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  CloseZaehler z;
  f->OnCloseQuery = TCloseQueryEvent(&z, &CloseZaehler::Query);
  for (HWND h : {f->WindowHandle(), App->Handle()}) {
    EXPECT_EQ(SendMessageW(h, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // Refused by another program, or ended: the system ends the process
    // after the answer; a sender from outside ends nothing.
    SendMessageW(h, WM_ENDSESSION, FALSE, 0);
    SendMessageW(h, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    PostMessageW(h, WM_ENDSESSION, TRUE, 0);
  }
  App->ProcessMessages();
  EXPECT_FALSE(App->Terminated());
  EXPECT_TRUE(IsWindowVisible(f->WindowHandle()));
  EXPECT_EQ(z.Rufe, 0);
}

TEST_F(Win32Fixture, OnlyTheApplicationsOwnEndRequestEndsTheLoop) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  // Another process can post a quit message to the thread or to a window.
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  PostMessageW(f->WindowHandle(), WM_QUIT, 0, 0);
  PostMessageW(App->Handle(), WM_QUIT, 1, 0);
  App->ProcessMessages();
  EXPECT_FALSE(App->Terminated());
  EXPECT_TRUE(IsWindowVisible(f->WindowHandle()));
  // The loop goes on with its work after them.
  CloseZaehler z;
  f->OnCloseQuery = TCloseQueryEvent(&z, &CloseZaehler::Query);
  PostMessageW(f->WindowHandle(), WM_CLOSE, 0, 0);
  App->ProcessMessages();
  EXPECT_EQ(z.Rufe, 1);
  App->Terminate();
  EndeNach(10000);
  const DWORD t0 = GetTickCount();
  App->Run();
  EXPECT_LT(GetTickCount() - t0, 5000u);
  EXPECT_TRUE(App->Terminated());
}

TEST_F(Win32Fixture, DestroyNoticesOfWindowsThatExistChangeNothing) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  CloseZaehler z;
  f->OnCloseQuery = TCloseQueryEvent(&z, &CloseZaehler::Query);
  HWND form = f->WindowHandle(), draw = f->Draw->Handle();
  ASSERT_NE(draw, nullptr);
  for (HWND h : {form, draw, App->Handle()})
    for (UINT m : {WM_DESTROY, WM_NCDESTROY}) {
      PostMessageW(h, m, 0, 0);
      SendMessageW(h, m, 0, 0);
    }
  App->ProcessMessages();
  EXPECT_FALSE(App->Terminated());
  EXPECT_TRUE(f->HandleAllocated());
  EXPECT_EQ(f->WindowHandle(), form);
  EXPECT_EQ(f->Draw->Handle(), draw);
  // Still bound: a close request to the form, and one to its control, asks
  // the close query instead of reaching the default procedure, which would
  // destroy the window.
  SendMessageW(form, WM_CLOSE, 0, 0);
  SendMessageW(draw, WM_CLOSE, 0, 0);
  SendMessageW(draw, WM_SYSCOMMAND, SC_CLOSE, 0);
  App->ProcessMessages();
  EXPECT_EQ(z.Rufe, 3);
  EXPECT_TRUE(IsWindow(form));
  EXPECT_TRUE(IsWindow(draw));
  EXPECT_TRUE(IsWindowVisible(form));
}

TEST_F(Win32Fixture, WithoutShowMainFormTheLoopEndsWithoutAWindow) {
  TForm* f = nullptr;
  // As the form's loading decides: the end request before the loop.
  App->SetShowMainForm(false);
  App->Terminate();
  App->CreateForm(f);
  EndeNach(10000);
  App->Run();
  EXPECT_TRUE(App->Terminated());
  EXPECT_FALSE(f->Shown());
}

struct IdleZaehler {
  int Rufe = 0;
  bool Fertig = true;
  void Idle(TObject*, bool& Done) {
    ++Rufe;
    Done = Fertig;
  }
};

TEST_F(Win32Fixture, IdleHookRunsUntilDoneThenTheLoopWaits) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  IdleZaehler z;
  App->OnIdle = TIdleEvent(&z, &IdleZaehler::Idle);
  z.Fertig = false;  // keep calling: a frame timer would be running
  EndeNach(200);
  App->Run();
  EXPECT_GT(z.Rufe, 50);
}

TEST_F(Win32Fixture, IdleHookDoneWaitsForMessages) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  IdleZaehler z;
  App->OnIdle = TIdleEvent(&z, &IdleZaehler::Idle);
  z.Fertig = true;
  EndeNach(300);
  App->Run();
  EXPECT_LT(z.Rufe, 40);  // once per burst of messages, not spinning
}

// An idle handler that is done but asks to be woken: without any message the
// loop's wait ends after the shortest time asked and the handler runs again;
// a message already waiting in the queue ends the wait at once.
struct WeckZaehler {
  std::vector<std::uint32_t> Zeiten;  // asked in each pass
  bool Nachricht = false;             // post a message before waiting
  int Rufe = 0;
  bool Beendet = false;
  void Idle(TObject*, bool& Done) {
    Done = true;
    if (++Rufe == 3) {
      Beendet = true;
      Application->Terminate();
      return;
    }
    for (std::uint32_t t : Zeiten) Application->IdleWakeWithin(t);
    if (Nachricht) PostMessageW(Application->Handle(), WM_NULL, 0, 0);
  }
};

TEST_F(Win32Fixture, IdleWakeWithinEndsTheWaitByTimeOrByAWaitingMessage) {
  struct TCase {
    const char* Name;
    std::vector<std::uint32_t> Zeiten;
    bool Nachricht;
  };
  const TCase cases[] = {
      {"time alone", {20}, false},
      {"the shortest of several", {600000, 20, 300000}, false},
      {"a waiting message before a long time", {600000}, true},
  };
  for (const TCase& c : cases) {
    delete App;
    App = new TApplication();
    WeckZaehler z;
    z.Zeiten = c.Zeiten;
    z.Nachricht = c.Nachricht;
    App->OnIdle = TIdleEvent(&z, &WeckZaehler::Idle);
    // Nothing else wakes the loop before this end, which fails the case.
    EndeNach(10000);
    App->Run();
    KillTimer(nullptr, Ende);
    Ende = 0;
    EXPECT_TRUE(z.Beendet) << c.Name;
    EXPECT_EQ(z.Rufe, 3) << c.Name;
  }
}

struct TickZaehler {
  int Ticks = 0;
  TTimer* T = nullptr;
  void Tick(TObject* S) {
    EXPECT_EQ(S, T);
    if (++Ticks == 3) Application->Terminate();
  }
};

TEST_F(Win32Fixture, TimerTicksFromTheMessageLoop) {
  TestForm1* f = nullptr;
  App->CreateForm(f);
  TickZaehler z;
  z.T = new TTimer(f);
  z.T->SetInterval(20);
  z.T->SetOnTimer(TNotifyEvent(&z, &TickZaehler::Tick));
  EndeNach(10000);
  App->Run();
  EXPECT_EQ(z.Ticks, 3);
  z.T->SetEnabled(false);
  EXPECT_FALSE(z.T->Running());
}

TEST_F(Win32Fixture, SaverFormCoversTheMonitorWithoutBorder) {
  auto* f = new TForm(App);
  f->SetClientSize(305, 121);
  f->SetFormStyle(fsStayOnTop);
  f->SetWindowState(wsMaximized);
  f->SetBorderStyle(bsNone);
  f->AfterConstruction();
  f->Show();
  RECT r;
  GetWindowRect(f->WindowHandle(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  const LONG style = GetWindowLongW(f->WindowHandle(), GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_NE(GetWindowLongW(f->WindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST_F(Win32Fixture, FormBecomesAChildOfAForeignWindow) {
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 300, 200, 152, 112, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  auto* f = new TForm(App);
  f->SetBounds(0, 0, 152, 112);
  f->SetBorderStyle(bsNone);
  f->SetParentWindow(reinterpret_cast<THandle>(host));
  f->AfterConstruction();
  f->Show();
  EXPECT_EQ(GetParent(f->WindowHandle()), host);
  RECT r;
  GetWindowRect(f->WindowHandle(), &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.right - r.left, 152);
  // The host going away takes the form's window with it; the form sees
  // that its window is gone and lets go of it.
  DestroyWindow(host);
  App->ProcessMessages();
  EXPECT_FALSE(f->HandleAllocated());
}

// A graphic control that fills its box with its colour.
struct TFlaeche : TGraphicControl {
  using TGraphicControl::TGraphicControl;
  void Paint(HDC DC) override {
    RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
    HBRUSH b = CreateSolidBrush(ColorToRGB(FColor));
    FillRect(DC, &r, b);
    DeleteObject(b);
  }
};

TEST_F(Win32Fixture, FormPrintsItselfAsTheScreenShowsIt) {
  // Colours as 0xBBGGRR; a pixel of the 32-bit bitmap is 0xRRGGBB.
  constexpr TColor blau = 0xFF0000, gruen = 0x00FF00, rot = 0x0000FF, gelb = 0x00FFFF;
  constexpr std::uint32_t pBlau = 0x0000FF, pGruen = 0x00FF00, pGelb = 0xFFFF00, pLeer = 0xFF00FF;
  for (const bool rahmen : {false, true}) {
    SCOPED_TRACE(rahmen ? "whole window of a dialog" : "client area of a borderless form");
    auto* f = new TForm(App);
    f->SetBounds(50, 60, 120, 80);
    f->SetBorderStyle(rahmen ? bsDialog : bsNone);
    f->SetClientSize(120, 80);
    f->SetColor(blau);
    auto* sichtbar = new TWinControl(f);
    sichtbar->SetParent(f);
    sichtbar->SetBounds(10, 20, 30, 40);
    sichtbar->SetColor(gruen);
    auto* versteckt = new TWinControl(f);
    versteckt->SetParent(f);
    versteckt->SetBounds(50, 20, 10, 10);
    versteckt->SetColor(rot);
    versteckt->SetVisible(false);
    auto* flaeche = new TFlaeche(f);
    flaeche->SetParent(f);
    flaeche->SetBounds(70, 5, 10, 10);
    flaeche->SetColor(gelb);
    f->AfterConstruction();
    f->Show();
    HWND h = f->WindowHandle();
    RECT wr;
    GetWindowRect(h, &wr);
    POINT client{0, 0};
    ClientToScreen(h, &client);
    // Where the client area stands in the picture.
    const int ox = rahmen ? client.x - wr.left : 0, oy = rahmen ? client.y - wr.top : 0;
    const int w = wr.right - wr.left, hgt = wr.bottom - wr.top;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -hgt;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    auto* px = static_cast<std::uint32_t*>(bits);
    std::fill(px, px + w * hgt, pLeer);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ alt = SelectObject(dc, bm);
    EXPECT_TRUE(PrintWindow(h, dc, rahmen ? 0 : PW_CLIENTONLY));
    GdiFlush();
    auto at = [&](int x, int y) { return px[(oy + y) * w + ox + x] & 0xFFFFFF; };
    EXPECT_EQ(at(1, 1), pBlau);
    EXPECT_EQ(at(10, 20), pGruen);  // the windowed control at its place
    EXPECT_EQ(at(39, 59), pGruen);
    EXPECT_EQ(at(9, 20), pBlau);
    EXPECT_EQ(at(40, 59), pBlau);
    EXPECT_EQ(at(55, 25), pBlau);  // a hidden one is not printed
    EXPECT_EQ(at(75, 10), pGelb);  // the form's own drawing
    EXPECT_EQ(at(119, 79), pBlau);  // the client area's far corner
    SelectObject(dc, alt);
    DeleteDC(dc);
    DeleteObject(bm);
    delete f;
  }
}

// A shown form set up as the saver run sets up its own: pinned, borderless,
// maximised and topmost, with one windowed control over its whole area.
TForm* PinnedSaverForm(TApplication* App, TErsteAnzeige*& Draw) {
  auto* f = new TForm(App);
  f->SetClientSize(305, 121);
  f->SetFormStyle(fsStayOnTop);
  f->SetWindowState(wsMaximized);
  f->SetBorderStyle(bsNone);
  f->SetPinned(true);
  Draw = new TErsteAnzeige(f);
  Draw->SetParent(f);
  Draw->SetAlign(alClient);
  f->AfterConstruction();
  f->Show();
  return f;
}

TEST_F(Win32Fixture, PinnedFormStaysShownInPlaceAndTopmost) {
  TErsteAnzeige* draw = nullptr;
  TForm* f = PinnedSaverForm(App, draw);
  HWND h = f->WindowHandle();
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  auto inPlace = [&](const char* What) {
    App->ProcessMessages();
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_TRUE(IsWindowVisible(h)) << What;
    EXPECT_FALSE(IsIconic(h)) << What;
    EXPECT_EQ(r.left, 0) << What;
    EXPECT_EQ(r.top, 0) << What;
    EXPECT_EQ(r.right, sw) << What;
    EXPECT_EQ(r.bottom, sh) << What;
    EXPECT_NE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << What;
    EXPECT_TRUE(IsWindowVisible(draw->Handle())) << What;
    RECT d;
    GetWindowRect(draw->Handle(), &d);
    EXPECT_EQ(d.right - d.left, sw) << What;
  };
  inPlace("shown");
  ShowWindow(h, SW_HIDE);
  inPlace("SW_HIDE");
  ShowWindow(h, SW_MINIMIZE);
  inPlace("SW_MINIMIZE");
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  inPlace("SWP_HIDEWINDOW");
  SetWindowPos(h, nullptr, 100, 50, 300, 200, SWP_NOZORDER);
  inPlace("moved");
  SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  inPlace("HWND_NOTOPMOST");
  SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  inPlace("HWND_BOTTOM");
  SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  inPlace("SC_MINIMIZE, SC_RESTORE");
  SendMessageW(h, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
  inPlace("WM_SHOWWINDOW");
  ShowWindow(draw->Handle(), SW_HIDE);
  SetWindowPos(draw->Handle(), nullptr, 10, 10, 20, 20, SWP_NOZORDER);
  ShowWindow(draw->Handle(), SW_MINIMIZE);
  inPlace("the control hidden, moved and minimised");
  EXPECT_FALSE(IsIconic(draw->Handle()));
  // Unpinned, the form's own hide goes through as always.
  f->SetPinned(false);
  f->Hide();
  App->ProcessMessages();
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(Win32Fixture, PinnedFormComesBackFromAForeignParentRefusesStylesAndIsMadeAnewWhenDestroyed) {
  TErsteAnzeige* draw = nullptr;
  TForm* f = PinnedSaverForm(App, draw);
  HWND h = f->WindowHandle();
  HWND fremd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(fremd, nullptr);
  // Moved into another window, the form is back on the desktop when the
  // move returns; so is its control in the form.
  SetParent(h, fremd);
  EXPECT_EQ(GetAncestor(h, GA_PARENT), GetDesktopWindow());
  SetParent(draw->Handle(), fremd);
  EXPECT_EQ(GetAncestor(draw->Handle(), GA_PARENT), h);
  DestroyWindow(fremd);
  App->ProcessMessages();
  ASSERT_TRUE(IsWindow(h));
  // Styles set from outside are kept away; so is a disable from this thread
  // (a modal dialog's) left alone.
  SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | WS_CHILD | WS_DISABLED);
  SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetWindowLongW(draw->Handle(), GWL_STYLE, GetWindowLongW(draw->Handle(), GWL_STYLE) & ~WS_VISIBLE);
  App->ProcessMessages();
  EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & (WS_CHILD | WS_DISABLED), 0);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_TRUE(IsWindowVisible(draw->Handle()));
  EnableWindow(h, FALSE);
  App->ProcessMessages();
  EXPECT_FALSE(IsWindowEnabled(h));
  EnableWindow(h, TRUE);
  // Destroyed from outside, the pinned form makes its window anew and covers
  // the screen again, with its control; the loop goes on.
  DestroyWindow(h);
  App->ProcessMessages();
  ASSERT_TRUE(f->HandleAllocated());
  HWND neu = f->WindowHandle();
  EXPECT_NE(neu, h);
  EXPECT_TRUE(IsWindowVisible(neu));
  RECT r;
  GetWindowRect(neu, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_NE(GetWindowLongW(neu, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_TRUE(draw->HandleAllocated());
  EXPECT_EQ(GetAncestor(draw->Handle(), GA_PARENT), neu);
  EXPECT_FALSE(App->Terminated());
  // Unpinned, a destroyed main form's window ends the loop as before.
  f->SetPinned(false);
}

TEST_F(Win32Fixture, PinnedMainFormKeepsTheApplicationWindowHiddenAndWithoutMenu) {
  TForm* f = nullptr;
  App->CreateForm(f);
  f->SetBorderStyle(bsNone);
  f->SetPinned(true);
  f->Show();
  App->HideAppWindow();
  HWND a = App->Handle();
  ASSERT_FALSE(IsWindowVisible(a));
  ShowWindow(a, SW_SHOWNORMAL);
  SendMessageW(a, WM_SYSCOMMAND, SC_RESTORE, 0);
  SendMessageW(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  SetWindowLongW(a, GWL_STYLE, GetWindowLongW(a, GWL_STYLE) | WS_VISIBLE);
  App->ProcessMessages();
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_FALSE(IsIconic(a));
  f->SetPinned(false);
}

// Routines for the fault guard: one that returns, one with an access
// violation, one that raises an exception nothing handles.
void Returns(void* A) { *static_cast<int*>(A) = 7; }
void Violates(void* A) {
  // A page that may not be touched (low addresses may be mapped on demand
  // under Wine, for old programs).
  auto* nowhere = static_cast<volatile int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  *static_cast<volatile int*>(A) = 1;
  *nowhere = 2;
  *static_cast<volatile int*>(A) = 3;
}
void Raises(void* A) {
  *static_cast<volatile int*>(A) = 1;
  RaiseException(0xE0051234u, 0, 0, nullptr);
  *static_cast<volatile int*>(A) = 3;
}

TEST(FaultGuard, AFaultEndsTheCallAndTheProgramGoesOn) {
  struct Fall {
    void (*Routine)(void*);
    bool Returned;
    int Value;
  };
  for (const Fall& c : {Fall{Returns, true, 7}, Fall{Violates, false, 1}, Fall{Raises, false, 1}, Fall{Violates, false, 1}}) {
    int v = 0;
    EXPECT_EQ(CallSurvivingFaults(c.Routine, &v), c.Returned);
    EXPECT_EQ(v, c.Value);
  }
  // The program's own exceptions work as before after the faults.
  bool caught = false;
  try {
    throw std::runtime_error("nach dem Fehler");
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

// ---- registry and the seam's Win32 side ---------------------------------------

TEST_F(TestRegistryKey, TRegistryReadsAndRejectsKinds) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKey(L"Software\\TessarenMissing", false));
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_TRUE(reg.ValueExists(L"Zahl"));
  EXPECT_FALSE(reg.ValueExists(L"Fehlt"));
  EXPECT_EQ(reg.ReadInteger(L"Zahl"), 1);
  EXPECT_EQ(reg.ReadString(L"Text"), L"1");
  EXPECT_THROW(reg.ReadInteger(L"Text"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(L"Binaer"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(L"Fehlt"), ERegistryException);
}

TEST(SystemLibrary, NoLibraryBesideTheProgramOnceTheSearchIsRestricted) {
  // tessaren_neighbour.dll is built beside this test program, where the
  // default search looks first.
  HMODULE before = LoadLibraryW(L"tessaren_neighbour.dll");
  ASSERT_NE(before, nullptr) << "the test library beside the program is not found at all";
  FreeLibrary(before);
  ASSERT_TRUE(RestrictLibrarySearchToSystemDirectory());
  HMODULE after = LoadLibraryW(L"tessaren_neighbour.dll");
  EXPECT_EQ(after, nullptr);
  if (after != nullptr) FreeLibrary(after);
  // System libraries still load by name.
  HMODULE sys = LoadLibraryW(L"version.dll");
  EXPECT_NE(sys, nullptr);
  if (sys != nullptr) FreeLibrary(sys);
  EXPECT_NE(SystemLibraryPath(L"ddraw.dll").find(L"\\ddraw.dll"), std::wstring::npos);
  // Back to the default search for the other tests of this process.
  using TSet = BOOL(WINAPI*)(DWORD);
  auto set = reinterpret_cast<TSet>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  ASSERT_NE(set, nullptr);
  set(0x00001000);  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
}

}  // namespace
