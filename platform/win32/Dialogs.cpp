/*
 * Shows a text in a system message box and returns once the user has answered it.
 */
#include "platform/win32/Dialogs.h"

#include <windows.h>

#include "platform/win32/Application.h"

void ShowMessage(const std::wstring& Text) {
  const std::wstring title = Application != nullptr ? Application->Title() : std::wstring();
  MessageBoxW(nullptr, Text.c_str(), title.c_str(), MB_OK | MB_TASKMODAL);
}
