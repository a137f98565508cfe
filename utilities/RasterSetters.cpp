/*
 * Changes named settings of the raster environment for a limited scope and offers static access to
 * some of them. The values live in the environment, not in the setter objects, so code elsewhere
 * can read what a setter wrote. This relies on each created environment object reaching the same
 * settings. An empty variant stands for a setting without a value, both when reading and when
 * clearing.
 */
#include "tessik/RasterSetters.h"

#include "platform/com/ClassRegistry.h"

namespace {

constexpr const OLECHAR* kInTool = u"GPT";
constexpr const OLECHAR* kEnvironmentManager = u"GPEnvMgr";
constexpr const OLECHAR* kToolAOI = u"GPTAOI";
constexpr const OLECHAR* kLayerAnalysisProperties = u"GPLyrProps";
constexpr const OLECHAR* kSuspendedInTool = u"_gptbkup";
constexpr const OLECHAR* kFGDBCopyRaster = u"FGDBCopyRaster";

ComPtr<IRasterEnvironment> TheEnvironment() {
  ComPtr<IRasterEnvironment> env;
  CreateObject(kRasterEnvironmentClass, &env);
  return env;
}

// A null environment or a setting that yields nothing gives an empty variant, so callers test `vt`
// before they use the value.
Variant Get(IRasterEnvironment* env, const OLECHAR* name) {
  Variant v;
  if (env) env->GetSetting(BString(name), &v);
  return v;
}

HRESULT Put(IRasterEnvironment* env, const OLECHAR* name, const VARIANT& value) {
  return env ? env->PutSetting(BString(name), value) : E_POINTER;
}

ComPtr<IUnknown> GetObject(const OLECHAR* name) {
  Variant v = Get(TheEnvironment(), name);
  // A value of any other type gives a null pointer, just like a missing setting.
  return v.vt == VT_UNKNOWN ? ComPtr<IUnknown>(v.punkVal) : ComPtr<IUnknown>();
}

void PutObject(const OLECHAR* name, IUnknown* object) {
  // A null object clears the setting by writing an empty variant, which GetObject then reads as
  // null.
  Put(TheEnvironment(), name, object ? Variant(object) : Variant());
}

}  // namespace

// ---- ScopedEnableInGPTContext -------------------------------------------------------------------

ScopedEnableInGPTContext::ScopedEnableInGPTContext(bool enable, IUnknown* environmentManager)
    : environment_(TheEnvironment()) {
  if (!environment_) return;
  // A flag that is already a boolean is kept. If an outer scope set true, an inner one constructed
  // with false leaves it true.
  if (Get(environment_, kInTool).vt != VT_BOOL) Put(environment_, kInTool, Variant(enable));
  if (environmentManager) Put(environment_, kEnvironmentManager, Variant(environmentManager));
}

ScopedEnableInGPTContext::~ScopedEnableInGPTContext() {
  if (!environment_) return;
  Put(environment_, kInTool, Variant());
  Put(environment_, kEnvironmentManager, Variant());
}

ScopedEnableInGPTContext::ScopedEnableInGPTContext(const ScopedEnableInGPTContext& other)
    : environment_(other.environment_) {}

ScopedEnableInGPTContext& ScopedEnableInGPTContext::operator=(const ScopedEnableInGPTContext& other) {
  environment_ = other.environment_;
  return *this;
}

bool ScopedEnableInGPTContext::IsEnabled() {
  Variant v = Get(TheEnvironment(), kInTool);
  // The type is tested before the value, so a cleared or absent flag counts as not enabled.
  return v.vt == VT_BOOL && v.boolVal != 0;
}

ComPtr<IUnknown> ScopedEnableInGPTContext::GetEnvironment() { return GetObject(kEnvironmentManager); }
ComPtr<IUnknown> ScopedEnableInGPTContext::GetToolAOIParam() { return GetObject(kToolAOI); }
ComPtr<IUnknown> ScopedEnableInGPTContext::GetLyrAnalysisProps() { return GetObject(kLayerAnalysisProperties); }
void ScopedEnableInGPTContext::PutToolAOIParam(IUnknown* aoi) { PutObject(kToolAOI, aoi); }
void ScopedEnableInGPTContext::PutLyrAnalysisProps(IUnknown* properties) {
  PutObject(kLayerAnalysisProperties, properties);
}

