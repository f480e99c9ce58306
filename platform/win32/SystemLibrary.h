// System libraries: where they are found, and that nothing else is.
#pragma once

#include <windows.h>

#include <string>

// The full path of a library in the system directory; empty when the
// directory cannot be read.
std::wstring SystemLibraryPath(const wchar_t* Name);

// Restricts the library search of the whole process to the system
// directory, so that no library beside the program (or in the current
// folder, or on the path) is ever loaded by name, by this program or by any
// system library it loads. False where the system cannot restrict it (an
// old system without the call); the program then goes on as before.
bool RestrictLibrarySearchToSystemDirectory();
