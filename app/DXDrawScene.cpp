/*
 * Stores the pointers that the scene's calls dereference, so Attach comes first.
 */
#include "app/DXDrawScene.h"

void TDXDrawScene::Attach(TDXDraw* Draw, TDXImageList* Images) {
  FDraw = Draw;
  FImages = Images;
}
