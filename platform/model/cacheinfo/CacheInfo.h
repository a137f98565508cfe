#pragma once
// Tile cache definition objects of the object model. Created by class id or ProgID; getters hand
// out the held object with a new reference (null with S_OK when none is held); puts of objects
// hold the caller's object itself (no copy). Every object also answers IClone (a deep copy).
//
// Defaults of a new object:
//   CacheInfo:        a new default TileCacheInfo, TileImageInfo and CacheStorageInfo.
//   TileCacheInfo:    no spatial reference, no origin, 256 x 256 tiles, 96 DPI, an empty LODInfos.
//   TileImageInfo:    format "PNG8", compression quality 75, band count 1, LERC error 0,
//                     antialiasing off.
//   CacheStorageInfo: kovoMapCacheStorageModeCompactV2, packet size 128.
//   CacheDatasetInfo: no extent.
//   LODInfo:          level id 0, scale 0, resolution 0.
#include "platform/Export.h"
#include "platform/com/Unknown.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/spatialref/SpatialReference.h"

enum kovoMapCacheStorageFormat : int32_t {
  kovoMapCacheStorageModeCompact = 0,
  kovoMapCacheStorageModeExploded = 1,
  kovoMapCacheStorageModeCompactV2 = 2,
};
static_assert(sizeof(kovoMapCacheStorageFormat) == 4);

struct ITileCacheInfo;
struct ITileImageInfo;
struct ICacheStorageInfo;
struct ILODInfos;
struct ILODInfo;

QZ_INTERFACE(ICacheInfo, IUnknown, "{A8ED7FA5-572B-4668-A6CC-F3EC9E6E06A8}")
  virtual HRESULT get_TileCacheInfo(ITileCacheInfo** out) = 0;
  virtual HRESULT put_TileCacheInfo(ITileCacheInfo* in) = 0;
  virtual HRESULT get_TileImageInfo(ITileImageInfo** out) = 0;
  virtual HRESULT put_TileImageInfo(ITileImageInfo* in) = 0;
};

QZ_INTERFACE(ICacheInfo2, ICacheInfo, "{E8C16C27-CDC1-4954-8461-495CC1F0936B}")
  virtual HRESULT get_CacheStorageInfo(ICacheStorageInfo** out) = 0;
  virtual HRESULT put_CacheStorageInfo(ICacheStorageInfo* in) = 0;
};

QZ_INTERFACE(ITileCacheInfo, IUnknown, "{F92F8C28-7EFA-4DA3-A126-5F2D2F117280}")
  virtual HRESULT get_SpatialReference(ISpatialReference** out) = 0;
  virtual HRESULT put_SpatialReference(ISpatialReference* in) = 0;
  // Top-left corner of the tile at row 0, column 0.
  virtual HRESULT get_Origin(IPoint** out) = 0;
  virtual HRESULT put_Origin(IPoint* in) = 0;
  // Tile width and height in pixels; below 1 is E_INVALIDARG.
  virtual HRESULT get_TileCols(LONG* width) = 0;
  virtual HRESULT put_TileCols(LONG width) = 0;
  virtual HRESULT get_TileRows(LONG* height) = 0;
  virtual HRESULT put_TileRows(LONG height) = 0;
  // The DPI rounded to a whole number; below 1 is E_INVALIDARG.
  virtual HRESULT get_Dpi(LONG* dpi) = 0;
  virtual HRESULT put_Dpi(LONG dpi) = 0;
  virtual HRESULT get_LODInfos(ILODInfos** out) = 0;
  virtual HRESULT put_LODInfos(ILODInfos* in) = 0;
  // Called after the level list was rebuilt: levels with a resolution but no scale get the scale
  // of that resolution at the DPI (needs a spatial reference; without one nothing changes).
  virtual HRESULT RecalcLODs() = 0;
};

// The same properties, the DPI as a double (the precise DPI; not finite or <= 0 is E_INVALIDARG).
QZ_INTERFACE(ITileCacheInfo2, IUnknown, "{990CCDA4-EF79-4271-95AB-70384D82893A}")
  virtual HRESULT get_SpatialReference(ISpatialReference** out) = 0;
  virtual HRESULT put_SpatialReference(ISpatialReference* in) = 0;
  virtual HRESULT get_Origin(IPoint** out) = 0;
  virtual HRESULT put_Origin(IPoint* in) = 0;
  virtual HRESULT get_TileCols(LONG* width) = 0;
  virtual HRESULT put_TileCols(LONG width) = 0;
  virtual HRESULT get_TileRows(LONG* height) = 0;
  virtual HRESULT put_TileRows(LONG height) = 0;
  virtual HRESULT get_Dpi(double* dpi) = 0;
  virtual HRESULT put_Dpi(double dpi) = 0;
  virtual HRESULT get_LODInfos(ILODInfos** out) = 0;
  virtual HRESULT put_LODInfos(ILODInfos* in) = 0;
};

