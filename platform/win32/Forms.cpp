#include "platform/win32/Forms.h"

#include <windowsx.h>

#include <vector>

#include "platform/win32/Graphics.h"
#include "platform/win32/WindowClass.h"
#include "platform/win32/WindowHost.h"

namespace {

HWND HostWindow() { return WindowHost() != nullptr ? WindowHost()->HostWindow() : nullptr; }

}  // namespace

// ---- TForm -------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner) {}

TForm::~TForm() {
  if (WindowHost() != nullptr) WindowHost()->FormDestroyed(this);
  DestroyHandle();
}

void TForm::AfterConstruction() {
  TComponent::EndLoading(this);
  // DoCreate runs while FCreating is still set, so a form that its create handler makes visible is
  // shown once, by the call below.
  DoCreate();
  FCreating = false;
  if (Visible()) UpdateShowing();
}

// CreateHandle and SetClientSize both take the styles from here, so the frame they calculate with
// is the one the window has.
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
  // Topmost applies to top-level windows only; a child stays within its parent.
  if (FormStyle() == fsStayOnTop && ParentWindow() == 0) ExStyle |= WS_EX_TOPMOST;
}

HWND TForm::WindowHandle() {
  if (FHandle == nullptr) CreateHandle();
  return FHandle;
}

void TForm::CreateHandle() {
  auto own = FPin.OwnChange();
  RegisterWindowClass(kFormClass, StaticWndProc, CS_DBLCLKS);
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
  HWND parent = ParentWindow() != 0 ? reinterpret_cast<HWND>(ParentWindow()) : HostWindow();
  CreateWindowExW(ex, kFormClass, Caption().c_str(), style, x, y, w, h, parent, nullptr, ModuleInstance(), this);
  if (FHandle == nullptr && ParentWindow() != 0) {
    // The foreign parent went away: carry on as a top-level window.
    TCustomForm::SetParentWindow(0);
    Styles(style, ex);
    CreateWindowExW(ex, kFormClass, Caption().c_str(), style, FLeft, FTop, w, h, HostWindow(), nullptr,
                    ModuleInstance(), this);
  }
  if (FHandle == nullptr) throw EOSError(L"Das Fenster kann nicht erzeugt werden");
  if (Icon() != 0) {
    auto big = static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(Icon()), IMAGE_ICON, 32, 32, LR_SHARED));
    auto small = static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(Icon()), IMAGE_ICON, 16, 16, LR_SHARED));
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
  auto own = FPin.OwnChange();
  HWND h = FHandle;
  DestroyWindow(h);
  FHandle = nullptr;
  FDestroyingHandle = false;
}

