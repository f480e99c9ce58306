// The framework's colours and fonts on Win32.
#pragma once

#include <windows.h>

#include "platform/Graphics.h"

// The colour as the system's drawing functions take it.
COLORREF ColorToRGB(TColor Color);
// A font object for the framework's font; the caller owns it.
HFONT CreateFontHandle(const TFont& Font);
// Lets the portable code resolve system colours through the system itself
// (a start-up step of the Windows program).
void InstallSystemColors();
// The screen's pixels per inch (the system's setting; 96 when unreadable).
int ScreenPixelsPerInch();
