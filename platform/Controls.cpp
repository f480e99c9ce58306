#include "platform/Controls.h"

#include <algorithm>

TControl::~TControl() { SetParent(nullptr); }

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
  BeginLoading(this);
}

TCustomForm::~TCustomForm() {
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
  if (FEnabled && FOnTimer) FOnTimer(this);
}
