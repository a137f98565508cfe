#pragma once
// The process-wide raster objects: the raster environment (named values that a tool sets for the
// code it calls) and the raster object cache (objects kept under a name), and the raster object
// that names a raster by its path. Every creation of the environment or the cache reaches the one
// object of the process; each locks its own state, so threads may put and read names at once.
//
//   ComPtr<IRasterEnvironment> env;  CreateObject(kRasterEnvironmentClass, &env);
//   env->PutSetting(name, Variant(true));
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/ole/Variant.h"

// Names are matched exactly (case and length). Values are copied in and out (an object in a
// VT_UNKNOWN or VT_DISPATCH is held with a reference until its name is cleared or put again).
QZ_INTERFACE(IRasterEnvironment, IUnknown, "{C4389938-6C6E-45F5-A9BA-B0BA47003AF3}")
  // The named value; VT_EMPTY when it was never set or was cleared. E_INVALIDARG for a null or
  // empty name.
  virtual HRESULT GetSetting(BSTR name, VARIANT* value) = 0;
  // Stores a copy under the name; a VT_EMPTY value clears it.
  virtual HRESULT PutSetting(BSTR name, VARIANT value) = 0;
  // S_OK with the value when the name holds one, S_FALSE with VT_EMPTY otherwise.
  virtual HRESULT QuerySetting(BSTR name, VARIANT* value) = 0;
};

// Keys are VT_BSTR texts matched exactly; any other key is E_INVALIDARG. Objects are held with a
// reference until removed, replaced or the cache is cleared.
QZ_INTERFACE(IRasterObjectCache, IUnknown, "{A0E417D6-B507-4729-9F73-7D74F88A8C27}")
  // Keeps the object under the key, replacing what the key held; a null object is E_POINTER.
  virtual HRESULT Add(VARIANT key, IUnknown* object) = 0;
  // The object under the key (a new reference); S_FALSE and null when the key holds none.
  virtual HRESULT Find(VARIANT key, IUnknown** object) = 0;
  virtual HRESULT Contains(VARIANT key, VARIANT_BOOL* contains) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // The key of entry `index` in the order the keys sort (code units); E_INVALIDARG outside.
  virtual HRESULT get_Key(LONG index, VARIANT* key) = 0;
  // Replaces an existing entry's object only; S_FALSE (and nothing kept) for a key it lacks.
  virtual HRESULT Replace(VARIANT key, IUnknown* object) = 0;
  virtual HRESULT Clear() = 0;
  // Drops the key's entry; S_FALSE when there is none.
  virtual HRESULT Remove(VARIANT key) = 0;
};

// A raster named by its path; it holds the path and opens nothing.
QZ_INTERFACE(IRasterObject, IUnknown, "{9EA22309-41B3-4EEF-8BF2-718D4CEEE50F}")
  // A VT_BSTR copy of the path, VT_EMPTY before one is given.
  virtual HRESULT get_Path(VARIANT* path) = 0;
  // A VT_BSTR path; other types are E_INVALIDARG.
  virtual HRESULT put_Path(VARIANT path) = 0;
};

constexpr CLSID kRasterEnvironmentClass = MakeGuid("{45BA43E7-D715-4295-A00F-3F7B12E46313}");
// ProgID "kovoRaster.RasterEnvironment" (singleton).
constexpr CLSID kRasterObjectCacheClass = MakeGuid("{8324AD7D-0CE9-4659-AD98-76F48C6AD280}");
// ProgID "kovoRaster.RasterObjectCache" (singleton).
constexpr CLSID kRasterObjectClass = MakeGuid("{9FC56017-C155-4BF7-8BE9-E5FD8998BC4E}");
// ProgID "kovoRaster.RasterObject".
