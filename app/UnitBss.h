// Module UnitBss: the main form TForm1 with its three faces (configuration
// dialog, preview, saver surface) and its components.
#pragma once

#include "saverhost/Bss.h"
#include "display/win32/DXClass.h"
#include "display/win32/DXDraws.h"
#include "display/win32/DXImageList.h"
#include "platform/win32/Application.h"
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
  // What the animation draws on: the display control, the logo item and the
  // frame timer of this form.
  class TFormScene : public TLogoScene {
   public:
    explicit TFormScene(TForm1& Form) : F(Form) {}
    int32_t Width() override;
    int32_t Height() override;
    int32_t LogoWidth() override;
    int32_t LogoHeight() override;
    bool CanDraw() override;
    void Fill(uint32_t Pixel) override;
    void DrawBlended(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Alpha) override;
    void DrawBlendedRotated(int32_t X, int32_t Y, int32_t Width, int32_t Height, double PivotX, double PivotY,
                            int32_t Angle, int32_t Alpha) override;
    void Flip() override;
    void StartTimer() override;
    uint64_t ClockSeed() override;

   private:
    TForm1& F;
  };
  TPictureCollectionItem& Logo() { return DXImageList1->Items().Items(0); }

  TFormScene FScene{*this};
 public:
  // The animation state (ScaleDivisor, EffectPhase, LogoX, ...).
  TLogoAnimation Animation{FScene};

private:
  // The form's design data, read in loading order.
  void DesignLaden();
};

extern TForm1* Form1;
