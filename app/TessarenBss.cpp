// Program TessarenBss: the single-instance lock, then the application with
// its main form; the form's host component decides the mode while the form
// is created.
#include <windows.h>

#include "BssWin32.h"
#include "Forms.h"
#include "SystemLibrary.h"
#include "UnitBss.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any library is loaded: nothing beside the program can be loaded
  // in place of a system library.
  RestrictLibrarySearchToSystemDirectory();
  // Module Bss's start-up step; its shut-down step is the guard's end.
  TBssInstanzSperre InstanzMutex;
  if (InstanzMutex.AndereInstanz()) return 0;
  BssPlattformSetzen(&BssWin32Plattform());

  TApplication app;
  try {
    Application->Initialize();
    Application->SetTitle(L"Die Tessaren - Bildschirmschoner");
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  } catch (...) {
    Application->HandleUnknownException();
  }
  return 0;
}
