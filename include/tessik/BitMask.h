#pragma once
// The validity mask of raster blocks, exported by the library; the class is declared once, beside
// the raster kit that supplies part of it.
#include "platform/pixelkit/BitMask.h"
