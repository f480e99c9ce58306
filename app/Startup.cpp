#include "app/Startup.h"

bool RunStartup(TStartupSteps& Steps) {
  // The platform starts first (nothing may load a library from beside the
  // program, colours resolve through the system); the lock comes last, when
  // every module is ready, as the component framework's units start.
  Steps.Platform();
  Steps.RenderUnit();
  Steps.ComponentPack();
  return Steps.InstanceLock();
}
