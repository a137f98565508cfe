#pragma once
// Holders that keep a resource or a changed setting for the length of a scope: a critical
// section, an entry of the process-wide raster object cache, the spatial reference environment's
// HV transformation switch, a geographic coordinate system's left longitude, and a raster command
// with the distributed commander that runs it. None reports an error; what cannot be reached is
// left alone, and the end of the scope then undoes nothing.
#include "platform/basekit/Sync.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ComPtr.h"
#include "platform/model/raster/Commander.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/Export.h"

// Holds the caller's critical section (none: nothing) on this thread for its lifetime. Not
// copyable: a copy would leave the section once more than it entered it.
class TESSIK_API RasterLockHelper {
 public:
  explicit RasterLockHelper(CRITICAL_SECTION* section) : section_(section) {
    if (section_) EnterCriticalSection(section_);
  }
  ~RasterLockHelper() {
    if (section_) LeaveCriticalSection(section_);
  }
  RasterLockHelper(const RasterLockHelper&) = delete;
  RasterLockHelper& operator=(const RasterLockHelper&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// Keeps an object in the raster object cache under a name for its lifetime. The helper holds no
// reference of its own: the cache does. Copies remove the entry in their own destructors too.
class TESSIK_API RasterObjectCacheHelper {
 public:
  // A null object adds nothing.
  RasterObjectCacheHelper(const OLECHAR* name, IUnknown* object);
  // Adds a new raster object of that path; a null or empty path adds nothing.
  RasterObjectCacheHelper(const OLECHAR* name, const OLECHAR* path);
  ~RasterObjectCacheHelper();
  RasterObjectCacheHelper(const RasterObjectCacheHelper&) = default;
  RasterObjectCacheHelper& operator=(const RasterObjectCacheHelper&) = default;

 private:
  void Add(const OLECHAR* name, IUnknown* object);

  Variant key_;  // VT_BSTR once an object was added
};

namespace RasterUtil {

// Turns the spatial reference environment's HV transformation switch on or off until Restore or
// the end of the scope, whichever comes first, then puts back the value it found.
class TESSIK_API HVTransformHelper {
 public:
  explicit HVTransformHelper(bool value);
  ~HVTransformHelper() { Restore(); }
  HVTransformHelper(const HVTransformHelper&) = delete;
  HVTransformHelper& operator=(const HVTransformHelper&) = delete;
  void Restore();

 private:
  ComPtr<ISpatialReferenceHVSwitch> switch_;
  VARIANT_BOOL saved_ = VARIANT_FALSE;
};

// Puts a geographic coordinate system's left longitude back when it lets go of the system.
class TESSIK_API LeftLongitudeResetHelper {
 public:
  LeftLongitudeResetHelper() = default;
  ~LeftLongitudeResetHelper() { reset(nullptr); }
  LeftLongitudeResetHelper(const LeftLongitudeResetHelper&) = delete;
  LeftLongitudeResetHelper& operator=(const LeftLongitudeResetHelper&) = delete;

  // Puts the held system's saved left longitude back, then holds `gcs` (null, or one without the
  // left longitude interface: nothing) and saves its current left longitude.
  void reset(IGeographicCoordinateSystem* gcs);

 private:
  ComPtr<IGeographicCoordinateSystem2> gcs_;
  double saved_ = 0.0;
};

// At its end, has the commander finish the command (IDistributedCommander2: Complete with the
// command when there is one, then Stop; otherwise IRasterCommanderControl::Stop). Copies do so
// in their own destructors as well.
class TESSIK_API MultithreadedCommanderHelper {
 public:
  MultithreadedCommanderHelper(IDistributedCommander* commander, IRasterCommand* command)
      : commander_(commander), command_(command) {}
  ~MultithreadedCommanderHelper();
  MultithreadedCommanderHelper(const MultithreadedCommanderHelper&) = default;
  MultithreadedCommanderHelper& operator=(const MultithreadedCommanderHelper&) = default;

 private:
  ComPtr<IDistributedCommander> commander_;
  ComPtr<IRasterCommand> command_;
};

}  // namespace RasterUtil