void ScopedEnableInGPTContext::Suspend() {
  // Suspending acts only on an enabled flag. A second call before Resume returns here, and the
  // note made by the first one stays in place.
  if (!IsEnabled()) return;
  ComPtr<IRasterEnvironment> env = TheEnvironment();
  Put(env, kInTool, Variant());
  // The note is kept in the environment under its own name, so Resume can find it without any
  // object being passed between the two calls.
  Put(env, kSuspendedInTool, Variant(true));
}

void ScopedEnableInGPTContext::Resume() {
  ComPtr<IRasterEnvironment> env = TheEnvironment();
  Variant noted = Get(env, kSuspendedInTool);
  // The flag comes back only if Suspend left a note. The note is then cleared, so a further Resume
  // does not touch the flag.
  if (noted.vt == VT_BOOL) Put(env, kInTool, noted);
  Put(env, kSuspendedInTool, Variant());
}

// ---- ScopedRasterEnvironmentSetting -------------------------------------------------------------

ScopedRasterEnvironmentSetting::ScopedRasterEnvironmentSetting(const OLECHAR* name, const VARIANT& value)
    : environment_(TheEnvironment()) {
  if (!environment_) return;
  saved_ = Get(environment_, name);
  // The name is recorded only after the old value has been saved; an empty name tells the
  // destructor that there is nothing to put back.
  name_ = name;
  Put(environment_, name, value);
}

ScopedRasterEnvironmentSetting::~ScopedRasterEnvironmentSetting() {
  // A setting that had no value was saved as an empty variant, so writing it back clears it again.
  if (environment_ && !name_.IsEmpty()) Put(environment_, name_, saved_);
}

HRESULT ScopedRasterEnvironmentSetting::PutProperty(const OLECHAR* name, const VARIANT& value, bool overwrite) {
  if (!name || !*name) return E_INVALIDARG;
  ComPtr<IRasterEnvironment> env = TheEnvironment();
  if (!env) return E_FAIL;
  environment_ = env;
  Variant current = Get(environment_, name);
  // Without `overwrite`, a setting that already has a value is left alone. The S_FALSE return
  // comes before the saved name and value change, so an earlier change is still undone by the
  // destructor.
  if (!overwrite && current.vt != VT_EMPTY) return S_FALSE;
  // What this setter changed before must still be put back: another name is restored now, and
  // for the same name the value from before the first change stays saved.
  const bool sameName = !name_.IsEmpty() && name_.view() == std::u16string_view(name);
  // For example, if A holds 1 and is set to 2 and then 3, the saved value stays 1. Setting B next
  // writes 1 back to A and saves B's old value.
  if (!sameName) {
    if (!name_.IsEmpty()) Put(environment_, name_, saved_);
    saved_ = std::move(current);
  }
  name_ = name;
  return Put(environment_, name_, value);
}

// ---- RasterUtil::FGDBCopyRasterHelper -----------------------------------------------------------

RasterUtil::FGDBCopyRasterHelper::FGDBCopyRasterHelper(const OLECHAR* path) {
  // The test ignores case and matches anywhere in the path, so "data/City.GDB/roads" switches the
  // setting on. Any other path leaves it untouched.
  if (path && String(path).FindNoCase(u".gdb") >= 0) Put(TheEnvironment(), kFGDBCopyRaster, Variant(u"TRUE"));
}

RasterUtil::FGDBCopyRasterHelper::~FGDBCopyRasterHelper() {
  ComPtr<IRasterEnvironment> env = TheEnvironment();
  if (!env) return;
  Variant present;
  // The helper keeps no record of whether it wrote the setting, so it asks the environment. Only
  // an exact S_OK leads to a write, which avoids adding a setting that is absent.
  if (env->QuerySetting(BString(kFGDBCopyRaster), &present) == S_OK) Put(env, kFGDBCopyRaster, Variant(u"FALSE"));
}
