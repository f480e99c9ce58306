// The main form under Wine on a virtual display: its display control's
// first set-up starts the animation and only then switches the frame timer
// on; a close query switches it off for good.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/UnitBss.h"
#include "platform/win32/Application.h"
#include "tests/saverhost/HostDouble.h"

namespace {

// Stands in the display control's OnInitialize to see the timer just before
// the form's handler runs.
struct TInitializeWatch : TObject {
  TForm1* Form = nullptr;
  bool TimerOnBefore = true;
  void Initialize(TObject* Sender) {
    TimerOnBefore = Form->DXTimer1->Enabled();
    Form->DXDraw1Initialize(Sender);
  }
};

TEST(Form, TheFrameTimerGoesOnWithTheDisplaysSetUpAndOffWithTheCloseQuery) {
  // The configuration face: the host component leaves the form as designed
  // and the hidden display control still sets itself up on the first show.
  TestPlatform platform;
  platform.Kommando = L"C:\\Saver\\TessarenBss.scr /c";
  SetBssPlatform(&platform);
  auto* app = new TApplication();
  TForm1* form = nullptr;
  app->CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->DXTimer1->Enabled()) << "switched off at load";
  EXPECT_FALSE(form->DXDraw1->Initialized());

  // The display control's OnInitialize, as the first show raises it.
  TInitializeWatch watch;
  watch.Form = form;
  form->DXDraw1->OnInitialize = TNotifyEvent(&watch, &TInitializeWatch::Initialize);
  form->Show();
  app->ProcessMessages();
  ASSERT_TRUE(form->DXDraw1->Initialized());
  EXPECT_FALSE(watch.TimerOnBefore);
  EXPECT_TRUE(form->DXTimer1->Enabled());
  // The start values are in place: 305 pixels wide halves the 600 of the logo.
  EXPECT_EQ(form->Animation.ScaleDivisor, 2);
  EXPECT_EQ(form->Animation.RangeX, form->DXDraw1->Width() - 300);
  EXPECT_EQ(form->Animation.FadeAlpha, 255);
  EXPECT_EQ(form->Animation.EffectPhase, 0);

  bool canClose = false;
  form->Bss1CloseQuery(form->Bss1, canClose);
  EXPECT_TRUE(canClose);
  EXPECT_FALSE(form->DXTimer1->Enabled());
  app->ProcessMessages();
  EXPECT_FALSE(form->DXTimer1->Enabled()) << "nothing else switches it on again";

  delete app;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  SetBssPlatform(nullptr);
}

}  // namespace
