// Resource numbers and names of the program.
#pragma once

#define IDI_TESSAREN 1   // main icon, window icon and Image1's picture
#define IDS_DESCRIPTION 1  // the name the system's screensaver list shows
#define IDB_LOGO_NAME L"LOGO"  // the logo as a packed DIB (bitmap resource)
