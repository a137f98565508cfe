#pragma once
// A raster over a tile cache, as far as the cooker sets one up: the raster cache keeps the
// cache's definition and its tile reader as given, opens only on an existing cache folder and
// then hands out a dataset describing the cache. It reads no pixels.
//
//   cache = new kRasterCacheClass as IRasterCache
//   cache->putref_SpatialReference(sr); putref_Origin(origin); put_TileWidth(256); put_TileHeight(256);
//   cache->putref_Extent(extent); putref_TileReader(cooker); put_Key(data)
//   IRasterCacheOpen: Open(cache folder); get_Dataset(&dataset)
//   dataset -> ICacheRasterDataset: get_Properties(&properties) -> putref_Helper(new kRasterCacheHelperClass)
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/ole/Variant.h"

QZ_INTERFACE(IRasterCache, IUnknown, "{918D0A2C-A74B-446B-911D-0814E41B3EE1}")
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  // The upper-left corner of the tiling grid.
  virtual HRESULT putref_Origin(IPoint* origin) = 0;
  virtual HRESULT get_Origin(IPoint** origin) = 0;
  // Pixels; below 1 is E_INVALIDARG.
  virtual HRESULT put_TileWidth(LONG width) = 0;
  virtual HRESULT get_TileWidth(LONG* width) = 0;
  virtual HRESULT put_TileHeight(LONG height) = 0;
  virtual HRESULT get_TileHeight(LONG* height) = 0;
  virtual HRESULT putref_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  // What answers for the cache's tiles (the cooker's tile reader). Held without a reference, since
  // the reader owns the cache (a reference would keep both alive for good); it outlives the cache.
  virtual HRESULT putref_TileReader(IUnknown* reader) = 0;
  virtual HRESULT get_TileReader(IUnknown** reader) = 0;
  // The caller's key bytes, kept as a pointer and never read here; the caller keeps them alive.
  virtual HRESULT put_Key(BYTE* key) = 0;
  virtual HRESULT get_Key(BYTE** key) = 0;
  // The value of pixels that hold nothing; empty (VT_EMPTY) for formats that carry transparency.
  virtual HRESULT put_NoDataValue(VARIANT value) = 0;
  virtual HRESULT get_NoDataValue(VARIANT* value) = 0;
  // Two settings the cache keeps for its users (0 until set), not interpreted here.
  virtual HRESULT put_SettingA(LONG value) = 0;
  virtual HRESULT get_SettingA(LONG* value) = 0;
  virtual HRESULT put_SettingB(LONG value) = 0;
  virtual HRESULT get_SettingB(LONG* value) = 0;
};

QZ_INTERFACE(IRasterCacheOpen, IUnknown, "{7ACA3D01-0629-11D2-8D24-0000F8780535}")
  // Opens on a cache folder that exists: HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) for anything
  // else (a missing path, a file), E_INVALIDARG for an empty one. Reopening replaces the dataset.
  virtual HRESULT Open(const OLECHAR* path) = 0;
  // A new reference to the dataset of the last Open; E_FAIL before one succeeded.
  virtual HRESULT get_Dataset(IUnknown** dataset) = 0;
};

// The cache's part of a dataset; its helper is held with a reference.
QZ_INTERFACE(IRasterCacheProperties, IUnknown, "{5B7A8E42-3C1D-4F6A-9E20-7D4C1B8A6F13}")
  virtual HRESULT putref_Helper(IUnknown* helper) = 0;
  virtual HRESULT get_Helper(IUnknown** helper) = 0;
};

// A dataset describing the cache it was opened on, with what the cache was given at that time.
QZ_INTERFACE(ICacheRasterDataset, IUnknown, "{0D668D08-92C1-4999-9A77-490790821969}")
  virtual HRESULT get_Path(BSTR* path) = 0;
  virtual HRESULT get_TileWidth(LONG* width) = 0;
  virtual HRESULT get_TileHeight(LONG* height) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT get_Properties(IRasterCacheProperties** properties) = 0;
};

// A helper a dataset's properties are given; it holds nothing yet.
QZ_INTERFACE(IRasterCacheHelper, IUnknown, "{25C98A24-1331-49A0-BCF2-4F5155E1E016}")
};

constexpr CLSID kRasterCacheClass = MakeGuid("{084900F3-5789-47F6-844F-02BE3CEC5ACF}");        // "kovoRaster.RasterCache"
constexpr CLSID kRasterCacheHelperClass = MakeGuid("{FE5D7778-565C-449E-A194-1A35432CC156}");  // "kovoRaster.RasterCacheHelper"
