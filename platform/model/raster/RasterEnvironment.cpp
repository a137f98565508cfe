/*
 * Keeps named values and named objects in two ordered maps, each behind its own mutex, and
 * provides a small object that holds a raster's path. Callers' values are copied, and objects
 * referenced, before the lock is taken; lookups copy or add a reference while it is still held, so
 * a result stays valid if another thread then drops the entry. Lookups report a missing name
 * through S_FALSE, a success code, except GetSetting, which answers S_OK with an empty value.
 */
#include "platform/model/raster/RasterEnvironment.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"

namespace raster {
namespace {

// A null BSTR reads as empty text. The length comes from the BSTR itself, so a zero character
// inside a name counts as part of it. The view borrows the caller's text, which is copied only
// when a new entry is inserted.
std::u16string_view TextOf(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Values replaced or removed leave the map under the lock and are cleared after it: an object
// released there may put or read settings again from its destructor.
class RasterEnvironment final : public ComObject<IRasterEnvironment> {
 public:
  HRESULT GetSetting(BSTR name, VARIANT* value) override { return Read(name, value, S_OK); }
  HRESULT QuerySetting(BSTR name, VARIANT* value) override { return Read(name, value, S_FALSE); }

  HRESULT PutSetting(BSTR name, VARIANT value) override {
    if (TextOf(name).empty()) return E_INVALIDARG;
    Variant copy(value);
    // The constructor has no HRESULT to return, so a type that differs from the source's marks a
    // failed copy. The map is still untouched here.
    if (copy.vt != value.vt) return E_OUTOFMEMORY;
    Variant old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = values_.find(TextOf(name));
      if (it != values_.end()) {
        // With 5 stored and 7 put, 5 moves to old and 7 takes its place; with VT_EMPTY put, 5
        // moves to old and the entry goes. Clearing a name that was never set changes nothing and
        // still returns S_OK.
        old = std::move(it->second);
        if (copy.vt == VT_EMPTY)
          values_.erase(it);
        else
          it->second = std::move(copy);
      } else if (copy.vt != VT_EMPTY) {
        values_.emplace(std::u16string(TextOf(name)), std::move(copy));
      }
    }
    return S_OK;
  }

 private:
  HRESULT Read(BSTR name, VARIANT* value, HRESULT whenAbsent) {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (TextOf(name).empty()) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(TextOf(name));
    if (it == values_.end()) return whenAbsent;
    return VariantCopy(value, &it->second);
  }

  std::mutex mutex_;
  std::map<std::u16string, Variant, std::less<>> values_;
};

// Keys are kept as their text; entries sort by it.
class RasterObjectCache final : public ComObject<IRasterObjectCache> {
 public:
  HRESULT Add(VARIANT key, IUnknown* object) override { return Keep(key, object, true); }
  HRESULT Replace(VARIANT key, IUnknown* object) override { return Keep(key, object, false); }

  HRESULT Find(VARIANT key, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (key.vt != VT_BSTR) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(TextOf(key.bstrVal));
    if (it == objects_.end()) return S_FALSE;
    // The caller's reference is added under the lock; after it, a Remove on another thread could
    // release the last one first.
    return it->second.CopyTo(object);
  }
  HRESULT Contains(VARIANT key, VARIANT_BOOL* contains) override {
    if (!contains) return E_POINTER;
    *contains = VARIANT_FALSE;
    if (key.vt != VT_BSTR) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    return OutBool(objects_.count(TextOf(key.bstrVal)) != 0, contains);
  }
  HRESULT get_Count(LONG* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutValue(static_cast<LONG>(objects_.size()), count);
  }
  HRESULT get_Key(LONG index, VARIANT* key) override {
    if (!key) return E_POINTER;
    VariantInit(key);
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= objects_.size()) return E_INVALIDARG;
    // The map has no random access, so this steps from the first entry. An index holds only while
    // the entries stay the same: of "a", "b", "c", index 1 is "b", but once "a" is removed it is
    // "c".
    auto it = std::next(objects_.begin(), index);
    return OutVariant(Variant(it->first.c_str()), key);
  }
  HRESULT Clear() override {
    // Declared outside the locked block so that the swapped-out objects are released after the
    // mutex is free. A destructor that calls back into this cache would otherwise block on it.
    std::map<std::u16string, ComPtr<IUnknown>, std::less<>> old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old.swap(objects_);
    }
    return S_OK;
  }
  HRESULT Remove(VARIANT key) override {
    if (key.vt != VT_BSTR) return E_INVALIDARG;
    ComPtr<IUnknown> old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = objects_.find(TextOf(key.bstrVal));
      if (it == objects_.end()) return S_FALSE;
      old = std::move(it->second);
      objects_.erase(it);
    }
    return S_OK;
  }

 private:
  HRESULT Keep(const VARIANT& key, IUnknown* object, bool add) {
    if (key.vt != VT_BSTR) return E_INVALIDARG;
    if (!object) return E_POINTER;
    // Locals are destroyed in reverse order, so the lock declared below is given up before held
    // and old release their objects. Moving these declarations after the lock would run foreign
    // destructors under it.
    ComPtr<IUnknown> held(object), old;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(TextOf(key.bstrVal));
    if (it != objects_.end()) {
      old = std::exchange(it->second, std::move(held));
    } else {
      if (!add) return S_FALSE;
      objects_.emplace(std::u16string(TextOf(key.bstrVal)), std::move(held));
    }
    return S_OK;
  }

  std::mutex mutex_;
  std::map<std::u16string, ComPtr<IUnknown>, std::less<>> objects_;
};

class RasterObject final : public ComObject<IRasterObject> {
 public:
  HRESULT get_Path(VARIANT* path) override { return OutVariant(path_, path); }
  HRESULT put_Path(VARIANT path) override {
    if (path.vt != VT_BSTR) return E_INVALIDARG;
    // The copy is made aside, so running out of memory leaves the previous path in place.
    Variant copy(path);
    if (copy.vt != VT_BSTR) return E_OUTOFMEMORY;
    path_ = std::move(copy);
    return S_OK;
  }

 private:
  Variant path_;
};

}  // namespace
}  // namespace raster

// The environment and the object cache are shared by the whole process, hence their mutexes; a
// raster object is made anew for each creation and has none.
QZ_REGISTER_SINGLETON(raster::RasterEnvironment, kRasterEnvironmentClass, u"kovoRaster.RasterEnvironment");
QZ_REGISTER_SINGLETON(raster::RasterObjectCache, kRasterObjectCacheClass, u"kovoRaster.RasterObjectCache");
QZ_REGISTER_CLASS(raster::RasterObject, kRasterObjectClass, u"kovoRaster.RasterObject");
