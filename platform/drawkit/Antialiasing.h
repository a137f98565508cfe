#pragma once
// DrawKit's antialiasing settings of a drawing run (32-bit, stored and handed on as given).
#include <cstdint>

enum kovoWGXAntialiasingMode : int32_t {
  kovoWGXAntialiasingNone = 0,
  kovoWGXAntialiasingFast = 1,
  kovoWGXAntialiasingNormal = 2,
  kovoWGXAntialiasingBest = 3,
};

enum kovoWGXTextAAlias : int32_t {
  kovoWGXTextAAliasNone = 0,
  kovoWGXTextAAliasNormal = 1,
  kovoWGXTextAAliasForce = 2,
};
