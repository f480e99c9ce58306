/*
 * Draws a 32-pixel icon and, with auto-size on, keeps the control's bounds at the icon's size.
 */
#include "platform/win32/ExtCtrls.h"

#include "platform/win32/WindowClass.h"

void TImage::SetAutoSize(bool Value) {
  FAutoSize = Value;
  if (FAutoSize && FIcon != nullptr) SetBounds(FLeft, FTop, FIconWidth, FIconHeight);
}

void TImage::SetIcon(int ResourceId) {
  FIcon = static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(ResourceId), IMAGE_ICON, 32, 32, LR_SHARED));
  FIconWidth = FIcon != nullptr ? 32 : 0;
  FIconHeight = FIconWidth;
  if (FAutoSize && FIcon != nullptr) SetBounds(FLeft, FTop, FIconWidth, FIconHeight);
  Invalidate();
}

void TImage::ChangeScale(int M, int D) {
  if (!FAutoSize || FIcon == nullptr) return TGraphicControl::ChangeScale(M, D);
  // Uses twice the centre to stay in whole numbers: left 10 and width 32 give 52, scaled by 3/2
  // that is 78, and (78 - 32) / 2 = 23 is the new left.
  const int cx = ScaleValue(2 * FLeft + FWidth, M, D), cy = ScaleValue(2 * FTop + FHeight, M, D);
  SetBounds((cx - FWidth) / 2, (cy - FHeight) / 2, FWidth, FHeight);
}

void TImage::Paint(HDC DC) {
  if (FIcon != nullptr) DrawIconEx(DC, FLeft, FTop, FIcon, FIconWidth, FIconHeight, 0, nullptr, DI_NORMAL);
}