QZ_INTERFACE(ITileImageInfo, IUnknown, "{035F6865-018A-4E22-BCA7-E842DC37667D}")
  // The tile format word, kept as given ("PNG8", "JPEG", "MIXED", ...); null is E_POINTER.
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT put_Format(const OLECHAR* format) = 0;
  virtual HRESULT get_CompressionQuality(LONG* quality) = 0;
  virtual HRESULT put_CompressionQuality(LONG quality) = 0;
};

QZ_INTERFACE(ITileImageInfo2, ITileImageInfo, "{BA70976D-27AE-42E2-8691-EA99E0D75158}")
  virtual HRESULT get_BandCount(LONG* count) = 0;
  virtual HRESULT put_BandCount(LONG count) = 0;
  virtual HRESULT get_LERCError(double* error) = 0;
  virtual HRESULT put_LERCError(double error) = 0;
};

QZ_INTERFACE(ITileImageInfo3, IUnknown, "{444DDE9A-5092-406C-B966-16F5831F886C}")
  virtual HRESULT get_Format(BSTR* format) = 0;
  virtual HRESULT put_Format(const OLECHAR* format) = 0;
  virtual HRESULT get_CompressionQuality(LONG* quality) = 0;
  virtual HRESULT put_CompressionQuality(LONG quality) = 0;
  virtual HRESULT get_Antialiasing(VARIANT_BOOL* on) = 0;
  virtual HRESULT put_Antialiasing(VARIANT_BOOL on) = 0;
};

QZ_INTERFACE(ICacheStorageInfo, IUnknown, "{EB364386-BE9E-4FF0-B4EB-1033467A5287}")
  // Any 32-bit value is stored as given (readers decide what an unknown one means).
  virtual HRESULT get_StorageFormat(kovoMapCacheStorageFormat* format) = 0;
  virtual HRESULT put_StorageFormat(kovoMapCacheStorageFormat format) = 0;
  // Tiles per bundle side; stored as given.
  virtual HRESULT get_PacketSize(LONG* size) = 0;
  virtual HRESULT put_PacketSize(LONG size) = 0;
};

QZ_INTERFACE(ICacheDatasetInfo, IUnknown, "{6D3DB88A-6D14-458A-A7CB-045ABBED6D6D}")
  virtual HRESULT get_Extent(IEnvelope** out) = 0;
  virtual HRESULT put_Extent(IEnvelope* in) = 0;
};

QZ_INTERFACE(ILODInfos, IUnknown, "{CCBC4CAD-4C92-43B8-B675-999E6C2D98DC}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG for an index outside 0 .. count - 1.
  virtual HRESULT get_Element(LONG index, ILODInfo** out) = 0;
  virtual HRESULT RemoveAll() = 0;
  // Holds the caller's level object; null is E_POINTER.
  virtual HRESULT Add(ILODInfo* lod) = 0;
  // Index 0 .. count (count appends); else E_INVALIDARG.
  virtual HRESULT Insert(LONG index, ILODInfo* lod) = 0;
};

QZ_INTERFACE(ILODInfo, IUnknown, "{757C37ED-EEC5-48A6-B48C-C8600CE8037E}")
  virtual HRESULT get_LevelID(LONG* id) = 0;
  virtual HRESULT put_LevelID(LONG id) = 0;
  virtual HRESULT get_Scale(double* scale) = 0;
  virtual HRESULT put_Scale(double scale) = 0;
  // Map units per pixel.
  virtual HRESULT get_Resolution(double* resolution) = 0;
  virtual HRESULT put_Resolution(double resolution) = 0;
};

constexpr CLSID kCacheInfoClass = MakeGuid("{262E345E-B6CB-41CD-9F88-5453741E63F4}");          // "kovoCarto.CacheInfo"
constexpr CLSID kTileCacheInfoClass = MakeGuid("{01312017-7D38-4D2B-91A0-05C548ADE7F3}");      // "kovoCarto.TileCacheInfo"
constexpr CLSID kTileImageInfoClass = MakeGuid("{0CA787D5-FCAE-412D-85D8-61AA304B1AE1}");      // "kovoCarto.TileImageInfo"
constexpr CLSID kCacheStorageInfoClass = MakeGuid("{4C99435B-A3F7-4662-8E16-38CF3A83554A}");   // "kovoCarto.CacheStorageInfo"
constexpr CLSID kCacheDatasetInfoClass = MakeGuid("{8606E883-B497-4C34-A20B-B256848E1878}");   // "kovoCarto.CacheDatasetInfo"
constexpr CLSID kLODInfosClass = MakeGuid("{8CD19A51-334B-4C0A-BC97-A3FDEA0A1CE0}");           // "kovoCarto.LODInfos"
constexpr CLSID kLODInfoClass = MakeGuid("{35BD0F76-3CF3-4D0C-9C4A-D728CFE593A5}");            // "kovoCarto.LODInfo"
