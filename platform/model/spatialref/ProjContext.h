#pragma once
// PROJ objects are bound to the context that made them and a context serves one thread, so each
// thread gets its own context (made on first use, destroyed at thread exit) together with caches
// of the CRS and transformation objects it built. Not exported.
#include <proj.h>

#include <memory>
#include <string>
#include <utility>

namespace spatialref {

struct PjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

// The calling thread's context; PROJ's logging is off, network access is never enabled, and it
// opens only regular files below PROJ's own data folders (its search paths), for reading.
PJ_CONTEXT* ThreadContext();

// Whether a WKT text from outside names a file for PROJ to open: a PROJ-string parameter in any of
// its quoted texts (an EXTENSION["PROJ4", ...], a "PROJ CRS string" remark, a "PROJ-based" method)
// or a PARAMETERFILE whose value is more than a bare file name (a path, "~", a leading ".").
bool WktNamesOutsideFile(const std::string& wkt);

// The calling thread's CRS object for a WKT text (owned by the cache; valid until the next call
// on this thread that builds something new). Null when PROJ rejects the text.
PJ* CachedCrs(const std::string& wkt);
// The CRS objects of two texts, both valid together (the second lookup never drops the first).
std::pair<PJ*, PJ*> CachedCrsPair(const std::string& a, const std::string& b);
// A transformation between two CRS texts with longitude/easting first on both sides.
PJ* CachedTransform(const std::string& fromWkt, const std::string& toWkt);

}  // namespace spatialref
