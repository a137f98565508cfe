/*
 * Exports the version as a static string that callers never free.
 */
#include "include/tessik/Export.h"

extern "C" TESSIK_API const char* TessikVersion() { return "0.1.0"; }
