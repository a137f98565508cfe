#pragma once
// The floating-point unit's state. `_fpreset` puts it back to the default (round to nearest, no
// exceptions enabled, flags clear), as catch clauses do before they turn an exception into a result.
#include <cfenv>

inline void _fpreset() { std::fesetenv(FE_DFL_ENV); }
