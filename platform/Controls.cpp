/*
 * Holds the state of controls, forms and timers and passes changes on. A control's setters store
 * the value and call Invalidate, which climbs to the parent form; a form without a parent ends the
 * chain here. A form lists the controls placed on it, separately from the components it owns, and
 * can scale them or widen them to fit. Timers report their changes to one global service, which
 * may be absent.
 */
#include "platform/Controls.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// The product is 64-bit so that it cannot overflow, and adding D / 2 before dividing rounds: 7 at
// 120 / 96 gives (840 + 48) / 96 = 9, and -7 gives -9.
int ScaleValue(int Value, int M, int D) {
  if (D <= 0) return Value;
  const long long p = static_cast<long long>(Value) * M;
  const long long q = p >= 0 ? (p + D / 2) / D : -((-p + D / 2) / D);
  return static_cast<int>(std::clamp<long long>(q, INT32_MIN, INT32_MAX));
}

TControl::~TControl() { SetParent(nullptr); }

void TControl::ChangeScale(int M, int D) {
  SetBounds(ScaleValue(FLeft, M, D), ScaleValue(FTop, M, D), ScaleValue(FWidth, M, D), ScaleValue(FHeight, M, D));
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  Invalidate();
}

void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Invalidate();
}

void TControl::SetAlign(TAlign Value) {
  FAlign = Value;
  Invalidate();
}

void TControl::SetColor(TColor Value) {
  FColor = Value;
  Invalidate();
}

void TControl::SetParent(TCustomForm* Value) {
  if (FParent == Value) return;
  if (FParent != nullptr) {
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    FParent->Invalidate();
  }
  FParent = Value;
  if (FParent != nullptr) {
    FParent->FControls.push_back(this);
    Invalidate();
  }
}

void TControl::Invalidate() {
  if (FParent != nullptr && FParent != this) FParent->Invalidate();
}

TCustomForm::TCustomForm(TComponent* AOwner) : TControl(AOwner) {
  FVisible = false;
  FLeft = 0;
  FTop = 0;
  FWidth = 320;
  FHeight = 240;
  // Components created with this form as owner start in the loading state until EndLoading runs.
  BeginLoading(this);
}

TCustomForm::~TCustomForm() {
  // Walks a copy, since SetParent erases from FControls. Controls the form owns are deleted later,
  // by the base destructor, when FControls is gone, so they must be detached here.
  for (TControl* c : std::vector<TControl*>(FControls)) c->SetParent(nullptr);
}

void TCustomForm::SetClientSize(int AWidth, int AHeight) {
  FClientWidth = AWidth;
  FClientHeight = AHeight;
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FClientWidth = -1;
  FClientHeight = -1;
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::ScaleBy(int M, int D) {
  if (M == D || M <= 0 || D <= 0) return;
  // Saved first because ChangeScale ends in SetBounds, which resets both to -1, the mark for no
  // wish.
  const int cw = FClientWidth, ch = FClientHeight;
  TControl::ChangeScale(M, D);  // position and outer size; drops the client size wish
  if (cw >= 0) SetClientSize(ScaleValue(cw, M, D), ScaleValue(ch, M, D));
  FFont.Height = ScaleValue(FFont.Height, M, D);
  for (TControl* c : FControls) c->ChangeScale(M, D);
}

void FitWidths(TCustomForm& Form, int Margin, const std::function<std::optional<TWidthWish>(TControl&)>& Wish) {
  const int width = Form.ClientWidth() >= 0 ? Form.ClientWidth() : Form.Width();
  int right = width;  // the client area's right edge as it becomes
  std::vector<TControl*> widened, centred;
  for (TControl* c : Form.Controls()) {
    if (c->Align() == alClient) continue;
    const std::optional<TWidthWish> w = Wish(*c);
    if (!w || w->Width <= c->Width()) continue;
    const int grow = w->Width - c->Width();
    // Measured before widening, so that the control keeps its old distance to the right edge, up
    // to Margin.
    const int gapRight = width - (c->Left() + c->Width());
    int left = c->Left();
    if (w->Anchor == taCenter) left -= grow / 2;
    if (w->Anchor == taRightJustify) left -= grow;
    // Not nearer to the left side than the margin (or than it was).
    left = std::max(left, std::min(c->Left(), Margin));
    // One pixel of tolerance covers an odd difference between the two widths.
    if (w->Anchor == taCenter && std::abs(2 * c->Left() + c->Width() - width) <= 1) centred.push_back(c);
    c->SetBounds(left, c->Top(), w->Width, c->Height());
    // With width 200 and Margin 8, a control at 100 that is 92 wide and wants 112 needs 100 + 112
    // + 8 = 220.
    right = std::max(right, left + w->Width + std::clamp(gapRight, 0, Margin));
    widened.push_back(c);
  }
  if (right == width) return;
  for (TControl* c : Form.Controls()) {
    if (c->Align() == alClient || std::find(widened.begin(), widened.end(), c) != widened.end()) continue;
    // Widened controls are excluded above, as their place already counted towards right.
    if (c->Left() + c->Width() >= width) c->SetLeft(c->Left() + right - width);
  }
  // What was centred in the client area stays centred in it.
  for (TControl* c : centred) c->SetLeft((right - c->Width()) / 2);
  Form.SetClientSize(right, Form.ClientHeight() >= 0 ? Form.ClientHeight() : Form.Height());
}

// Not owned here; while it is null, timers only keep their values.
static TTimerService* gTimerService = nullptr;
void SetTimerService(TTimerService* Service) { gTimerService = Service; }
TTimerService* TimerService() { return gTimerService; }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  if (gTimerService != nullptr) gTimerService->Removed(this);
}

void TTimer::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Update();
}

void TTimer::SetInterval(std::uint32_t Value) {
  if (FInterval == Value) return;
  FInterval = Value;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  Update();
}

void TTimer::Update() {
  if (gTimerService != nullptr) gTimerService->Changed(this);
}

void TTimer::Timer() {
  // Checked again at the tick, so one that arrives after the timer was disabled raises nothing.
  if (FEnabled && FOnTimer) FOnTimer(this);
}
