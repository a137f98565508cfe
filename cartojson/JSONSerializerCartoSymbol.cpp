// Copies of symbol documents by their "type" word, and the default symbol of a geometry type.
#include <array>

#include "cartojson/CartoJSONAccess.h"
#include "tessik/JSONSerializerCarto.h"

using namespace cartojson;

// Copies a symbol document by choosing the copy method that fits its type word, and builds a
// default symbol document for a geometry type. The dispatcher only looks at the type; the chosen
// method reads it again and does the checking and copying. The default documents are put together
// from fixed values without any symbol object, using the same keys as the symbol writers.
HRESULT JSONSerializerCarto::CopyJSONSymbolJO(IJSONObject* json, IJSONObject** out) {
  if (!json) return E_INVALIDARG;
  if (!out) return E_POINTER;
  BString type;
  if (!ReadText(json, u"type", type) || type.IsEmpty()) return E_FAIL;
  const Word* w = FindWord(kSymbolTypes, type, true);
  // An unknown word gives a null entry, which is turned into kNone and ends in E_FAIL. A new kind
  // needs both an entry in kSymbolTypes and a case here.
  switch (w ? static_cast<SymbolKind>(w->value) : SymbolKind::kNone) {
    case SymbolKind::kSimpleMarker: return CopyJSONSimpleMarkerJO(json, out);
    case SymbolKind::kSimpleLine: return CopyJSONSimpleLineJO(json, out);
    case SymbolKind::kSimpleFill: return CopyJSONSimpleFillJO(json, out);
    case SymbolKind::kPictureMarker: return CopyJSONPictureMarkerJO(json, out);
    case SymbolKind::kPictureFill: return CopyJSONPictureFillJO(json, out);
    case SymbolKind::kText: return CopyJSONTextSymbolJO(json, out);
    case SymbolKind::kNone: break;
  }
  return E_FAIL;
}

namespace {

using Rgba = std::array<LONG, 4>;
// The values are written to the array in this order, with 255 last for an opaque colour.
constexpr Rgba kDefaultGrey = {110, 110, 110, 255};
constexpr Rgba kDefaultBlack = {0, 0, 0, 255};

void AddColorValues(IJSONObject* json, const OLECHAR* key, const Rgba& c) {
  // When no array can be made the key is still added, with a null pointer.
  ComPtr<IJSONArray> array = NewJSONArray();
  if (array)
    for (LONG v : c) array->AddLong(v);
  json->AddJSONArray(key, array);
}

// The black solid line of width 1: the default line, and the default fill's outline.
void AddDefaultLine(IJSONObject* json) {
  json->AddString(u"type", u"kovoSLS");
  json->AddString(u"style", u"kovoSLSSolid");
  AddColorValues(json, u"color", kDefaultBlack);
  json->AddDouble(u"width", 1);
}

}  // namespace

HRESULT JSONSerializerCarto::CreateJSONDefaultSymbolJO(kovoGeometryType type, IJSONObject** out) {
  if (!out) return E_POINTER;
  // Only these five types have a default symbol. Any other returns before out is written, unlike
  // the failure below, which sets it to null.
  switch (type) {
    case kovoGeometryPoint:
    case kovoGeometryMultipoint:
    case kovoGeometryPolyline:
    case kovoGeometryPolygon:
    case kovoGeometryMultiPatch: break;
    default: return E_INVALIDARG;
  }
  ComPtr<IJSONObject> json = NewJSONObject();
  // A polyline is itself the line, so it needs no outline object. The null is expected there, and
  // the next check counts a missing outline as a failure only for the other types.
  ComPtr<IJSONObject> outline = type == kovoGeometryPolyline ? nullptr : NewJSONObject();
  if (!json || (type != kovoGeometryPolyline && !outline)) {
    *out = nullptr;
    return E_FAIL;
  }
  if (type == kovoGeometryPolyline) {
    AddDefaultLine(json);
  } else if (type == kovoGeometryPolygon || type == kovoGeometryMultiPatch) {
    json->AddString(u"type", u"kovoSFS");
    json->AddString(u"style", u"kovoSFSSolid");
    AddColorValues(json, u"color", kDefaultGrey);
    // A fill's outline is a full line document with type and style, as ToJSONSimpleLineJO would
    // write it.
    AddDefaultLine(outline);
    json->AddJSONObject(u"outline", outline);
  } else {
    // Points and multipoints are what is left here, since the switch above has turned away every
    // type not listed.
    json->AddString(u"type", u"kovoSMS");
    json->AddString(u"style", u"kovoSMSCircle");
    AddColorValues(json, u"color", kDefaultGrey);
    // This is the same size that CopyJSONSimpleMarkerJO puts in place of 0.
    json->AddDouble(u"size", 4);
    json->AddDouble(u"angle", 0);
    json->AddDouble(u"xoffset", 0);
    json->AddDouble(u"yoffset", 0);
    // As the marker writer writes an outline: colour and width only.
    AddColorValues(outline, u"color", kDefaultBlack);
    outline->AddDouble(u"width", 1);
    json->AddJSONObject(u"outline", outline);
  }
  *out = json.Detach();
  return S_OK;
}
