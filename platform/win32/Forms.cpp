#include "Forms.h"

#include <windowsx.h>

#include <vector>

#include "Dialogs.h"
#include "SysUtils.h"

TApplication* Application = nullptr;

namespace {

const wchar_t* const kAppClass = L"TessarenAnwendung";
const wchar_t* const kFormClass = L"TessarenFormular";
const wchar_t* const kControlClass = L"TessarenSteuerelement";

HINSTANCE ModulInstanz() { return GetModuleHandleW(nullptr); }

void KlasseRegistrieren(const wchar_t* Name, WNDPROC Proc, UINT Style) {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(ModulInstanz(), Name, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.style = Style;
  wc.lpfnWndProc = Proc;
  wc.hInstance = ModulInstanz();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = Name;
  RegisterClassExW(&wc);
}

// Realises TTimer with SetTimer on the application window.
class TWinTimerDienst : public TTimerDienst {
public:
  explicit TWinTimerDienst(HWND W) : FW(W) {}
  ~TWinTimerDienst() override {
    for (auto& [id, t] : FTimer) KillTimer(FW, id);
  }
  void Aendern(TTimer* T) override {
    UINT_PTR id = IdVon(T);
    if (id != 0) KillTimer(FW, id);
    if (!T->Aktiv()) {
      if (id != 0) FTimer.erase(id);
      return;
    }
    if (id == 0) id = ++FNaechste;
    FTimer[id] = T;
    SetTimer(FW, id, T->Interval(), nullptr);
  }
  void Entfernen(TTimer* T) override {
    if (UINT_PTR id = IdVon(T)) {
      KillTimer(FW, id);
      FTimer.erase(id);
    }
  }
  void Tick(UINT_PTR Id) {
    auto it = FTimer.find(Id);
    if (it != FTimer.end()) {
      TTimer* t = it->second;
      MitFehlerbehandlung([t] { t->Timer(); });
    }
  }

private:
  UINT_PTR IdVon(TTimer* T) const {
    for (auto& [id, t] : FTimer)
      if (t == T) return id;
    return 0;
  }
  HWND FW;
  std::map<UINT_PTR, TTimer*> FTimer;
  UINT_PTR FNaechste = 0;
};

UINT ShiftVon(WPARAM W) {
  UINT s = 0;
  if (W & MK_SHIFT) s |= ssShift;
  if (W & MK_CONTROL) s |= ssCtrl;
  if (W & MK_LBUTTON) s |= ssLeft;
  if (W & MK_RBUTTON) s |= ssRight;
  if (W & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

// On a window's first message, binds it to the object that made it (the
// creation parameter); for every later message, the object bound to it.
template <class T>
T* WindowObject(HWND H, UINT Msg, LPARAM L, HWND T::*Handle) {
  if (Msg == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
    self->*Handle = H;
    SetWindowLongPtrW(H, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(H, GWLP_USERDATA));
}

// Runs a window procedure under the default error handling; a message whose
// handling raised gets the system's default handling.
template <class F>
LRESULT Guarded(HWND H, UINT Msg, WPARAM W, LPARAM L, F&& Proc) {
  LRESULT r = 0;
  bool done = false;
  MitFehlerbehandlung([&] {
    r = Proc();
    done = true;
  });
  return done ? r : DefWindowProcW(H, Msg, W, L);
}

}  // namespace

COLORREF ColorToRGB(TColor Color) {
  if (Color & clSystemColor) return GetSysColor(Color & 0xFF);
  return static_cast<COLORREF>(Color & 0xFFFFFF);
}

HFONT FontErzeugen(const TFont& Font) {
  return CreateFontW(Font.Height, 0, 0, 0, (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL, (Font.Style & fsItalic) ? TRUE : FALSE,
                     (Font.Style & fsUnderline) ? TRUE : FALSE, (Font.Style & fsStrikeOut) ? TRUE : FALSE, Font.Charset,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
}

// ---- TWinControl -----------------------------------------------------------

TWinControl::~TWinControl() { DestroyHandle(); }

void TWinControl::CreateHandle(HWND ParentWnd) {
  if (FHandle != nullptr || ParentWnd == nullptr) return;
  KlasseRegistrieren(kControlClass, StaticWndProc, CS_DBLCLKS);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (FVisible ? WS_VISIBLE : 0);
  CreateWindowExW(0, kControlClass, Name().c_str(), style, FLeft, FTop, FWidth, FHeight, ParentWnd, nullptr, ModulInstanz(), this);
}

void TWinControl::DestroyHandle() {
  if (FHandle == nullptr) return;
  HWND h = FHandle;
  FHandle = nullptr;
  SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  DestroyWindow(h);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  if (FHandle != nullptr) ShowWindow(FHandle, Value ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::Invalidate() {
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, TRUE);
}

void TWinControl::Paint(HDC DC) {
  RECT r;
  GetClientRect(FHandle, &r);
  TScopedBrush b(CreateSolidBrush(ColorToRGB(FColor)));
  FillRect(DC, &r, b.Get());
}

LRESULT TWinControl::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      TPaintGuard pg(FHandle);
      Paint(pg.DC());
      return 0;
    }
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      // Keys belong to the form (its KeyPreview decides what it sees).
      if (FParent != nullptr) {
        if (auto* f = dynamic_cast<TForm*>(FParent); f != nullptr && f->HandleAllocated())
          return SendMessageW(f->FHandle, Msg, W, L);
      }
      break;
    default:
      break;
  }
  return DefaultHandler(Msg, W, L);
}

LRESULT CALLBACK TWinControl::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TWinControl::FHandle);
  if (self == nullptr || self->FHandle != H) return DefWindowProcW(H, Msg, W, L);
  if (Msg == WM_NCDESTROY) {
    // Destroyed with its form's window (a preview host that went away).
    self->FHandle = nullptr;
    SetWindowLongPtrW(H, GWLP_USERDATA, 0);
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}

// ---- TLabel, TImage ----------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
}

void TLabel::SetCaption(std::wstring Value) {
  FCaption = std::move(Value);
  Invalidate();
}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetFont(const TFont& Value) {
  FFont = Value;
  FParentFont = false;
  Invalidate();
}

const TFont& TLabel::Font() const {
  if (FParentFont && FParent != nullptr) return FParent->Font();
  return FFont;
}

void TLabel::Paint(HDC DC) {
  const TFont& f = Font();
  TScopedFont font(FontErzeugen(f));
  TSelectGuard sel(DC, font.Get());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(f.Color));
  RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  UINT fmt = DT_EXPANDTABS | DT_NOPREFIX;
  if (FAlignment == taCenter) fmt |= DT_CENTER;
  if (FAlignment == taRightJustify) fmt |= DT_RIGHT;
  DrawTextW(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, fmt);
}

void TImage::SetAutoSize(bool Value) {
  FAutoSize = Value;
  if (FAutoSize && FIcon != nullptr) SetBounds(FLeft, FTop, FIconWidth, FIconHeight);
}

void TImage::SetIcon(int ResourceId) {
  FIcon = static_cast<HICON>(LoadImageW(ModulInstanz(), MAKEINTRESOURCEW(ResourceId), IMAGE_ICON, 32, 32, LR_SHARED));
  FIconWidth = FIcon != nullptr ? 32 : 0;
  FIconHeight = FIconWidth;
  if (FAutoSize && FIcon != nullptr) SetBounds(FLeft, FTop, FIconWidth, FIconHeight);
  Invalidate();
}

void TImage::Paint(HDC DC) {
  if (FIcon != nullptr) DrawIconEx(DC, FLeft, FTop, FIcon, FIconWidth, FIconHeight, 0, nullptr, DI_NORMAL);
}

// ---- TForm -------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}

TForm::~TForm() {
  if (Application != nullptr && Application->FMainForm == this) Application->FMainForm = nullptr;
  DestroyHandle();
}

void TForm::AfterConstruction() {
  TComponent::EndLoading(this);
  DoCreate();
  FCreating = false;
  if (Visible()) UpdateShowing();
}

void TForm::Styles(DWORD& Style, DWORD& ExStyle) const {
  Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  ExStyle = 0;
  Style |= ParentWindow() != 0 ? WS_CHILD : WS_POPUP;
  switch (BorderStyle()) {
    case bsNone:
      break;
    case bsSingle:
      Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_BORDER;
      break;
    case bsSizeable:
      Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
      break;
    case bsDialog:
      Style |= WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
      ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case bsToolWindow:
      Style |= WS_CAPTION | WS_SYSMENU;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      Style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (FormStyle() == fsStayOnTop && ParentWindow() == 0) ExStyle |= WS_EX_TOPMOST;
}

HWND TForm::WindowHandle() {
  if (FHandle == nullptr) CreateHandle();
  return FHandle;
}

void TForm::CreateHandle() {
  KlasseRegistrieren(kFormClass, StaticWndProc, CS_DBLCLKS);
  DWORD style, ex;
  Styles(style, ex);
  int w = FWidth, h = FHeight;
  if (ClientWidth() >= 0) {
    RECT r{0, 0, ClientWidth(), ClientHeight()};
    AdjustWindowRectEx(&r, style, FALSE, ex);
    w = r.right - r.left;
    h = r.bottom - r.top;
    FWidth = w;
    FHeight = h;
  }
  int x = FLeft, y = FTop;
  if (WindowState() == wsMaximized && ParentWindow() == 0 && BorderStyle() == bsNone) {
    // Made at its maximised size at once, so that the window never has to
    // grow after it is shown (window managers may not honour that).
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    POINT at{FLeft, FTop};
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &mi)) {
      x = mi.rcMonitor.left;
      y = mi.rcMonitor.top;
      w = mi.rcMonitor.right - mi.rcMonitor.left;
      h = mi.rcMonitor.bottom - mi.rcMonitor.top;
      style |= WS_MAXIMIZE;
    }
  }
  HWND parent = ParentWindow() != 0 ? reinterpret_cast<HWND>(ParentWindow()) : (Application ? Application->Handle() : nullptr);
  CreateWindowExW(ex, kFormClass, Caption().c_str(), style, x, y, w, h, parent, nullptr, ModulInstanz(), this);
  if (FHandle == nullptr && ParentWindow() != 0) {
    // The foreign parent went away: carry on as a top-level window.
    TCustomForm::SetParentWindow(0);
    Styles(style, ex);
    CreateWindowExW(ex, kFormClass, Caption().c_str(), style, FLeft, FTop, w, h, Application ? Application->Handle() : nullptr,
                    nullptr, ModulInstanz(), this);
  }
  if (FHandle == nullptr) throw EOSError(L"Das Fenster kann nicht erzeugt werden");
  if (Icon() != 0) {
    auto big = static_cast<HICON>(LoadImageW(ModulInstanz(), MAKEINTRESOURCEW(Icon()), IMAGE_ICON, 32, 32, LR_SHARED));
    auto small = static_cast<HICON>(LoadImageW(ModulInstanz(), MAKEINTRESOURCEW(Icon()), IMAGE_ICON, 16, 16, LR_SHARED));
    SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  AlignControls();
  for (TControl* c : Controls())
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->CreateHandle(FHandle);
}

void TForm::DestroyHandle() {
  if (FHandle == nullptr) return;
  for (TControl* c : Controls())
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->DestroyHandle();
  FDestroyingHandle = true;
  HWND h = FHandle;
  DestroyWindow(h);
  FHandle = nullptr;
  FDestroyingHandle = false;
}

void TForm::RecreateHandle() {
  if (FHandle == nullptr) return;
  const bool showing = FShowing;
  DestroyHandle();
  FShowing = false;
  CreateHandle();
  if (showing) {
    FShowing = true;
    ShowWindow(FHandle, WindowState() == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOW);
  }
}

void TForm::SetVisible(bool Value) {
  TCustomForm::SetVisible(Value);
  // While the form is being created, visibility is only recorded.
  if (!FCreating) UpdateShowing();
}

void TForm::UpdateShowing() {
  if (Visible() == FShowing) return;
  if (Visible()) {
    WindowHandle();
    FShowing = true;
    if (ParentWindow() == 0 && Application != nullptr) Application->ShowAppWindow();
    if (OnShow) OnShow(this);
    if (ParentWindow() != 0)
      ShowWindow(FHandle, SW_SHOWNA);
    else {
      ShowWindow(FHandle, WindowState() == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
      SetForegroundWindow(FHandle);
      SetFocus(FHandle);
    }
    UpdateWindow(FHandle);
    const bool first = !FShownOnce;
    FShownOnce = true;
    for (TControl* c : std::vector<TControl*>(Controls()))
      if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->FormShown(first);
  } else {
    FShowing = false;
    if (FHandle != nullptr) ShowWindow(FHandle, SW_HIDE);
  }
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TCustomForm::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TForm::SetClientSize(int AWidth, int AHeight) {
  TCustomForm::SetClientSize(AWidth, AHeight);
  if (FHandle != nullptr) {
    DWORD style, ex;
    Styles(style, ex);
    RECT r{0, 0, AWidth, AHeight};
    AdjustWindowRectEx(&r, style, FALSE, ex);
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
    SetWindowPos(FHandle, nullptr, 0, 0, FWidth, FHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TForm::SetCaption(std::wstring Value) {
  TCustomForm::SetCaption(std::move(Value));
  if (FHandle != nullptr) SetWindowTextW(FHandle, Caption().c_str());
}

void TForm::SetColor(TColor Value) {
  TCustomForm::SetColor(Value);
  Invalidate();
}

void TForm::SetFormStyle(TFormStyle Value) {
  TCustomForm::SetFormStyle(Value);
  if (FHandle != nullptr && ParentWindow() == 0)
    SetWindowPos(FHandle, Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::SetWindowState(TWindowState Value) {
  TCustomForm::SetWindowState(Value);
  if (FHandle != nullptr && FShowing)
    ShowWindow(FHandle, Value == wsMaximized ? SW_MAXIMIZE : Value == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == BorderStyle()) return;
  TCustomForm::SetBorderStyle(Value);
  RecreateHandle();
}

void TForm::SetParentWindow(THandle Value) {
  if (Value == ParentWindow()) return;
  TCustomForm::SetParentWindow(Value);
  RecreateHandle();
}

void TForm::SetCursor(TCursor Value) {
  TCustomForm::SetCursor(Value);
  POINT p;
  // Lets the window answer WM_SETCURSOR anew; nothing to do when the
  // position cannot be read.
  if (FHandle != nullptr && GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

void TForm::Invalidate() {
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, TRUE);
}

void TForm::Close() {
  if (FHandle != nullptr) SendMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TForm::AlignControls() {
  if (FHandle == nullptr) return;
  RECT r;
  GetClientRect(FHandle, &r);
  for (TControl* c : Controls())
    if (c->Align() == alClient) c->SetBounds(0, 0, r.right - r.left, r.bottom - r.top);
}

void TForm::PaintControls(HDC DC) {
  for (TControl* c : Controls())
    if (auto* g = dynamic_cast<TGraphicControl*>(c); g != nullptr && g->Visible()) g->Paint(DC);
}

void TForm::KeyPress(wchar_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

LRESULT TForm::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(FHandle, &r);
      TScopedBrush b(CreateSolidBrush(ColorToRGB(Color())));
      FillRect(reinterpret_cast<HDC>(W), &r, b.Get());
      return 1;
    }
    case WM_PAINT: {
      TPaintGuard pg(FHandle);
      PaintControls(pg.DC());
      return 0;
    }
    case WM_SIZE:
      AlignControls();
      break;
    case WM_GETMINMAXINFO:
      // A borderless top-level window maximises over the whole monitor.
      if (BorderStyle() == bsNone && ParentWindow() == 0) {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(L);
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        if (GetMonitorInfoW(MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST), &mi)) {
          mmi->ptMaxPosition = {0, 0};
          mmi->ptMaxSize = {mi.rcMonitor.right - mi.rcMonitor.left, mi.rcMonitor.bottom - mi.rcMonitor.top};
          mmi->ptMaxTrackSize = mmi->ptMaxSize;
        }
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (LOWORD(L) == HTCLIENT) {
        ::SetCursor(Cursor() == crNone ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_CHAR: {
      wchar_t key = static_cast<wchar_t>(W);
      KeyPress(key);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this, static_cast<TShiftState>(ShiftVon(W)), GET_X_LPARAM(L), GET_Y_LPARAM(L));
      return 0;
    case WM_ACTIVATEAPP:
      if (Application != nullptr) Application->FActive = W != FALSE;
      break;
    case WM_CLOSE:
      // Every close request asks first: the system's close command (which
      // arrives as WM_CLOSE) and a WM_CLOSE that any process sends.
      if (OnCloseQuery) {
        bool canClose = true;
        OnCloseQuery(this, canClose);
        if (!canClose) return 0;
      }
      if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
      else
        Hide();
      return 0;
    case WM_QUERYENDSESSION:
      // The session may always end: logoff and shutdown ask no close query.
      return TRUE;
    case WM_ENDSESSION:
      if (W != FALSE && Application != nullptr && Application->MainForm() == this) Application->Terminate();
      return 0;
    case WM_DESTROY:
      if (!FDestroyingHandle) {
        // Destroyed from outside (a preview host that went away): the
        // child windows go with it, and the main form's end ends the program.
        FHandle = nullptr;
        FShowing = false;
        if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FHandle, Msg, W, L);
}

LRESULT CALLBACK TForm::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TForm::FHandle);
  if (self == nullptr || self->FHandle != H) return DefWindowProcW(H, Msg, W, L);
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrW(H, GWLP_USERDATA, 0);
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}

// ---- TApplication ------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr), FInstance(ModulInstanz()) {
  Application = this;
  KlasseRegistrieren(kAppClass, StaticWndProc, 0);
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
  FHandle = CreateWindowExW(0, kAppClass, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            x, y, 0, 0, nullptr, nullptr, FInstance, this);
  FTimerDienst = std::make_unique<TWinTimerDienst>(FHandle);
  TimerDienstSetzen(FTimerDienst.get());
}

TApplication::~TApplication() {
  // The forms go first, with the timers they own.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  TimerDienstSetzen(nullptr);
  FTimerDienst.reset();
  if (FHandle != nullptr) DestroyWindow(FHandle);
  FHandle = nullptr;
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  auto icon = static_cast<HICON>(LoadImageW(FInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_SHARED));
  if (icon != nullptr) SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TApplication::SetTitle(std::wstring Value) {
  FTitle = std::move(Value);
  if (FHandle != nullptr) SetWindowTextW(FHandle, FTitle.c_str());
}

void TApplication::ShowAppWindow() {
  if (FHandle != nullptr) ShowWindow(FHandle, SW_SHOWNOACTIVATE);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::HandleException(const std::exception& E) {
  std::wstring text;
  if (auto* ex = dynamic_cast<const Exception*>(&E))
    text = ex->Message();
  else
    text = Utf8ToUtf16(E.what());
  MessageBoxW(nullptr, text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void TApplication::HandleUnknownException() {
  MessageBoxW(nullptr, L"Unbekannter Fehler", FTitle.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

bool TApplication::HandleMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void TApplication::Idle() {
  bool done = true;
  if (OnIdle) MitFehlerbehandlung([&] { OnIdle(this, done); });
  if (done && !FTerminated) WaitMessage();
}

void TApplication::ProcessMessages() {
  while (!FTerminated && HandleMessage()) {
  }
}

void TApplication::Run() {
  if (FMainForm != nullptr && FShowMainForm) MitFehlerbehandlung([this] { FMainForm->Show(); });
  while (!FTerminated) {
    if (!HandleMessage()) Idle();
  }
}

LRESULT TApplication::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_TIMER:
      static_cast<TWinTimerDienst*>(FTimerDienst.get())->Tick(W);
      return 0;
    case WM_ACTIVATEAPP:
      FActive = W != FALSE;
      break;
    case WM_CLOSE:
      if (FMainForm != nullptr) FMainForm->Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FHandle, Msg, W, L);
}

LRESULT CALLBACK TApplication::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TApplication::FHandle);
  if (self == nullptr || Msg == WM_NCDESTROY) return DefWindowProcW(H, Msg, W, L);
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
