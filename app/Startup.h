// The program's start-up: every module's start-up step, in one place and in
// one order, before the main sequence proper.
#pragma once

// The steps, as the modules provide them.
class TStartupSteps {
 public:
  virtual ~TStartupSteps() = default;
  // The platform's modules: the library search and the system colours.
  virtual void Platform() = 0;
  // The render unit: processor check, saturation and cosine tables.
  virtual void RenderUnit() = 0;
  // The component pack: the animation's cosine table.
  virtual void ComponentPack() = 0;
  // Module Bss: the single-instance lock; false when another copy holds it.
  virtual bool InstanceLock() = 0;
};

// Runs the steps in their order; false when the process is to end at once
// with exit code 0 (another copy runs).
bool RunStartup(TStartupSteps& Steps);
