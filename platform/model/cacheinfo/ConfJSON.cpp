// The conf.json description object: the cache info JSON's tiling scheme and tile image parts and
// an extent, checked whole before anything is kept.
#include "platform/model/cacheinfo/ConfJSON.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ObjectHelpers.h"
#include "platform/model/json/JSONConverterGeometry.h"

namespace {

struct Level {
  LONG id = 0;
  double resolution = 0;
  double scale = 0;
};

// Gathers everything one read yields. The optional members keep "absent" apart from "empty":
// "lods": [] gives an engaged empty vector, which get_LODInfos returns as an empty list with S_OK,
// while a missing "lods" ends in S_FALSE.
struct Content {
  LONG cols = 256;
  LONG rows = 256;
  std::optional<std::vector<Level>> levels;
  ComPtr<ISpatialReference> sr;
  std::optional<WKSPoint> origin;
  ComPtr<IEnvelope> extent;
  std::optional<std::u16string> format;
};

bool Finite(double v) { return std::isfinite(v); }

// A member that must be an object when present; E_INVALIDARG for any other type.
HRESULT OptionalObject(IJSONObject* json, const OLECHAR* key, ComPtr<IJSONObject>& out) {
  // Callers reuse one pointer for several keys, so it is cleared first; otherwise an absent key
  // would leave the previous key's object in place.
  out = nullptr;
  LONG type = 0;
  // A failed type lookup counts as "not there". S_FALSE passes a FAILED test, so callers must look
  // at the pointer to learn whether the object was present.
  if (FAILED(json->GetMemberType(key, &type))) return S_FALSE;
  if (type != kovoJSONTypeObject) return E_INVALIDARG;
  VARIANT_BOOL found = VARIANT_FALSE;
  HRESULT hr = json->TryGetValueAsObject(key, &out, &found);
  return FAILED(hr) ? hr : S_OK;
}

// A whole positive 32-bit integer member (a whole double counts).
HRESULT PositiveLong(IJSONObject* json, const OLECHAR* key, LONG* out) {
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG v = 0;
  HRESULT hr = json->TryGetValueAsLong(key, &v, &found);
  if (FAILED(hr)) return hr;
  // A missing member is refused just like 0 or -1, so "cols" and "rows" are both required and the
  // 256 defaults never survive a successful read.
  if (!found || v < 1) return E_INVALIDARG;
  *out = v;
  return S_OK;
}

// Reads a finite double. A missing optional member returns S_FALSE and leaves the target
// untouched, so the value the caller put there stands.
HRESULT Number(IJSONObject* json, const OLECHAR* key, double* out, bool required) {
  VARIANT_BOOL found = VARIANT_FALSE;
  double v = 0;
  HRESULT hr = json->TryGetValueAsDouble(key, &v, &found);
  if (FAILED(hr)) return hr;
  if (!found) return required ? E_INVALIDARG : S_FALSE;
  if (!Finite(v)) return E_INVALIDARG;
  *out = v;
  return S_OK;
}

// Levels are collected in a local vector and reach the content only after the last one has passed,
// in array order. One bad level fails the entire read.
HRESULT ReadLevels(IJSONObject* tiles, Content& c) {
  LONG type = 0;
  if (FAILED(tiles->GetMemberType(u"lods", &type))) return S_OK;
  if (type != kovoJSONTypeArray) return E_INVALIDARG;
  ComPtr<IJSONArray> lods;
  VARIANT_BOOL found = VARIANT_FALSE;
  HRESULT hr = tiles->TryGetValueAsArray(u"lods", &lods, &found);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = lods->get_Count(&count))) return hr;
  std::vector<Level> levels;
  levels.reserve(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> lod;
    found = VARIANT_FALSE;
    if (FAILED(hr = lods->TryGetValueAsObject(i, &lod, &found))) return hr;
    if (!found || !lod) return E_INVALIDARG;
    Level l;
    VARIANT_BOOL hasId = VARIANT_FALSE;
    if (FAILED(hr = lod->TryGetValueAsLong(u"level", &l.id, &hasId))) return hr;
    if (!hasId) return E_INVALIDARG;
    if (FAILED(hr = Number(lod, u"resolution", &l.resolution, true))) return hr;
    // Zero and negative resolutions are refused, whereas a scale of 0 is accepted and looks the
    // same as a missing one: {"level": 3, "resolution": 10} becomes id 3, resolution 10, scale 0.
    if (!(l.resolution > 0)) return E_INVALIDARG;
    if (FAILED(hr = Number(lod, u"scale", &l.scale, false))) return hr;
    if (l.scale < 0) return E_INVALIDARG;
    levels.push_back(l);
  }
  c.levels = std::move(levels);
  return S_OK;
}

HRESULT ReadTileCacheInfo(IJSONObject* tiles, IJSONConverterGeometry* converter, Content& c) {
  HRESULT hr = PositiveLong(tiles, u"cols", &c.cols);
  if (SUCCEEDED(hr)) hr = PositiveLong(tiles, u"rows", &c.rows);
  if (SUCCEEDED(hr)) hr = ReadLevels(tiles, c);
  if (FAILED(hr)) return hr;
  ComPtr<IJSONObject> part;
  if (FAILED(hr = OptionalObject(tiles, u"spatialReference", part))) return hr;
  // Whatever error the converter reports, the caller sees E_INVALIDARG, since the fault is taken
  // to lie in the description.
  if (part && FAILED(hr = converter->ToSpatialReference(part, &c.sr))) return E_INVALIDARG;
  if (FAILED(hr = OptionalObject(tiles, u"origin", part))) return hr;
  if (part) {
    WKSPoint p{};
    // An origin needs both coordinates. The point is filled locally first, so an origin with "x"
    // alone fails here before the optional is engaged.
    if (FAILED(hr = Number(part, u"x", &p.X, true)) || FAILED(hr = Number(part, u"y", &p.Y, true))) return hr;
    c.origin = p;
  }
  return S_OK;
}

