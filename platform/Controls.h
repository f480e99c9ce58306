// Controls, forms and the standard timer as property models. The models are
// portable; the Windows build realises them as windows (platform/win32/), the
// host tests drive them as test doubles. Setters are virtual so that a realisation
// can apply a change to its window at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

using TCursor = std::int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TFormStyle : std::uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class TCustomForm;

// Value times M / D, rounded half away from zero: a length in pixels for a
// screen of M pixels per inch where the design has D.
int ScaleValue(int Value, int M, int D);

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
  ~TControl() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);

  TAlign Align() const { return FAlign; }
  virtual void SetAlign(TAlign Value);

  TCursor Cursor() const { return FCursor; }
  virtual void SetCursor(TCursor Value) { FCursor = Value; }

  TColor Color() const { return FColor; }
  virtual void SetColor(TColor Value);

  // The form the control is placed on.
  TCustomForm* Parent() const { return FParent; }
  void SetParent(TCustomForm* Value);

  // Asks for a repaint of the control's area.
  virtual void Invalidate();

  // Scales position and size by M / D; controls with a font of their own
  // scale it too.
  virtual void ChangeScale(int M, int D);

protected:
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  TAlign FAlign = alNone;
  TCursor FCursor = crDefault;
  TColor FColor = clBtnFace;
  TCustomForm* FParent = nullptr;
};

class TCustomForm : public TControl {
public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormStyle FormStyle() const { return FFormStyle; }
  virtual void SetFormStyle(TFormStyle Value) { FFormStyle = Value; }
  TWindowState WindowState() const { return FWindowState; }
  virtual void SetWindowState(TWindowState Value) { FWindowState = Value; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  virtual void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  bool KeyPreview() const { return FKeyPreview; }
  virtual void SetKeyPreview(bool Value) { FKeyPreview = Value; }
  const std::wstring& Caption() const { return FCaption; }
  virtual void SetCaption(std::wstring Value) { FCaption = std::move(Value); }
  // A foreign window that the form's window becomes a child of (0: none).
  THandle ParentWindow() const { return FParentWindow; }
  virtual void SetParentWindow(THandle Value) { FParentWindow = Value; }
  TFont& Font() { return FFont; }
  // Resource number of the window icon (0: none).
  int Icon() const { return FIcon; }
  void SetIcon(int ResourceId) { FIcon = ResourceId; }

  // The wished client size; the realisation derives the outer size from it
  // and the border. An explicit SetBounds replaces the wish.
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  virtual void SetClientSize(int AWidth, int AHeight);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // The form's window handle, made on first request by a realisation.
  virtual THandle Handle() { return 0; }

  // A pinned form, once shown, keeps its window shown, over its whole
  // monitor and topmost against every request from outside (another
  // process's ShowWindow, SetWindowPos, system commands); only the form's
  // own changes and its end move or hide it. The saver run pins its form.
  bool Pinned() const { return FPinned; }
  virtual void SetPinned(bool Value) { FPinned = Value; }

  // Controls placed on the form, in creation order.
  const std::vector<TControl*>& Controls() const { return FControls; }

  // Creation handler: the framework raises it after the end-of-loading
  // notifications of the form and its components.
  virtual void DoCreate();

  // Scales the form (position, client size, font) and its controls by
  // M / D: the design's D pixels per inch on a screen of M.
  void ScaleBy(int M, int D);

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TKeyPressEvent OnKeyPress;
  TMouseMoveEvent OnMouseMove;
  // Asked for every close request to the window (the system's close
  // command, Alt+F4, WM_CLOSE from any process); the window closes only
  // when CanClose stays True.
  TCloseQueryEvent OnCloseQuery;

private:
  friend class TControl;
  TFormStyle FFormStyle = fsNormal;
  TWindowState FWindowState = wsNormal;
  TFormBorderStyle FBorderStyle = bsSizeable;
  bool FKeyPreview = false;
  bool FPinned = false;
  std::wstring FCaption;
  THandle FParentWindow = 0;
  TFont FFont;
  int FIcon = 0;
  int FClientWidth = -1;
  int FClientHeight = -1;
  std::vector<TControl*> FControls;
};

// What a control needs to show its content whole: a width, and the side
// that stays where it is when it widens (taLeftJustify: its left edge,
// taRightJustify: its right edge, taCenter: its centre).
struct TWidthWish {
  int Width = 0;
  TAlignment Anchor = taLeftJustify;
};

// Widens every control that is narrower than its wish, around its anchor.
// Where a widened control would come nearer than Margin to a side of the
// client area (or past it), it is pushed back inside, and the client area
// grows to the right by what is missing; controls that sat at the right
// edge of the client area move with it. Controls aligned to the client area
// and those without a wish are left alone.
void FitWidths(TCustomForm& Form, int Margin, const std::function<std::optional<TWidthWish>(TControl&)>& Wish);

class TTimer;

// The realisation of the standard timer: told about every change of a timer.
class TTimerService {
public:
  virtual ~TTimerService() = default;
  virtual void Changed(TTimer* Timer) = 0;
  virtual void Removed(TTimer* Timer) = 0;
};
void SetTimerService(TTimerService* Service);
TTimerService* TimerService();

// The standard timer: raises OnTimer from the message loop every Interval
// milliseconds while Enabled.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t Value);
  TNotifyEvent OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);
  // Whether the realisation should run it.
  bool Running() const { return FEnabled && FInterval > 0 && FOnTimer.Assigned(); }
  // One tick, called by the realisation.
  void Timer();

private:
  void Update();
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};
