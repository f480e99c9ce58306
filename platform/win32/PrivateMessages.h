// The framework's own window messages. Whoever posts one from outside only
// causes what the receiver would do anyway: a look, never a decision.
#pragma once

#include <windows.h>

// To the application window: look whether the framework's windows still
// exist (a destroy notice only asks for this look, since anyone can send
// one).
constexpr UINT WM_TESSAREN_CHECKWINDOWS = WM_APP + 0x201;
// To a pinned window: put it back as it must be.
constexpr UINT WM_TESSAREN_RESTOREPIN = WM_APP + 0x202;
