// Program TessarenBss: the modules' start-up steps (the single-instance lock
// last), then the application with its main form; the form's host component
// decides the mode while the form is created.
#include <windows.h>

#include <optional>

#include "app/LogoAnimation.h"
#include "app/Startup.h"
#include "app/UnitBss.h"
#include "platform/win32/Application.h"
#include "platform/win32/Graphics.h"
#include "platform/win32/SystemLibrary.h"
#include "render/DXRenderDraw.h"
#include "saverhost/BssWin32.h"

namespace {

class TProgramStartup : public TStartupSteps {
 public:
  void Platform() override {
    // Before any library is loaded: nothing beside the program can be
    // loaded in place of a system library.
    RestrictLibrarySearchToSystemDirectory();
    InstallSystemColors();
  }
  void RenderUnit() override { RenderUnitStartup(); }
  void ComponentPack() override { ComponentPackStartup(); }
  bool InstanceLock() override {
    Lock.emplace();
    return !Lock->AndereInstanz();
  }
  // Module Bss's lock; its shut-down step is the guard's end.
  std::optional<TBssInstanzSperre> Lock;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TProgramStartup startup;
  if (!RunStartup(startup)) return 0;
  SetBssPlatform(&BssWin32Platform());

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
