#pragma once
// Preparing a host's multithreaded cooker for a caching run. The multithreaded cooker belongs to
// the host: it registers a class under kMultithreadedMapCookerClass that answers
// IMultithreadedMapCooker; this library only creates it and hands it the run's parameters, one
// setter after the other. What the parameters mean is the host's.
#include "platform/com/ClassRegistry.h"
#include "platform/drawkit/Antialiasing.h"
#include "platform/model/json/JSON.h"
#include "tessik/Export.h"
#include "tessik/MapCooker.h"

QZ_INTERFACE(IMultithreadedMapCooker, IUnknown, "{C38CCBBE-D3AC-43AE-838E-E15C8298A717}")
  // Runs the prepared job (the host calls it; preparation does not).
  virtual HRESULT Run() = 0;
  virtual HRESULT put_ServiceName(const OLECHAR* name) = 0;
  // The single-threaded cooker that draws the tiles.
  virtual HRESULT putref_MapCooker(IMapCooker* cooker) = 0;
  virtual HRESULT put_CacheFolder(const OLECHAR* folder) = 0;
  virtual HRESULT put_MapName(const OLECHAR* name) = 0;
  virtual HRESULT putref_Area(IGeometry* area) = 0;
  virtual HRESULT putref_Levels(ILongArray* levels) = 0;
  virtual HRESULT put_UpdateMode(kovoMapCacheUpdateMode mode) = 0;
  virtual HRESULT put_ThreadCount(LONG count) = 0;
  // Not used by preparation.
  virtual HRESULT put_Priority(LONG priority) = 0;
  virtual HRESULT SetAntialiasing(kovoWGXAntialiasingMode mode, kovoWGXTextAAlias textMode) = 0;
  virtual HRESULT putref_Items(IArray* items) = 0;
  virtual HRESULT putref_Options(IJSONObject* options) = 0;
  virtual HRESULT SetReport(const OLECHAR* folder, SHORT option1, SHORT option2, double interval) = 0;
};

constexpr CLSID kMultithreadedMapCookerClass = MakeGuid("{48678AB0-2194-4713-8F3D-349CF049068F}");

namespace CacheUtils {

// Creates the host's multithreaded cooker and hands it, in this order: the service name, the
// cooker, the cache folder, the map name, the area, the levels, the update mode, the thread count
// and both antialiasing modes; then, only when the report folder is not empty, the report
// settings (folder, the two shorts and the interval), the options and the items. Null when the
// object cannot be created or lacks the interface. The setters' results are not looked at.
TESSIK_API ComPtr<IMultithreadedMapCooker> PrepareMultithreadedMapCooker(
    const OLECHAR* serviceName, IMapCooker* cooker, const OLECHAR* cacheFolder, const OLECHAR* mapName,
    IGeometry* area, ILongArray* levels, kovoMapCacheUpdateMode mode, LONG threadCount,
    kovoWGXAntialiasingMode antialiasing, kovoWGXTextAAlias textAntialiasing, const OLECHAR* reportFolder,
    SHORT option1, SHORT option2, double interval, IJSONObject* options, IArray* items);

}  // namespace CacheUtils