class ConfJSONDescription final : public ComObject<IJSONReadable, IConfJSONDescription> {
 public:
  HRESULT FromJSON(IJSONObjectSource* json) override {
    if (!json) return E_POINTER;
    try {
      // Each read starts from fresh defaults, so parts of an earlier read never mix in: if the
      // second description has no "extent", the extent of the first is gone after it succeeds.
      Content c;
      ComPtr<IJSONObject> part;
      HRESULT hr = OptionalObject(json, u"tileCacheInfo", part);
      if (FAILED(hr)) return hr;
      if (!part) return E_INVALIDARG;  // a description without a tiling scheme describes nothing
      ComPtr<IJSONConverterGeometry> converter;
      if (FAILED(hr = CreateObject(CLSID_JSONConverterGeometry, &converter))) return hr;
      if (FAILED(hr = ReadTileCacheInfo(part, converter, c))) return hr;
      if (FAILED(hr = OptionalObject(json, u"tileImageInfo", part))) return hr;
      if (part) {
        LONG type = 0;
        // A missing "format" is fine and leaves the optional empty, but a value of another type,
        // such as a number, is refused before any string read could be tried on it.
        if (SUCCEEDED(part->GetMemberType(u"format", &type))) {
          if (type != kovoJSONTypeString) return E_INVALIDARG;
          BSTR word = nullptr;
          VARIANT_BOOL found = VARIANT_FALSE;
          if (FAILED(hr = part->TryGetValueAsString(u"format", &word, &found))) return hr;
          c.format = std::u16string(word ? word : u"", word ? SysStringLen(word) : 0);
          SysFreeString(word);
        }
      }
      if (FAILED(hr = OptionalObject(json, u"extent", part))) return hr;
      if (part && FAILED(converter->ToEnvelope(part, &c.extent))) return E_INVALIDARG;
      // The only write to the held content, placed after the last check. Any return above leaves
      // the previous description as it was.
      content_ = std::move(c);
      return S_OK;
    } catch (const std::bad_alloc&) {
      // The helpers above allocate without catching anything themselves; their bad_alloc ends here
      // as an HRESULT instead of leaving a COM method as an exception.
      return E_OUTOFMEMORY;
    }
  }

  HRESULT get_TileCols(LONG* width) override { return OutValue(content_.cols, width); }
  HRESULT get_TileRows(LONG* height) override { return OutValue(content_.rows, height); }
  // Builds a new list with new level objects on every call, so a caller may edit the result
  // without changing what later calls return.
  HRESULT get_LODInfos(ILODInfos** levels) override {
    if (!levels) return E_POINTER;
    *levels = nullptr;
    if (!content_.levels) return S_FALSE;
    ComPtr<ILODInfos> list;
    HRESULT hr = CreateObject(kLODInfosClass, &list);
    for (const Level& l : *content_.levels) {
      ComPtr<ILODInfo> lod;
      // Every step tests hr first, so after one failure the rest of the loop does nothing, and a
      // list that could not be created is never dereferenced.
      if (SUCCEEDED(hr)) hr = CreateObject(kLODInfoClass, &lod);
      if (SUCCEEDED(hr)) hr = lod->put_LevelID(l.id);
      if (SUCCEEDED(hr)) hr = lod->put_Resolution(l.resolution);
      if (SUCCEEDED(hr)) hr = lod->put_Scale(l.scale);
      if (SUCCEEDED(hr)) hr = list->Add(lod);
    }
    // On failure the caller's pointer stays null and the smart pointer releases the partly filled
    // list.
    if (FAILED(hr)) return hr;
    *levels = list.Detach();
    return S_OK;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return Copy(content_.sr, sr); }
  HRESULT get_Origin(IPoint** origin) override {
    if (!origin) return E_POINTER;
    *origin = nullptr;
    // S_FALSE counts as success, so callers must test the pointer as well as the HRESULT.
    if (!content_.origin) return S_FALSE;
    ComPtr<IPoint> p;
    HRESULT hr = CreateObject(kPointClass, &p);
    if (SUCCEEDED(hr)) hr = p->PutCoords(content_.origin->X, content_.origin->Y);
    if (FAILED(hr)) return hr;
    *origin = p.Detach();
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override { return Copy(content_.extent, extent); }
  HRESULT get_Format(BSTR* format) override {
    if (!format) return E_POINTER;
    *format = nullptr;
    return content_.format ? OutText(*content_.format, format) : S_FALSE;
  }

 private:
  // Shared by the getters of held objects. Handing out a clone instead of the held object keeps a
  // caller's later changes out of this description.
  template <class T>
  static HRESULT Copy(const ComPtr<T>& held, T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!held) return S_FALSE;
    return OutNew(CloneOf(held.Get()), out);
  }

  // Replaced as a unit by FromJSON and only read by the getters.
  Content content_;
};

}  // namespace

QZ_REGISTER_CLASS(ConfJSONDescription, kConfJSONDescriptionClass, u"kovoCarto.ConfJSONDescription");
