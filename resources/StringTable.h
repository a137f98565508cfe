#pragma once
// The library's compiled-in English string table (language 1033), registered under the
// library's own module handle at load.
#include <cstddef>

#include "platform/basekit/Resources.h"

namespace TessikResources {
const StringTableEntry* EnglishStringTable(size_t* count);
}
