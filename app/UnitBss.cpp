#include "app/UnitBss.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "app/resources/resource.h"
#include "platform/win32/Graphics.h"
#include "platform/win32/StdCtrls.h"

TForm1* Form1 = nullptr;

namespace {

// The logo picture kept in the program's resources as a packed DIB.
void LoadLogo(TDIB& Picture) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(inst, IDB_LOGO_NAME, MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (res == nullptr) return;
  HGLOBAL data = LoadResource(inst, res);  // resource memory: no release needed
  if (data == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(data));
  Picture.LoadFromPackedDIB(bytes, SizeofResource(inst, res));
}

// The place generator's seed from the clock: the performance counter with
// the millisecond tick count over its high half.
std::uint64_t SeedFromClock() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart) ^ (static_cast<std::uint64_t>(GetTickCount64()) << 32);
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  LoadDesign();
  FScene.Attach(DXDraw1, DXImageList1);
  // The design is laid out for 96 pixels per inch and its fonts: on a screen
  // of more it is scaled, and where a text is wider than its box (a wider
  // font in place of the design's) the box and the dialog grow to it.
  const int ppi = ScreenPixelsPerInch();
  ScaleBy(ppi, 96);
  FitLabelsToText(*this, ScaleValue(8, ppi, 96));
}

void TForm1::LoadDesign() {
  SetName(L"Form1");
  SetBounds(192, 108, 311, 150);
  SetBorderStyle(bsDialog);
  SetCaption(L"Konfiguration");
  SetClientSize(305, 121);
  SetColor(clBtnFace);
  Font() = TFont{L"MS Sans Serif", -11, clWindowText, 1, 0};
  SetIcon(IDI_TESSAREN);
  OnCreate = TNotifyEvent(this, &TForm1::FormCreate);
  OnShow = TNotifyEvent(this, &TForm1::FormShow);

  Image1 = new TImage(this);
  Image1->SetName(L"Image1");
  Image1->SetParent(this);
  Image1->SetBounds(17, 40, 32, 32);
  Image1->SetAutoSize(true);
  Image1->SetIcon(IDI_TESSAREN);

  auto label = [this](const wchar_t* Name, int L, int T, int W, int H, TAlignment A, const wchar_t* Text) {
    auto* l = new TLabel(this);
    l->SetName(Name);
    l->SetParent(this);
    l->SetBounds(L, T, W, H);
    l->SetAutoSize(false);
    l->SetAlignment(A);
    l->SetCaption(Text);
    return l;
  };
  Label1 = label(L"Label1", 8, 8, 289, 13, taCenter, L"Dieser Bildschirmschoner benötigt noch keine Konfiguration.");
  Label2 = label(L"Label2", 56, 32, 241, 17, taCenter, L"Die Tessaren");
  Label2->SetFont(TFont{L"MS Sans Serif", -13, clWindowText, 1, fsBold});
  Label3 = label(L"Label3", 56, 56, 241, 13, taCenter, L"Bildschirmschoner Version 1.0.0.1");
  Label4 = label(L"Label4", 56, 72, 241, 13, taCenter, L"© 2024 Tessaren-Werkstatt");
  Label5 = label(L"Label5", 272, 104, 33, 13, taRightJustify, L"TW™");

  DXDraw1 = new TDXDraw(this);
  DXDraw1->SetName(L"DXDraw1");
  DXDraw1->SetParent(this);
  DXDraw1->SetBounds(0, 0, 305, 121);
  DXDraw1->SetAlign(alClient);
  DXDraw1->SetVisible(false);
  DXDraw1->SetTabOrder(0);
  DXDraw1->SetAutoInitialize(true);
  DXDraw1->SetAutoSize(true);
  DXDraw1->SetColor(clBlack);
  DXDraw1->Display() = TDXDrawDisplay{1024, 768, 16, true, true, false};
  DXDraw1->SetOptions(doWaitVBlank | doCenter | doDirectX7Mode | doHardware | doSelectDriver);
  DXDraw1->SetSurfaceSize(305, 121);
  DXDraw1->OnInitialize = TNotifyEvent(this, &TForm1::DXDraw1Initialize);

  Bss1 = new TBss(this);
  Bss1->SetName(L"Bss1");
  Bss1->OnExecute() = TNotifyEvent(this, &TForm1::Bss1Execute);
  Bss1->OnVorschau() = TBssVorschauEvent(this, &TForm1::Bss1Vorschau);
  Bss1->OnCloseQuery() = TCloseQueryEvent(this, &TForm1::Bss1CloseQuery);

  DXImageList1 = new TDXImageList(this);
  DXImageList1->SetName(L"DXImageList1");
  DXImageList1->SetDXDraw(DXDraw1);
  TPictureCollectionItem& logo = DXImageList1->Items().Add();
  logo.Name = L"logo";
  logo.PatternWidth = 0;
  logo.PatternHeight = 0;
  logo.SkipWidth = 0;
  logo.SkipHeight = 0;
  logo.Transparent = true;
  logo.SetTransparentColor(clBlack);
  logo.SystemMemory = false;
  TDIB picture;
  LoadLogo(picture);
  DXImageList1->SetPicture(logo, picture);

  DXTimer1 = new TDXTimer(this);
  DXTimer1->SetName(L"DXTimer1");
  DXTimer1->SetActiveOnly(true);
  DXTimer1->SetEnabled(false);
  DXTimer1->SetInterval(TLogoAnimation::FrameInterval);
  DXTimer1->OnTimer = TDXTimerEvent(this, &TForm1::DXTimer1Timer);
}

void TForm1::FormCreate(TObject*) {
  const TRGBQuads table = DXImageList1->MakeColorTable();
  DXDraw1->ColorTable = table;
  DXDraw1->DefColorTable = table;
  DXDraw1->UpdatePalette();
}

void TForm1::FormShow(TObject*) {
  // The application window owns the taskbar button; hidden, there is none.
  Application->HideAppWindow();
}

void TForm1::Bss1Vorschau(TObject*, THandle) {
  // The preview takes its host's size, which may be anything up to 32767 x
  // 32767; the display control's back surface never needs more than the
  // screen can show.
  int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (vw <= 0 || vh <= 0) {
    vw = GetSystemMetrics(SM_CXSCREEN);
    vh = GetSystemMetrics(SM_CYSCREEN);
  }
  DXDraw1->SetAutoSize(false);
  DXDraw1->SetSurfaceSize(std::clamp(Width(), 1, std::max(vw, 1)), std::clamp(Height(), 1, std::max(vh, 1)));
  SetColor(clBlack);
  for (TLabel* l : {Label1, Label2, Label3, Label4, Label5}) l->SetVisible(false);
  Image1->SetLeft((Width() - Image1->Width()) / 2);
  Image1->SetTop((Height() - Image1->Height()) / 2);
  SetVisible(true);
}

void TForm1::Bss1Execute(TObject*) { DXDraw1->SetVisible(true); }

void TForm1::Bss1CloseQuery(TObject*, bool& CanClose) {
  DXTimer1->SetEnabled(false);
  CanClose = true;
}

// Scale, first place and start values, then the frame timer on: nothing else
// switches it on, so after a close query it stays off.
void TForm1::DXDraw1Initialize(TObject*) {
  Animation.Initialize(SeedFromClock());
  DXTimer1->SetEnabled(true);
}

// Every tick is one step, however late it comes.
void TForm1::DXTimer1Timer(TObject*, std::int32_t) { Animation.NextFrame(); }
