#pragma once
// The EMF writer on libEMF. libEMF brings its own Windows declarations, so its one user
// (EmfBridge.cpp) includes nothing of this platform and this header only standard types.
#include <cstdint>
#include <string>

namespace emfbridge {

// An enhanced metafile of the picture (width x height words 0xAARRGGBB, tight rows) whose frame is
// its size at `dpi`, drawn as one filled rectangle per run of equal colour in a row. False with
// the reason in `error` when libEMF fails.
bool WriteEmf(const uint32_t* pixels, int width, int height, double dpi, std::string* bytes, std::string* error);

}  // namespace emfbridge
