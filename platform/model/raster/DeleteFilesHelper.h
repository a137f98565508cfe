#pragma once
// PixelKit's file deletion for raster and cache tools. It reaches cloud stores through their VSI
// paths, so it sits beside the object model's stores rather than among the kits below them.
#include "platform/Export.h"
#include "platform/win/WinTypes.h"

struct ITrackCancel;

namespace RasterUtil {
// Deletes what `path` names: a file, or with an empty pattern a whole folder tree; with a pattern
// ("*.bundle", matched without regard to case) only the matching files directly in the folder.
// The path is local, or below a store's VSI root. Links are deleted, never followed. E_ABORT when
// the tracker cancels between files; the first failure otherwise (the rest is still tried).
PLATFORM_API HRESULT DeleteFilesHelper(const OLECHAR* path, const OLECHAR* pattern, ITrackCancel* cancel);
}  // namespace RasterUtil
