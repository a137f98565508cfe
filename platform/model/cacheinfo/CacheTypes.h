#pragma once
// Enumerations of the object model's tile caches (32-bit, stored and handed on as given).
#include <cstdint>

// State of one tile.
enum kovoTileState : int32_t {
  kovoTileStateNormal = 0,
  kovoTileStateMissing = 1,  // known to be missing, or reported as failed too often
  kovoTileStateFailed = 2,
};

// What a cache update does with the tiles of its area: 1 and 2 delete every tile, any other value
// only empty exploded tile files; 2 also deletes bundles left without tiles.
enum kovoMapCacheUpdateMode : int32_t {
  kovoMapCacheUpdateRecreateEmptyTiles = 0,
  kovoMapCacheUpdateRecreateAllTiles = 1,
  kovoMapCacheUpdateDeleteTiles = 2,
};

// Layout of a tile package; 2 puts levels under "tile".
enum kovoTilePackageVersion : int32_t {
  kovoTilePackageVersionNone = 0,
  kovoTilePackageVersion1 = 1,
  kovoTilePackageVersion2 = 2,
};
