// The image control.
#pragma once

#include "platform/win32/WinControl.h"

// Shows an icon from the program's resources.
class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent* AOwner) : TGraphicControl(AOwner) {}
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The picture: an icon resource of this program.
  void SetIcon(int ResourceId);
  void Paint(HDC DC) override;
  // An icon of its own size keeps it; its centre moves with the scale.
  void ChangeScale(int M, int D) override;

private:
  bool FAutoSize = false;
  HICON FIcon = nullptr;  // shared resource icon, not destroyed
  int FIconWidth = 0, FIconHeight = 0;
};
