// The display pack over real DirectDraw under Wine: the display control's
// set-up on first show, its back surface, restore and presentation, the image
// list following its notices, the frame timer's idle ticks, and the bitmap.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/win32/DXClass.h"
#include "display/win32/DXDraws.h"
#include "display/win32/DXImageList.h"
#include "platform/win32/Application.h"

namespace {

// A packed 24-bit bitmap, bottom row first: black with one coloured pixel.
std::vector<std::uint8_t> PackedBitmap(int w, int h, int px, int py, std::uint32_t rgb) {
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> d(40 + static_cast<size_t>(stride) * h, 0);
  auto put32 = [&d](size_t at, std::uint32_t v) { std::memcpy(&d[at], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(w));
  put32(8, static_cast<std::uint32_t>(h));
  d[12] = 1;
  d[14] = 24;
  std::uint8_t* p = &d[40 + static_cast<size_t>(stride) * (h - 1 - py) + px * 3];
  p[0] = rgb & 0xFF;
  p[1] = (rgb >> 8) & 0xFF;
  p[2] = (rgb >> 16) & 0xFF;
  return d;
}

struct TTestForm : TForm {
  explicit TTestForm(TComponent* O) : TForm(O) {
    SetBorderStyle(bsNone);
    SetBounds(40, 30, 320, 200);
    Draw = new TDXDraw(this);
    Draw->SetParent(this);
    Draw->SetAlign(alClient);
    Draw->OnInitialize = TNotifyEvent(this, &TTestForm::DrawInit);
    Images = new TDXImageList(this);
    Images->SetDXDraw(Draw);
    Logo = &Images->Items().Add();
    Logo->Name = L"logo";
    TDIB dib;
    const auto data = PackedBitmap(60, 17, 5, 3, 0x00FF8040);
    EXPECT_TRUE(dib.LoadFromPackedDIB(data.data(), data.size()));
    Images->SetPicture(*Logo, dib);
  }
  void DrawInit(TObject*) {
    ++Inits;
    // The items are ready before the control reports its set-up.
    ItemReadyAtInit = Logo->Initialized();
  }
  TDXDraw* Draw;
  TDXImageList* Images;
  TPictureCollectionItem* Logo;
  int Inits = 0;
  bool ItemReadyAtInit = false;
};

struct DisplayPack : ::testing::Test {
  TApplication* App = nullptr;
  TTestForm* Form = nullptr;
  void SetUp() override {
    App = new TApplication();
    Form = new TTestForm(App);
    Form->AfterConstruction();
  }
  void TearDown() override {
    delete App;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void ShowForm() {
    Form->Show();
    App->ProcessMessages();
  }
};

TEST_F(DisplayPack, NotReadyBeforeTheFirstShow) {
  EXPECT_FALSE(Form->Draw->Initialized());
  EXPECT_FALSE(Form->Draw->CanDraw());
  EXPECT_EQ(Form->Draw->Surface()->Width(), 0);
  Form->Draw->Flip();  // nothing to present, nothing happens
  EXPECT_FALSE(Form->Logo->Initialized());
}

TEST_F(DisplayPack, FirstShowSetsUpOnceAndMakesTheItemSurfaces) {
  ShowForm();
  Form->Hide();
  Form->Show();
  App->ProcessMessages();
  EXPECT_EQ(Form->Inits, 1);
  EXPECT_TRUE(Form->ItemReadyAtInit);
  ASSERT_TRUE(Form->Draw->CanDraw());
  EXPECT_EQ(Form->Draw->Surface()->Width(), 320);
  EXPECT_EQ(Form->Draw->Surface()->Height(), 200);
  ASSERT_EQ(Form->Logo->PatternCount(), 1);
  EXPECT_EQ(Form->Logo->Pattern(0).Rect, (TRect{0, 0, 60, 17}));
  TDirectDrawSurface* s = Form->Logo->Pattern(0).Surface;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Width(), 60);
  // The surface is in the display's format with black as its key.
  TSurfaceDesc d;
  ASSERT_TRUE(s->ISurface()->Lock(d));
  s->ISurface()->Unlock(d.Bits);
  EXPECT_EQ(d.BitCount, Form->Draw->DisplayBitCount());
  EXPECT_EQ(d.ColorKeyLow, 0u);
  EXPECT_EQ(s->GetPixel(0, 0), 0u);
  EXPECT_NE(s->GetPixel(5, 3), 0u);
}

TEST_F(DisplayPack, RestoreMakesTheItemSurfacesAnew) {
  ShowForm();
  ASSERT_EQ(Form->Logo->SurfaceCount(), 1);
  // Spoil the surface's copy of the picture: a new surface has it again.
  Form->Logo->Surface(0).SetPixel(5, 3, 0);
  ASSERT_EQ(Form->Logo->Surface(0).GetPixel(5, 3), 0u);
  int restores = 0;
  struct TCounter : TObject {
    int* N;
    void Restored(TObject*) { ++*N; }
  } counter;
  counter.N = &restores;
  Form->Draw->OnRestoreSurface = TNotifyEvent(&counter, &TCounter::Restored);
  Form->Draw->Restore();
  EXPECT_EQ(restores, 1);
  ASSERT_EQ(Form->Logo->SurfaceCount(), 1);
  EXPECT_NE(Form->Logo->Surface(0).GetPixel(5, 3), 0u);
  EXPECT_EQ(Form->Logo->Pattern(0).Rect, (TRect{0, 0, 60, 17}));
  EXPECT_TRUE(Form->Draw->CanDraw());
}

TEST_F(DisplayPack, BackSurfaceFollowsTheControlSize) {
  ShowForm();
  Form->SetBounds(40, 30, 400, 300);
  App->ProcessMessages();
  EXPECT_EQ(Form->Draw->Surface()->Width(), 400);
  EXPECT_EQ(Form->Draw->Surface()->Height(), 300);
  EXPECT_TRUE(Form->Draw->CanDraw());
}

TEST_F(DisplayPack, FlipPresentsTheBackSurfaceInTheControlsArea) {
  ShowForm();
  ASSERT_TRUE(Form->Draw->CanDraw());
  TDirectDrawSurface* back = Form->Draw->Surface();
  back->Fill(back->ColorMatch(0x000000FF));  // red, as a colour value
  Form->Logo->DrawBlended(back, TRect{100, 50, 160, 67}, 0, 255);
  Form->Draw->Flip();
  HDC dc = GetDC(Form->Draw->Handle());
  const COLORREF corner = GetPixel(dc, 2, 2);
  const COLORREF texel = GetPixel(dc, 105, 53);
  ReleaseDC(Form->Draw->Handle(), dc);
  EXPECT_EQ(corner, RGB(255, 0, 0));
  EXPECT_EQ(texel, RGB(0xFF, 0x80, 0x40));
}

// What the control's area shows at a point of its client area.
COLORREF Shown(TDXDraw* Draw, int X, int Y) {
  HDC dc = GetDC(Draw->Handle());
  const COLORREF c = GetPixel(dc, X, Y);
  ReleaseDC(Draw->Handle(), dc);
  return c;
}

// Under Wine the frames go to the window's device context; the primary
// surface's path, which Windows takes, shows a window's frames under Wine's
// GDI renderer only.
bool PrimaryPathShowsHere() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return true;
  wchar_t value[16] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Direct3D", L"renderer", RRF_RT_REG_SZ, nullptr, value,
                      &size) == ERROR_SUCCESS &&
         _wcsicmp(value, L"gdi") == 0;
}

