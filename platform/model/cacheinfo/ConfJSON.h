#pragma once
// The conf.json description object: the description a cache folder may carry instead of conf.xml.
// It reads itself from a JSON object (IJSONReadable) in the one JSON form of a tiling scheme, the
// cache info JSON's "tileCacheInfo" and "tileImageInfo" objects, beside an "extent" envelope;
// docs/CACHE_DESCRIPTIONS.md lists the keys. A read that fails changes nothing.
//
//   ComPtr<IJSONReadable> d;  CreateObject(kConfJSONDescriptionClass, &d);
//   d->FromJSON(ComPtr<IJSONObjectSource>::QueryFrom(json));
//   ComPtr<IConfJSONDescription> conf = ComPtr<IConfJSONDescription>::QueryFrom(d);
#include "platform/com/ClassRegistry.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/json/JSON.h"
#include "platform/model/spatialref/SpatialReference.h"

// What was read. Objects come out as new objects the caller owns; a part the file did not give is
// null with S_FALSE. Before a successful read: 256 x 256 tiles and nothing else.
QZ_INTERFACE(IConfJSONDescription, IUnknown, "{28E745A8-0617-4EB0-B8BD-272A945ED117}")
  virtual HRESULT get_TileCols(LONG* width) = 0;
  virtual HRESULT get_TileRows(LONG* height) = 0;
  // The levels in the file's order, each with its level, resolution and scale as the file gives
  // them; null without "lods".
  virtual HRESULT get_LODInfos(ILODInfos** levels) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT get_Origin(IPoint** origin) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  // The tile format word as given; null without one.
  virtual HRESULT get_Format(BSTR* format) = 0;
};

// Answers IJSONReadable and IConfJSONDescription.
constexpr CLSID kConfJSONDescriptionClass = MakeGuid("{4F1E5FCA-2334-4280-B109-17B3CAF9290E}");  // "kovoCarto.ConfJSONDescription"
