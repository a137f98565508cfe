#pragma once
// Zeroed memory blocks for tile-sized work (bitmaps, pixel blocks). A tile call makes and drops a
// few blocks of one size; freed one by one, blocks of that size end up above the allocator's trim
// threshold and go back to the system, so every call would fault its pages in again. Each thread
// keeps its last few freed blocks of up to 1 MiB instead.
#include <cstddef>

#include "platform/Export.h"

namespace blockcache {

// A zeroed block of `size` bytes (at least one), null when memory cannot be had; free it with Give.
PLATFORM_API void* Take(size_t size);
// Hands a block of Take back (null is ignored); any thread may give it.
PLATFORM_API void Give(void* block, size_t size);

}  // namespace blockcache
