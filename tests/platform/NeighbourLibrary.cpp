// A library of no use but to be found, or not, beside a test program.
#include <windows.h>

extern "C" __declspec(dllexport) int TessarenNeighbour() { return 42; }
