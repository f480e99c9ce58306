// The standard label.
#pragma once

#include <string>

#include "platform/win32/WinControl.h"

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* AOwner);
  const std::wstring& Caption() const { return FCaption; }
  void SetCaption(std::wstring Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  // A font of its own; otherwise the form's.
  void SetFont(const TFont& Value);
  bool ParentFont() const { return FParentFont; }
  const TFont& Font() const;
  void Paint(HDC DC) override;
  void ChangeScale(int M, int D) override;
  // The width of the caption in the label's font on the screen, as Paint
  // draws it.
  int TextWidth() const;

private:
  std::wstring FCaption;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FParentFont = true;
  TFont FFont;
};

// Every label of fixed size that is narrower than its caption widens to it
// (FitWidths: around its alignment, the form growing where it must).
void FitLabelsToText(TCustomForm& Form, int Margin);
