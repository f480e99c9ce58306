// Module UnitBss: the main form TForm1 with its three faces (configuration
// dialog, preview, saver surface) and its components.
#pragma once

#include "saverhost/Bss.h"
#include "display/win32/DXClass.h"
#include "display/win32/DXDraws.h"
#include "display/win32/DXImageList.h"
#include "platform/win32/Application.h"
#include "app/DXDrawScene.h"
#include "app/LogoAnimation.h"

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* AOwner);

  TBss* Bss1 = nullptr;
  TDXDraw* DXDraw1 = nullptr;
  TDXImageList* DXImageList1 = nullptr;
  TDXTimer* DXTimer1 = nullptr;
  TImage* Image1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void Bss1Vorschau(TObject* Sender, THandle VorschauHandle);
  void Bss1Execute(TObject* Sender);
  void Bss1CloseQuery(TObject* Sender, bool& CanClose);
  void DXDraw1Initialize(TObject* Sender);
  void DXTimer1Timer(TObject* Sender, std::int32_t LagCount);

private:
  // What the animation draws on: the display control and the logo item of
  // this form.
  TDXDrawScene FScene;
 public:
  // The animation state (ScaleDivisor, EffectPhase, LogoX, ...).
  TLogoAnimation Animation{FScene};

private:
  // The form's design data, read in loading order.
  void LoadDesign();
};

extern TForm1* Form1;
