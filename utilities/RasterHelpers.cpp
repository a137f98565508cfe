/*
 * Ties changes to shared raster state to the lifetime of small helper objects. Each helper
 * remembers what it changed only once the step it depends on has succeeded, and undoes nothing
 * otherwise. A cache entry is removed, a saved switch or longitude setting is written back, and a
 * running commander is stopped.
 */
#include "tessik/RasterHelpers.h"

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/RasterEnvironment.h"

namespace {

// Adding and removing each obtain the cache here, so their pairing relies on every creation
// reaching the same cache. The result is null when creation fails.
ComPtr<IRasterObjectCache> TheCache() {
  ComPtr<IRasterObjectCache> cache;
  CreateObject(kRasterObjectCacheClass, &cache);
  return cache;
}

}  // namespace

// ---- RasterObjectCacheHelper --------------------------------------------------------------------

RasterObjectCacheHelper::RasterObjectCacheHelper(const OLECHAR* name, IUnknown* object) {
  if (object) Add(name, object);
}

RasterObjectCacheHelper::RasterObjectCacheHelper(const OLECHAR* name, const OLECHAR* path) {
  // Without a path nothing is created, and the empty key tells the destructor that there is no
  // entry to remove.
  if (!path || !*path) return;
  ComPtr<IRasterObject> raster;
  if (FAILED(CreateObject(kRasterObjectClass, &raster))) return;
  if (FAILED(raster->put_Path(Variant(path)))) return;
  Add(name, raster);
}

void RasterObjectCacheHelper::Add(const OLECHAR* name, IUnknown* object) {
  ComPtr<IRasterObjectCache> cache = TheCache();
  if (!cache) return;
  // The key is kept only once there is an entry to remove, so a failed add removes nothing later.
  Variant key(name);
  if (key.vt == VT_BSTR && SUCCEEDED(cache->Add(key, object))) key_ = std::move(key);
}

RasterObjectCacheHelper::~RasterObjectCacheHelper() {
  if (key_.vt != VT_BSTR) return;
  if (ComPtr<IRasterObjectCache> cache = TheCache()) cache->Remove(key_);
}

// ---- RasterUtil::HVTransformHelper --------------------------------------------------------------

RasterUtil::HVTransformHelper::HVTransformHelper(bool value) {
  ComPtr<ISpatialReferenceHVSwitch> hv;
  if (FAILED(CreateObject(kSpatialReferenceEnvironmentClass, &hv))) return;
  // The old value is read before the new one is written, and `switch_` is set last. Restore
  // therefore writes back only a value that was really read.
  if (FAILED(hv->get_UseHVTransformation(&saved_))) return;
  hv->put_UseHVTransformation(value ? VARIANT_TRUE : VARIANT_FALSE);
  switch_ = std::move(hv);
}

void RasterUtil::HVTransformHelper::Restore() {
  if (!switch_) return;
  switch_->put_UseHVTransformation(saved_);
  // Dropping the switch makes a second Restore do nothing.
  switch_.Reset();
}

// ---- RasterUtil::LeftLongitudeResetHelper -------------------------------------------------------

void RasterUtil::LeftLongitudeResetHelper::reset(IGeographicCoordinateSystem* gcs) {
  // The previous system gets its value back before the next one is read. If the same system is
  // passed again, its original value is saved, not a changed one. Passing null only restores.
  if (gcs_) gcs_->PutLeftLongitude(VARIANT_TRUE, saved_);
  gcs_ = ComPtr<IGeographicCoordinateSystem2>::QueryFrom(gcs);
  if (gcs_ && FAILED(gcs_->GetLeftLongitude(VARIANT_TRUE, &saved_))) gcs_.Reset();
}

// ---- RasterUtil::MultithreadedCommanderHelper ---------------------------------------------------

RasterUtil::MultithreadedCommanderHelper::~MultithreadedCommanderHelper() {
  if (commander_) {
    if (auto commander2 = commander_.As<IDistributedCommander2>()) {
      // The pending command is completed before the commander stops, and both references are
      // released only after that.
      if (command_) commander2->Complete(command_);
      commander2->Stop();
    } else if (auto control = commander_.As<IRasterCommanderControl>()) {
      control->Stop();
    }
  }
  command_.Reset();
  commander_.Reset();
}
