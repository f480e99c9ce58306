/*
 * Binds the scene to its display components and seeds the logo's random places.
 */
#include "app/DXDrawScene.h"

#include <windows.h>

void TDXDrawScene::Attach(TDXDraw* Draw, TDXImageList* Images, TDXTimer* Timer) {
  FDraw = Draw;
  FImages = Images;
  FTimer = Timer;
}

void TDXDrawScene::StartTimer() {
  if (FTimer) FTimer->SetEnabled(true);
}

uint64_t TDXDrawScene::ClockSeed() {
  // A Seed of 0 counts too: presence is tested, not value.
  if (Seed) return *Seed;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetTickCount64()) << 32);
}