TEST_F(DisplayPack, ThroughThePrimarySurfaceAFramePresentsAsWell) {
  if (!PrimaryPathShowsHere()) GTEST_SKIP() << "the primary surface shows no window's frames here";
  struct TPrimaryPath {
    TPrimaryPath() { TDirectDraw::PresentThroughPrimary = true; }
    ~TPrimaryPath() { TDirectDraw::PresentThroughPrimary = false; }
  } primary;
  ShowForm();
  ASSERT_TRUE(Form->Draw->CanDraw());
  TDirectDrawSurface* back = Form->Draw->Surface();
  back->Fill(back->ColorMatch(0x000000FF));  // red
  Form->Logo->DrawBlended(back, TRect{100, 50, 160, 67}, 0, 255);
  Form->Draw->Flip();
  EXPECT_EQ(Shown(Form->Draw, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(Shown(Form->Draw, 105, 53), RGB(0xFF, 0x80, 0x40));
}

// Paints a spot of the control's area behind the control's back.
void Spoil(TDXDraw* Draw, int X, int Y) {
  HDC dc = GetDC(Draw->Handle());
  SetPixel(dc, X, Y, RGB(0, 0, 255));
  ReleaseDC(Draw->Handle(), dc);
}

// A plain window painted by the system in one colour.
class TPlainWindow {
 public:
  TPlainWindow(DWORD Style, DWORD ExStyle, int X, int Y, int W, int H, HWND Parent, COLORREF Colour)
      : FBrush(CreateSolidBrush(Colour)), FClass(L"DisplayPackPlain" + std::to_wstring(Colour)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = FBrush;
    wc.lpszClassName = FClass.c_str();
    RegisterClassW(&wc);
    FHandle = CreateWindowExW(ExStyle, wc.lpszClassName, L"", Style | WS_VISIBLE, X, Y, W, H, Parent, nullptr,
                              wc.hInstance, nullptr);
    UpdateWindow(FHandle);
  }
  ~TPlainWindow() {
    DestroyWindow(FHandle);
    UnregisterClassW(FClass.c_str(), GetModuleHandleW(nullptr));
    DeleteObject(FBrush);
  }
  TPlainWindow(const TPlainWindow&) = delete;
  TPlainWindow& operator=(const TPlainWindow&) = delete;
  HWND Handle() const { return FHandle; }

 private:
  HBRUSH FBrush;
  std::wstring FClass;  // one a colour, since the class holds the brush
  HWND FHandle = nullptr;
};

// What a window shows at a point of its client area.
COLORREF WindowPixel(HWND Window, int X, int Y) {
  HDC dc = GetDC(Window);
  const COLORREF c = GetPixel(dc, X, Y);
  ReleaseDC(Window, dc);
  return c;
}

void Settle(TApplication* App) {
  for (int i = 0; i < 5; ++i) {
    App->ProcessMessages();
    Sleep(20);
  }
}

TEST_F(DisplayPack, AFormInsideAHostWindowPresentsOnlyInItsOwnArea) {
  // A preview: the form a child of a host window, at a place in its client
  // area; the host's other pixels stay the host's, also where the host lies
  // partly off the screen.
  const COLORREF green = RGB(0, 255, 0);
  TPlainWindow host(WS_POPUP | WS_CLIPCHILDREN, 0, 300, 250, 400, 300, nullptr, green);
  Form->SetParentWindow(reinterpret_cast<THandle>(host.Handle()));
  Form->SetBounds(30, 20, 160, 100);
  ShowForm();
  Settle(App);
  ASSERT_TRUE(Form->Draw->CanDraw());
  TDirectDrawSurface* back = Form->Draw->Surface();
  ASSERT_EQ(back->Width(), 160);
  const HWND h = host.Handle(), d = Form->Draw->Handle();
  for (const int left : {300, -100}) {
    SCOPED_TRACE(left);
    SetWindowPos(h, nullptr, left, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle(App);
    back->Fill(back->ColorMatch(0x000000FF));  // red
    Form->Draw->Flip();
    // (Pixels off the screen cannot be read.)
    EXPECT_EQ(WindowPixel(d, 75, 0), RGB(255, 0, 0));
    EXPECT_EQ(WindowPixel(d, 159, 99), RGB(255, 0, 0));
    if (left > 0) {
      EXPECT_EQ(WindowPixel(h, 29, 20), green);
    }
    EXPECT_EQ(WindowPixel(h, 110, 19), green);
    EXPECT_EQ(WindowPixel(h, 190, 60), green);
    EXPECT_EQ(WindowPixel(h, 100, 120), green);
    EXPECT_EQ(WindowPixel(h, 399, 299), green);
  }
  Form->Hide();
  Form->SetParentWindow(0);
}

TEST_F(DisplayPack, DirtyFramesClearAndPresentOnlyWhatChangedAtTheCentredPlace) {
  // A surface smaller than the control, centred in it (doCenter): 200 x 100
  // at 60, 50 of the 320 x 200 control.
  Form->Draw->SetAutoSize(false);
  Form->Draw->SetSurfaceSize(200, 100);
  ShowForm();
  ASSERT_TRUE(Form->Draw->CanDraw());
  TDXDraw* d = Form->Draw;
  TDirectDrawSurface* back = d->Surface();
  ASSERT_EQ(back->Width(), 200);
  const int ox = 60, oy = 50;
  auto frame = [&](TRect Place) {
    d->FillFrame(0);
    d->FrameDrawn(Form->Logo->DrawBlended(back, Place, 0, 255));
    d->PresentFrame();
  };
  // The first frame is whole: a spot spoilt before it is black again.
  Spoil(d, ox + 190, oy + 90);
  frame(TRect{10, 10, 70, 27});
  EXPECT_EQ(Shown(d, ox + 15, oy + 13), RGB(0xFF, 0x80, 0x40));
  EXPECT_EQ(Shown(d, ox + 190, oy + 90), RGB(0, 0, 0));
  // The logo moves: its old place is cleared on the screen, the new one drawn;
  // what lies outside both boxes is not presented again.
  Spoil(d, ox + 190, oy + 90);
  frame(TRect{100, 60, 160, 77});
  EXPECT_EQ(Shown(d, ox + 15, oy + 13), RGB(0, 0, 0));
  EXPECT_EQ(Shown(d, ox + 105, oy + 63), RGB(0xFF, 0x80, 0x40));
  EXPECT_EQ(Shown(d, ox + 190, oy + 90), RGB(0, 0, 255));
  // Nothing drawn twice in a row: the second such frame presents nothing.
  d->FillFrame(0);
  d->PresentFrame();
  EXPECT_EQ(Shown(d, ox + 105, oy + 63), RGB(0, 0, 0));
  Spoil(d, ox + 105, oy + 63);
  d->FillFrame(0);
  d->PresentFrame();
  EXPECT_EQ(Shown(d, ox + 105, oy + 63), RGB(0, 0, 255));
  // A restore makes the next frame whole again, and so does a repaint.
  d->Restore();
  frame(TRect{10, 10, 70, 27});
  EXPECT_EQ(Shown(d, ox + 105, oy + 63), RGB(0, 0, 0));
  EXPECT_EQ(Shown(d, ox + 190, oy + 90), RGB(0, 0, 0));
  Spoil(d, ox + 190, oy + 90);
  RedrawWindow(d->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(Shown(d, ox + 190, oy + 90), RGB(0, 0, 0));
  EXPECT_EQ(Shown(d, ox + 15, oy + 13), RGB(0xFF, 0x80, 0x40));
}

TEST_F(DisplayPack, FinalizeLetsTheItemsGo) {
  ShowForm();
  Form->Draw->Finalize();
  EXPECT_FALSE(Form->Draw->CanDraw());
  EXPECT_FALSE(Form->Logo->Initialized());
  EXPECT_EQ(Form->Logo->PatternCount(), 0);
}

// ---- the frame timer -----------------------------------------------------------

struct TTickLog : TObject {
  std::vector<DWORD> Times;
  std::vector<std::int32_t> Lags;
  int Idles = 0;
  TDXTimer* Timer = nullptr;
  int StopAfter = 5;
  void Tick(TObject*, std::int32_t Lag) {
    Times.push_back(GetTickCount());
    Lags.push_back(Lag);
    if (static_cast<int>(Times.size()) == StopAfter) {
      Timer->SetEnabled(false);
      Application->Terminate();
    }
  }
  // Counts the idle passes in front of the timer's own.
  void Idle(TObject*, bool& Done) {
    ++Idles;
    Timer->Idle(Done);
  }
};

// A frame timer of App that ticks into Log.
TDXTimer* LoggedTimer(TApplication& App, TTickLog& Log, bool ActiveOnly, std::uint32_t Interval) {
  auto* timer = new TDXTimer(&App);
  Log.Timer = timer;
  timer->SetActiveOnly(ActiveOnly);
  timer->SetInterval(Interval);
  timer->OnTimer = TDXTimerEvent(&Log, &TTickLog::Tick);
  return timer;
}

TEST(DXTimer, TicksFromIdleProcessingAtTheIntervalWithoutSpinning) {
  TApplication app;
  TTickLog log;
  TDXTimer* timer = LoggedTimer(app, log, false, 60);
  timer->SetEnabled(true);
  app.OnIdle = TIdleEvent(&log, &TTickLog::Idle);
  const DWORD start = GetTickCount();
  app.Run();
  ASSERT_EQ(log.Times.size(), 5u);
  EXPECT_GE(log.Times.back() - start, 4u * 60u);
  for (size_t i = 1; i < log.Times.size(); ++i) EXPECT_GE(log.Times[i] - log.Times[i - 1], 55u) << i;
  for (std::int32_t lag : log.Lags) EXPECT_GE(lag, 1);
  // Between ticks the loop waits: a handful of idle passes per tick, not thousands.
  EXPECT_LT(log.Idles, 5 * 20);
}

TEST(DXTimer, DisabledOrWithoutHandlerNeverTicks) {
  TApplication app;
  TTickLog log;
  auto* timer = new TDXTimer(&app);
  log.Timer = timer;
  timer->SetActiveOnly(false);
  timer->SetInterval(1);
  timer->SetEnabled(true);  // no handler yet
  bool done = false;
  timer->Idle(done);
  EXPECT_TRUE(done);
  timer->OnTimer = TDXTimerEvent(&log, &TTickLog::Tick);
  timer->SetEnabled(false);
  Sleep(5);
  timer->Idle(done);
  EXPECT_TRUE(done);
  EXPECT_TRUE(log.Times.empty());
}

// The standard timer's ticks (the cursor poll's) come through the same loop
// and its one wait; an inactive program gets no frame ticks but still its
// standard timer's.
struct TPollLog : TObject {
  int Ticks = 0;
  void Tick(TObject*) {
    if (++Ticks == 3) Application->Terminate();
  }
};

TEST(DXTimer, TicksBesideTheStandardTimerOnlyWhileActiveUnlessTold) {
  for (const bool activeOnly : {false, true}) {
    TApplication app;
    TTickLog log;
    log.StopAfter = 0;
    LoggedTimer(app, log, activeOnly, 10)->SetEnabled(true);
    TPollLog poll;
    auto* standard = new TTimer(&app);
    standard->SetInterval(100);
    standard->SetOnTimer(TNotifyEvent(&poll, &TPollLog::Tick));
    app.Run();
    EXPECT_EQ(poll.Ticks, 3) << activeOnly;
    // No window of this test is shown, so the program is not the active one.
    if (activeOnly) {
      EXPECT_TRUE(log.Times.empty());
    } else {
      EXPECT_GE(log.Times.size(), 3u);
    }
  }
}

// ---- the bitmap ------------------------------------------------------------------

TEST(DIB, PicturesComeOutTopRowFirstInPlainRGB) {
  TDIB dib;
  const auto data = PackedBitmap(3, 2, 2, 0, 0x00123456);
  ASSERT_TRUE(dib.LoadFromPackedDIB(data.data(), data.size()));
  const TPictureGraphic g = dib.Graphic();
  ASSERT_EQ(g.Width, 3);
  ASSERT_EQ(g.Height, 2);
  EXPECT_EQ(g.Pixel(2, 0), 0x00123456u);
  EXPECT_EQ(g.Pixel(2, 1), 0u);

  // An 8-bit picture with a palette, stored top-down (negative height).
  std::vector<std::uint8_t> p(40 + 2 * 4 + 4, 0);
  const std::int32_t header[] = {40, 2, -1};
  std::memcpy(p.data(), header, sizeof header);
  p[12] = 1;
  p[14] = 8;
  p[32] = 2;  // colours used
  const std::uint8_t palette[] = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};  // blue, green, red, 0
  std::memcpy(&p[40], palette, sizeof palette);
  p[48] = 1;
  p[49] = 0;
  ASSERT_TRUE(dib.LoadFromPackedDIB(p.data(), p.size()));
  const TPictureGraphic h = dib.Graphic();
  EXPECT_EQ(h.Pixel(0, 0), 0x00102030u);
  EXPECT_EQ(h.Pixel(1, 0), 0u);
}

// Pictures of fewer than 8 bits per pixel: the leftmost pixel is in a byte's
// high bits, and the row's unused low bits are padding.
TEST(DIB, PixelsBelowEightBitsComeLeftmostFromTheHighBits) {
  struct TCase {
    std::uint16_t Bits;
    std::uint8_t Row[2];
    std::uint32_t Width;
    std::uint32_t Expected[5];  // palette indices, left to right
  };
  const TCase cases[] = {
      {1, {0xA4, 0x80}, 5, {1, 0, 1, 0, 0}},
      {1, {0x01, 0x00}, 5, {0, 0, 0, 0, 0}},  // bit 0 is the eighth pixel, beyond the width
      {4, {0x3C, 0x9F}, 3, {3, 12, 9}},
  };
  for (const TCase& c : cases) {
    const std::uint32_t colours = 1u << c.Bits;
    std::vector<std::uint8_t> p(40 + colours * 4 + 4, 0);
    const std::int32_t header[] = {40, static_cast<std::int32_t>(c.Width), 1};
    std::memcpy(p.data(), header, sizeof header);
    p[12] = 1;
    p[14] = static_cast<std::uint8_t>(c.Bits);
    for (std::uint32_t i = 0; i < colours; ++i) p[40 + 4 * i] = static_cast<std::uint8_t>(i + 1);  // blue = i + 1
    p[40 + colours * 4] = c.Row[0];
    p[40 + colours * 4 + 1] = c.Row[1];
    TDIB dib;
    ASSERT_TRUE(dib.LoadFromPackedDIB(p.data(), p.size())) << c.Bits;
    const TPictureGraphic g = dib.Graphic();
    for (std::uint32_t x = 0; x < c.Width; ++x)
      EXPECT_EQ(g.Pixel(static_cast<std::int32_t>(x), 0), c.Expected[x] + 1) << c.Bits << "-bit pixel " << x;
  }
}

TEST(DIB, TruncatedOrCompressedDataIsRefused) {
  TDIB dib;
  auto data = PackedBitmap(4, 4, 0, 0, 1);
  EXPECT_FALSE(dib.LoadFromPackedDIB(data.data(), data.size() - 1));
  data[16] = 1;  // compressed
  EXPECT_FALSE(dib.LoadFromPackedDIB(data.data(), data.size()));
  EXPECT_FALSE(dib.LoadFromPackedDIB(nullptr, 100));
  EXPECT_TRUE(dib.Graphic().Empty());
}

// A bitmap file larger than the reader's chunk, with its one coloured pixel
// in the last bytes of the file (top row, right edge); then the same file cut
// short by a byte, and no file at all.
TEST(DIB, FilesAreReadWholeAndShortOrMissingFilesRefused) {
  const auto packed = PackedBitmap(300, 100, 299, 0, 0x00ABCDEF);
  ASSERT_GT(packed.size(), 65536u);
  std::vector<std::uint8_t> file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  const std::uint32_t size = static_cast<std::uint32_t>(14 + packed.size()), offset = 14 + 40;
  std::memcpy(&file[2], &size, 4);
  std::memcpy(&file[10], &offset, 4);
  file.insert(file.end(), packed.begin(), packed.end());

  char dir[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
  const std::string path = std::string(dir) + "tessaren-dib-test.bmp";
  auto write = [&path](const std::uint8_t* d, std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(d, 1, n, f), n);
    std::fclose(f);
  };

  TDIB dib;
  write(file.data(), file.size());
  ASSERT_TRUE(dib.LoadFromFile(path.c_str()));
  const TPictureGraphic g = dib.Graphic();
  ASSERT_EQ(g.Width, 300);
  ASSERT_EQ(g.Height, 100);
  EXPECT_EQ(g.Pixel(299, 0), 0x00ABCDEFu);
  EXPECT_EQ(g.Pixel(298, 0), 0u);

  write(file.data(), file.size() - 1);
  EXPECT_FALSE(dib.LoadFromFile(path.c_str()));
  std::remove(path.c_str());
  EXPECT_FALSE(dib.LoadFromFile(path.c_str()));
  EXPECT_FALSE(dib.LoadFromFile(nullptr));
}

}  // namespace

TEST(DirectDraw, WineConfigGetsTheCommandThreadOffAndKeepsTheUsersChoices) {
  const struct {
    const char* Config;
    const char* Expected;
  } cases[] = {
      {"", "csmt=0"},
      {"renderer=vulkan", "renderer=vulkan,csmt=0"},
      {"csmt=1", "csmt=1"},                              // the user's choice stands
      {"renderer=gl,csmt=0x1", "renderer=gl,csmt=0x1"},  // at any place
      {"csmtx=1", "csmtx=1,csmt=0"},                     // a name only alike
      {"x=csmt", "x=csmt,csmt=0"},                       // a value, not a name
  };
  for (const auto& c : cases) EXPECT_EQ(WineConfigWithoutCommandThread(c.Config), c.Expected) << c.Config;
}

TEST_F(DisplayPack, SetUpLeavesTheEnvironmentAsItWas) {
  // Wine's Direct3D settings are changed for the load of its library only.
  auto setting = [] {
    char v[1024] = {};
    const DWORD n = GetEnvironmentVariableA("WINE_D3D_CONFIG", v, sizeof v);
    return n == 0 ? std::string("(none)") : std::string(v);
  };
  const std::string before = setting();
  ShowForm();
  ASSERT_TRUE(Form->Draw->CanDraw());
  EXPECT_EQ(setting(), before);
}
