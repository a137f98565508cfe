#pragma once
// Raster environment values set for the length of a scope and put back afterwards. The raster
// environment (platform/model/raster/RasterEnvironment.h) is one set of values for the process;
// these setters assume that one thread at a time changes a given name.
//
//   {
//     ScopedEnableInGPTContext gp(true, environmentManager);   // "GPT" true, "GPEnvMgr" set
//     ScopedRasterEnvironmentSetting s(u"CellSize", Variant(30.0));
//     ...                                                      // code that reads them
//   }                                                          // both put back
// When the raster environment cannot be made, every operation here does nothing (and the getters
// give null).
#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ComPtr.h"
#include "platform/model/raster/RasterEnvironment.h"
#include "tessik/Export.h"

// Marks that code runs inside a geoprocessing tool ("GPT") and publishes the tool's environment
// manager ("GPEnvMgr"), its AOI parameter ("GPTAOI") and its layer analysis properties
// ("GPLyrProps").
class TESSIK_API ScopedEnableInGPTContext {
 public:
  // "GPT" is set to `enable` unless it already holds a boolean (an outer scope's), which stays;
  // a given environment manager is put under "GPEnvMgr" in either case.
  explicit ScopedEnableInGPTContext(bool enable = true, IUnknown* environmentManager = nullptr);
  // Clears "GPT" and "GPEnvMgr", whatever they held before the scope (an inner scope's end
  // clears them for the outer one too). Each copy clears them in its own destructor.
  ~ScopedEnableInGPTContext();
  ScopedEnableInGPTContext(const ScopedEnableInGPTContext& other);
  ScopedEnableInGPTContext& operator=(const ScopedEnableInGPTContext& other);

  // "GPT" holds a true boolean.
  static bool IsEnabled();
  // The objects under "GPEnvMgr", "GPTAOI" and "GPLyrProps"; null unless the value is an object.
  static ComPtr<IUnknown> GetEnvironment();
  static ComPtr<IUnknown> GetToolAOIParam();
  static ComPtr<IUnknown> GetLyrAnalysisProps();
  // Null clears the value.
  static void PutToolAOIParam(IUnknown* aoi);
  static void PutLyrAnalysisProps(IUnknown* properties);
  // Suspend: when enabled, clears "GPT" and notes it under "_gptbkup"; Resume puts a noted value
  // back and clears "_gptbkup". Between them code runs as if outside a tool.
  static void Suspend();
  static void Resume();

 private:
  ComPtr<IRasterEnvironment> environment_;
};

// Sets one named raster environment value and puts the previous one back at its end (an empty
// previous value clears the name again).
class TESSIK_API ScopedRasterEnvironmentSetting {
 public:
  ScopedRasterEnvironmentSetting() = default;
  ScopedRasterEnvironmentSetting(const OLECHAR* name, const VARIANT& value);
  ~ScopedRasterEnvironmentSetting();
  // Copies restore the saved value in their own destructors as well.
  ScopedRasterEnvironmentSetting(const ScopedRasterEnvironmentSetting& other) = default;
  ScopedRasterEnvironmentSetting& operator=(const ScopedRasterEnvironmentSetting& other) = default;

  // Puts `value` under `name`: with overwrite false, a name that holds a value is left alone and
  // the result is S_FALSE; otherwise the result of the put. A setter that already changed a name
  // puts that name's previous value back before it takes another name, and keeps the first
  // previous value when it changes the same name again, so its end restores what was there
  // before it.
  HRESULT PutProperty(const OLECHAR* name, const VARIANT& value, bool overwrite);

 private:
  ComPtr<IRasterEnvironment> environment_;
  BString name_;
  Variant saved_;
};

namespace RasterUtil {

// Copying into a file geodatabase: a path that holds ".gdb" (in any case) sets "FGDBCopyRaster"
// to "TRUE" for the scope. At the end, a present "FGDBCopyRaster" becomes "FALSE", whoever set it.
class TESSIK_API FGDBCopyRasterHelper {
 public:
  explicit FGDBCopyRasterHelper(const OLECHAR* path);
  ~FGDBCopyRasterHelper();
  FGDBCopyRasterHelper(const FGDBCopyRasterHelper&) = default;
  FGDBCopyRasterHelper& operator=(const FGDBCopyRasterHelper&) = default;
};

}  // namespace RasterUtil
