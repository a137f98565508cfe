/*
 * Builds a multithreaded map cooker and hands it over fully configured, so callers deal with one
 * call instead of a row of setters. It does not start any work itself.
 */
#include "tessik/MultithreadedMapCooker.h"

namespace CacheUtils {

ComPtr<IMultithreadedMapCooker> PrepareMultithreadedMapCooker(
    const OLECHAR* serviceName, IMapCooker* cooker, const OLECHAR* cacheFolder, const OLECHAR* mapName,
    IGeometry* area, ILongArray* levels, kovoMapCacheUpdateMode mode, LONG threadCount,
    kovoWGXAntialiasingMode antialiasing, kovoWGXTextAAlias textAntialiasing, const OLECHAR* reportFolder,
    SHORT option1, SHORT option2, double interval, IJSONObject* options, IArray* items) {
  ComPtr<IMultithreadedMapCooker> mt;
  // Callers must test for null, the only sign that creation failed.
  if (FAILED(CreateObject(kMultithreadedMapCookerClass, &mt)) || !mt) return nullptr;
  mt->put_ServiceName(serviceName);
  mt->putref_MapCooker(cooker);
  mt->put_CacheFolder(cacheFolder);
  mt->put_MapName(mapName);
  mt->putref_Area(area);
  mt->putref_Levels(levels);
  mt->put_UpdateMode(mode);
  mt->put_ThreadCount(threadCount);
  mt->SetAntialiasing(antialiasing, textAntialiasing);
  // Without a report folder the report settings, options and items are all left out, even when
  // they were passed.
  if (reportFolder && *reportFolder) {
    mt->SetReport(reportFolder, option1, option2, interval);
    mt->putref_Options(options);
    mt->putref_Items(items);
  }
  return mt;
}

}  // namespace CacheUtils