void TForm::RecreateHandle() {
  if (FHandle == nullptr) return;
  auto own = FPin.OwnChange();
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
  auto own = FPin.OwnChange();
  if (Visible()) {
    WindowHandle();
    FShowing = true;
    if (ParentWindow() == 0 && WindowHost() != nullptr) WindowHost()->FormShowing(this);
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
  auto own = FPin.OwnChange();
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TForm::SetClientSize(int AWidth, int AHeight) {
  TCustomForm::SetClientSize(AWidth, AHeight);
  auto own = FPin.OwnChange();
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
  auto own = FPin.OwnChange();
  if (FHandle != nullptr && ParentWindow() == 0)
    SetWindowPos(FHandle, Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::SetWindowState(TWindowState Value) {
  TCustomForm::SetWindowState(Value);
  auto own = FPin.OwnChange();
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
  // Child or popup style and the parent are chosen when the window is made, so a change needs a
  // new one.
  RecreateHandle();
}

void TForm::SetCursor(TCursor Value) {
  TCustomForm::SetCursor(Value);
  POINT p;
  // Lets the window answer WM_SETCURSOR anew; nothing to do when the
  // position cannot be read.
  if (FHandle != nullptr && GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

void TForm::SetPinned(bool Value) {
  TCustomForm::SetPinned(Value);
  if (WindowHost() != nullptr) WindowHost()->FormPinChanged(this);
}

void TForm::Invalidate() {
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, TRUE);
}

// Goes through WM_CLOSE, so OnCloseQuery is asked here just as for a close by the user.
void TForm::Close() {
  if (FHandle != nullptr) SendMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TForm::CheckHandle() {
  if (FHandle == nullptr) return;
  const bool gone = !IsWindow(FHandle);
  for (TControl* c : Controls())
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->CheckHandle();
  if (!gone) return;
  FHandle = nullptr;
  const bool showing = FShowing;
  FShowing = false;
  if (showing && Pinned() && ParentWindow() == 0) {
    // A pinned form destroyed from outside (with a foreign parent it was
    // moved into) covers its monitor again at once.
    UpdateShowing();
    return;
  }
  if (WindowHost() != nullptr) WindowHost()->FormWindowGone(this);
}

bool TForm::PinActive() {
  return Pinned() && FShowing && !FDestroyingHandle && FHandle != nullptr && ParentWindow() == 0;
}

TPinState TForm::PinState() {
  TPinState s;
  s.Rect = PinnedRect();
  s.Topmost = FormStyle() == fsStayOnTop;
  s.Activate = true;
  return s;
}

RECT TForm::PinnedRect() const {
  // The monitor the window was made on (see CreateHandle), wherever it was
  // moved since.
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(MonitorFromPoint(POINT{FLeft, FTop}, MONITOR_DEFAULTTOPRIMARY), &mi)) return mi.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void TForm::AlignControls() {
  // Without a window there is no client area to measure; CreateHandle calls this again once there
  // is one.
  if (FHandle == nullptr) return;
  RECT r;
  GetClientRect(FHandle, &r);
  for (TControl* c : Controls())
    if (c->Align() == alClient) c->SetBounds(0, 0, r.right - r.left, r.bottom - r.top);
}

// Paints in list order, so later controls cover earlier ones. Controls with a window of their own
// are left out, as they get their own WM_PAINT.
void TForm::PaintControls(HDC DC) {
  for (TControl* c : Controls())
    if (auto* g = dynamic_cast<TGraphicControl*>(c); g != nullptr && g->Visible()) g->Paint(DC);
}

// WM_PRINT (and so PrintWindow): the form as the screen shows it, drawn into
// DC. The visible windowed controls are printed here too, since the system's
// own handling of PRF_CHILDREN is not there everywhere (Wine has none).
void TForm::Print(HDC DC, LPARAM Flags) {
  if ((Flags & PRF_CHECKVISIBLE) && !IsWindowVisible(FHandle)) return;
  TDCStateGuard state(DC);
  if (Flags & PRF_NONCLIENT) {
    DefWindowProcW(FHandle, WM_PRINT, reinterpret_cast<WPARAM>(DC), PRF_NONCLIENT);
    RECT wr;
    POINT client{0, 0};
    GetWindowRect(FHandle, &wr);
    ClientToScreen(FHandle, &client);
    OffsetViewportOrgEx(DC, client.x - wr.left, client.y - wr.top, nullptr);
  }
  RECT cr;
  GetClientRect(FHandle, &cr);
  IntersectClipRect(DC, 0, 0, cr.right, cr.bottom);
  if (Flags & PRF_ERASEBKGND) SendMessageW(FHandle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
  if (Flags & PRF_CLIENT) PaintControls(DC);
  if (!(Flags & PRF_CHILDREN)) return;
  for (TControl* c : Controls()) {
    auto* wc = dynamic_cast<TWinControl*>(c);
    if (wc == nullptr || !wc->HandleAllocated() || !IsWindowVisible(wc->Handle())) continue;
    // Where its window really stands in the client area.
    RECT r;
    GetWindowRect(wc->Handle(), &r);
    MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&r), 2);
    TDCStateGuard child(DC);
    OffsetViewportOrgEx(DC, r.left, r.top, nullptr);
    IntersectClipRect(DC, 0, 0, r.right - r.left, r.bottom - r.top);
    SendMessageW(wc->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC), PRF_CLIENT);
  }
}

void TForm::KeyPress(wchar_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

LRESULT TForm::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  if (LRESULT r = 0; FPin.Filter(FHandle, Msg, W, L, r)) return r;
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
    case WM_PRINT:
      Print(reinterpret_cast<HDC>(W), L);
      return 0;
    case WM_PRINTCLIENT:
      PaintControls(reinterpret_cast<HDC>(W));
      return 0;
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
      if (OnMouseMove) OnMouseMove(this, static_cast<TShiftState>(ShiftStateOf(W)), GET_X_LPARAM(L), GET_Y_LPARAM(L));
      return 0;
    case WM_ACTIVATEAPP:
      if (WindowHost() != nullptr) WindowHost()->SetActive(W != FALSE);
      break;
    case WM_CLOSE:
      // Every close request asks first: the system's close command (which
      // arrives as WM_CLOSE) and a WM_CLOSE that any process sends.
      if (OnCloseQuery) {
        bool canClose = true;
        OnCloseQuery(this, canClose);
        if (!canClose) return 0;
      }
      if (WindowHost() == nullptr || !WindowHost()->FormClosed(this)) Hide();
      return 0;
    case WM_QUERYENDSESSION:
      // The session may always end: logoff and shutdown ask no close query.
      return TRUE;
    case WM_ENDSESSION:
      // After the answer to WM_ENDSESSION(TRUE) the system ends the process
      // itself; the form does nothing, so that a sender from outside ends
      // nothing either.
      return 0;
    case WM_DESTROY:
      // Destroyed from outside (a preview host that went away) the window is
      // gone once this notice is through; a notice that anyone may send
      // proves nothing, so the loop looks afterwards.
      if (!FDestroyingHandle && WindowHost() != nullptr) WindowHost()->CheckWindowsLater();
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
    // The form's own destruction lets go of the window here; any other
    // notice is looked into afterwards (see WM_DESTROY).
    if (self->FDestroyingHandle)
      SetWindowLongPtrW(H, GWLP_USERDATA, 0);
    else if (WindowHost() != nullptr)
      WindowHost()->CheckWindowsLater();
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
