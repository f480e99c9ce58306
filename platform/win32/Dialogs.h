// The message dialog: a text with one OK button, centred on the screen, the
// application title as its caption.
#pragma once

#include <string>

void ShowMessage(const std::wstring& Text);
