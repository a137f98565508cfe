#pragma once
// DrawKit's antialiasing settings of a drawing run (32-bit, stored and handed on as given; the
// values are those of stored settings, so the gaps stay).
#include <cstdint>

enum kovoWGXAntialiasingMode : int32_t {
  kovoWGXAntialiasingNone = 0,
  kovoWGXAntialiasingFastest = 1,
  kovoWGXAntialiasingFast = 3,
  kovoWGXAntialiasingNormal = 6,
  kovoWGXAntialiasingBest = 8,
};

enum kovoWGXTextAAlias : int32_t {
  kovoWGXTextAAliasNone = 0,
  kovoWGXTextAAliasDefault = 1,
  kovoWGXTextAAliasForce = 2,
  kovoWGXTextAAliasForceForTransformed = 3,
};
