// What each persistable kind of object writes and reads: one section per kind, one row per kind in
// the table at the end. A kind is written through its public interfaces and read into a new object
// of its class (spatial references through the factory).
#include <cstring>
#include <string>

#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/http/ConnectionFiles.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/xml/XmlKinds.h"
#include "platform/ole/OleAuto.h"
#include "platform/ole/Variant.h"

namespace xml_kinds {
namespace {

// ---- cache info -----------------------------------------------------------------------------

HRESULT WriteCacheInfo(Out& out, ICacheInfo* ci, int depth) {
  HRESULT hr = S_OK;
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  // Both parts are fetched before either is written, so a failing getter here leaves nothing of
  // this object's properties in the output.
  if (FAILED(hr = ci->get_TileCacheInfo(&tci))) return hr;
  if (FAILED(hr = ci->get_TileImageInfo(&tii))) return hr;
  if (FAILED(hr = out.Object(u"TileCacheInfo", tci.Get(), depth))) return hr;
  if (FAILED(hr = out.Object(u"TileImageInfo", tii.Get(), depth))) return hr;
  // Storage info is reached through ICacheInfo2 only. An object without that interface is written
  // with two parts, and ReadCacheInfo accepts the absence of the third.
  if (ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(ci)) {
    ComPtr<ICacheStorageInfo> csi;
    if (FAILED(hr = ci2->get_CacheStorageInfo(&csi))) return hr;
    hr = out.Object(u"CacheStorageInfo", csi.Get(), depth);
  }
  return hr;
}

// The pattern of most readers here: a failure from a Get helper is returned, S_OK means the
// property was there and is put, and another success code leaves the new object's own value in
// place. That is why the end returns S_OK and not hr, which may still hold the other success code.
HRESULT ReadCacheInfo(const Props& p, ICacheInfo* ci) {
  HRESULT hr = S_OK;
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  if (FAILED(hr = GetObj(p, u"TileCacheInfo", tci))) return hr;
  if (hr == S_OK && FAILED(hr = ci->put_TileCacheInfo(tci.Get()))) return hr;
  if (FAILED(hr = GetObj(p, u"TileImageInfo", tii))) return hr;
  if (hr == S_OK && FAILED(hr = ci->put_TileImageInfo(tii.Get()))) return hr;
  if (FAILED(hr = GetObj(p, u"CacheStorageInfo", csi))) return hr;
  if (hr == S_OK) {
    ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(ci);
    if (ci2 && FAILED(hr = ci2->put_CacheStorageInfo(csi.Get()))) return hr;
  }
  return S_OK;
}

// ---- tiling scheme --------------------------------------------------------------------------

HRESULT WriteTileCacheInfo(Out& out, ITileCacheInfo* t, int depth) {
  HRESULT hr = S_OK;
  ComPtr<ISpatialReference> sr;
  ComPtr<IPoint> origin;
  ComPtr<ILODInfos> lods;
  LONG cols = 0, rows = 0, dpi = 0;
  if (FAILED(hr = t->get_SpatialReference(&sr))) return hr;
  if (FAILED(hr = t->get_Origin(&origin))) return hr;
  if (FAILED(hr = t->get_TileCols(&cols)) || FAILED(hr = t->get_TileRows(&rows)) || FAILED(hr = t->get_Dpi(&dpi)))
    return hr;
  if (FAILED(hr = t->get_LODInfos(&lods))) return hr;
  if (FAILED(hr = out.Object(u"SpatialReference", sr.Get(), depth))) return hr;
  if (FAILED(hr = out.Object(u"Origin", origin.Get(), depth))) return hr;
  if (FAILED(hr = out.Int(u"TileCols", cols)) || FAILED(hr = out.Int(u"TileRows", rows)) ||
      FAILED(hr = out.Int(u"DPI", dpi)))
    return hr;
  // The resolution goes out twice: as a whole number for every object, and as a double for one
  // that answers ITileCacheInfo2. If the precise getter fails, PreciseDPI is left out and the rest
  // is still written.
  if (ComPtr<ITileCacheInfo2> t2 = ComPtr<ITileCacheInfo2>::QueryFrom(t)) {
    double precise = 0;
    if (SUCCEEDED(t2->get_Dpi(&precise)) && FAILED(hr = out.Double(u"PreciseDPI", precise))) return hr;
  }
  return out.Object(u"LODInfos", lods.Get(), depth);
}

HRESULT ReadTileCacheInfo(const Props& p, ITileCacheInfo* t) {
  HRESULT hr = S_OK;
  ComPtr<ISpatialReference> sr;
  ComPtr<IPoint> origin;
  ComPtr<ILODInfos> lods;
  LONG v = 0;
  if (FAILED(hr = GetObj(p, u"SpatialReference", sr))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_SpatialReference(sr.Get()))) return hr;
  if (FAILED(hr = GetObj(p, u"Origin", origin))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_Origin(origin.Get()))) return hr;
  if (FAILED(hr = GetInt(p, u"TileCols", &v))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_TileCols(v))) return hr;
  if (FAILED(hr = GetInt(p, u"TileRows", &v))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_TileRows(v))) return hr;
  if (FAILED(hr = GetInt(p, u"DPI", &v))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_Dpi(v))) return hr;
  // The precise value is put after the whole-number DPI. Where both setters change the same value,
  // the other order would leave the whole number standing.
  double precise = 0;
  if (FAILED(hr = GetDouble(p, u"PreciseDPI", &precise))) return hr;
  if (hr == S_OK) {
    if (ComPtr<ITileCacheInfo2> t2 = ComPtr<ITileCacheInfo2>::QueryFrom(t))
      if (FAILED(hr = t2->put_Dpi(precise))) return hr;
  }
  if (FAILED(hr = GetObj(p, u"LODInfos", lods))) return hr;
  // The list is tested besides hr, so a null list is not handed to the setter and the new object
  // keeps the one it has.
  if (hr == S_OK && lods && FAILED(hr = t->put_LODInfos(lods.Get()))) return hr;
  return S_OK;
}

// ---- levels ---------------------------------------------------------------------------------

HRESULT WriteLODInfos(Out& out, ILODInfos* l, int depth) {
  LONG n = 0;
  HRESULT hr = l->get_Count(&n);
  if (FAILED(hr)) return hr;
  // Levels go out in index order, each under the same name "Item", and ReadLODInfos adds them in
  // document order. The loop ends at the first level that fails, and its error is what is
  // returned.
  for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
    ComPtr<ILODInfo> lod;
    if (FAILED(hr = l->get_Element(i, &lod))) return hr;
    hr = out.Object(u"Item", lod.Get(), depth);
  }
  return hr;
}

HRESULT ReadLODInfos(const Props& p, ILODInfos* l) {
  // The name "Item" repeats, so the values are walked one by one instead of looked up by name.
  // Properties with other names are passed over.
  for (const Value& v : p.items) {
    if (v.name != u"Item") continue;
    ComPtr<ILODInfo> lod = ComPtr<ILODInfo>::QueryFrom(v.object.Get());
    // A null item or a plain value named "Item" fails the whole list; skipping it would move the
    // later levels up by one index.
    if (v.type != u"object" || !lod) return XML_E_BADOBJECT;
    HRESULT hr = l->Add(lod.Get());
    // Levels added before a failure need not be taken out again, because ReadNew drops the
    // half-filled object.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The unnamed depth is not needed, as a level has no nested objects, but the parameter must stay:
// Row and WriteAs take write functions of exactly this shape.
HRESULT WriteLODInfo(Out& out, ILODInfo* l, int) {
  HRESULT hr = S_OK;
  LONG id = 0;
  double scale = 0, res = 0;
  if (FAILED(hr = l->get_LevelID(&id)) || FAILED(hr = l->get_Scale(&scale)) || FAILED(hr = l->get_Resolution(&res)))
    return hr;
  if (FAILED(hr = out.Int(u"LevelID", id)) || FAILED(hr = out.Double(u"Scale", scale))) return hr;
  return out.Double(u"Resolution", res);
}

HRESULT ReadLODInfo(const Props& p, ILODInfo* l) {
  HRESULT hr = S_OK;
  LONG id = 0;
  double d = 0;
  if (FAILED(hr = GetInt(p, u"LevelID", &id))) return hr;
  if (hr == S_OK && FAILED(hr = l->put_LevelID(id))) return hr;
  if (FAILED(hr = GetDouble(p, u"Scale", &d))) return hr;
  if (hr == S_OK && FAILED(hr = l->put_Scale(d))) return hr;
  if (FAILED(hr = GetDouble(p, u"Resolution", &d))) return hr;
  if (hr == S_OK && FAILED(hr = l->put_Resolution(d))) return hr;
  return S_OK;
}

// ---- tile image, storage, dataset -----------------------------------------------------------

HRESULT WriteTileImageInfo(Out& out, ITileImageInfo* t, int) {
  HRESULT hr = S_OK;
  BString format;
  LONG quality = 0;
  if (FAILED(hr = t->get_Format(&format)) || FAILED(hr = t->get_CompressionQuality(&quality))) return hr;
  // A null format gets the type "null", which keeps it apart from an empty string.
  // ReadTileImageInfo calls put_Format for type "string" only.
  if (format.Get()) {
    if (FAILED(hr = out.Str(u"Format", format.view()))) return hr;
  } else if (FAILED(hr = out.Prop(u"Format", u"null", u""))) {
    return hr;
  }
  if (FAILED(hr = out.Int(u"CompressionQuality", quality))) return hr;
  if (ComPtr<ITileImageInfo2> t2 = ComPtr<ITileImageInfo2>::QueryFrom(t)) {
    LONG bands = 0;
    double lerc = 0;
    if (FAILED(hr = t2->get_BandCount(&bands)) || FAILED(hr = t2->get_LERCError(&lerc))) return hr;
    if (FAILED(hr = out.Int(u"BandCount", bands)) || FAILED(hr = out.Double(u"LERCError", lerc))) return hr;
  }
  if (ComPtr<ITileImageInfo3> t3 = ComPtr<ITileImageInfo3>::QueryFrom(t)) {
    VARIANT_BOOL aa = VARIANT_FALSE;
    if (FAILED(hr = t3->get_Antialiasing(&aa))) return hr;
    hr = out.Bool(u"Antialiasing", aa != VARIANT_FALSE);
  }
  return hr;
}

HRESULT ReadTileImageInfo(const Props& p, ITileImageInfo* t) {
  HRESULT hr = S_OK;
  // Looked up directly because two types are allowed here. With "null", or with no Format at all,
  // the new object keeps its own format; another type means a damaged object.
  if (const Value* f = p.Find(u"Format")) {
    if (f->type == u"string") {
      if (FAILED(hr = t->put_Format(f->text.c_str()))) return hr;
    } else if (f->type != u"null") {
      return XML_E_BADOBJECT;
    }
  }
  LONG v = 0;
  if (FAILED(hr = GetInt(p, u"CompressionQuality", &v))) return hr;
  if (hr == S_OK && FAILED(hr = t->put_CompressionQuality(v))) return hr;
  // These properties are read only if the new object can take them. Without ITileImageInfo2 they
  // are not even parsed, so a bad number in them doesn't fail the read.
  if (ComPtr<ITileImageInfo2> t2 = ComPtr<ITileImageInfo2>::QueryFrom(t)) {
    double d = 0;
    if (FAILED(hr = GetInt(p, u"BandCount", &v))) return hr;
    if (hr == S_OK && FAILED(hr = t2->put_BandCount(v))) return hr;
    if (FAILED(hr = GetDouble(p, u"LERCError", &d))) return hr;
    if (hr == S_OK && FAILED(hr = t2->put_LERCError(d))) return hr;
  }
  if (ComPtr<ITileImageInfo3> t3 = ComPtr<ITileImageInfo3>::QueryFrom(t)) {
    bool aa = false;
    if (FAILED(hr = GetBool(p, u"Antialiasing", &aa))) return hr;
    // VARIANT_TRUE is -1, so the bool is mapped to the constants; a cast of true would give 1.
    if (hr == S_OK && FAILED(hr = t3->put_Antialiasing(aa ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
  }
  return S_OK;
}

HRESULT WriteCacheStorageInfo(Out& out, ICacheStorageInfo* s, int) {
  HRESULT hr = S_OK;
  kovoMapCacheStorageFormat f = kovoMapCacheStorageModeExploded;
  LONG packet = 0;
  if (FAILED(hr = s->get_StorageFormat(&f)) || FAILED(hr = s->get_PacketSize(&packet))) return hr;
  // The enum is stored as its number, so the enumerators' values are part of the file form:
  // renumbering them would change what existing files mean.
  if (FAILED(hr = out.Int(u"StorageFormat", static_cast<LONG>(f)))) return hr;
  return out.Int(u"PacketSize", packet);
}

HRESULT ReadCacheStorageInfo(const Props& p, ICacheStorageInfo* s) {
  HRESULT hr = S_OK;
  LONG v = 0;
  if (FAILED(hr = GetInt(p, u"StorageFormat", &v))) return hr;
  if (hr == S_OK && FAILED(hr = s->put_StorageFormat(static_cast<kovoMapCacheStorageFormat>(v)))) return hr;
  if (FAILED(hr = GetInt(p, u"PacketSize", &v))) return hr;
  if (hr == S_OK && FAILED(hr = s->put_PacketSize(v))) return hr;
  return S_OK;
}

HRESULT WriteCacheDatasetInfo(Out& out, ICacheDatasetInfo* d, int depth) {
  ComPtr<IEnvelope> e;
  HRESULT hr = d->get_Extent(&e);
  if (FAILED(hr)) return hr;
  return out.Object(u"Extent", e.Get(), depth);
}

HRESULT ReadCacheDatasetInfo(const Props& p, ICacheDatasetInfo* d) {
  ComPtr<IEnvelope> e;
  HRESULT hr = GetObj(p, u"Extent", e);
  if (FAILED(hr)) return hr;
  // A missing extent and a null one are treated alike: the new object's extent is not touched.
  if (hr == S_OK && e && FAILED(hr = d->put_Extent(e.Get()))) return hr;
  return S_OK;
}

// ---- geometries -----------------------------------------------------------------------------

HRESULT WriteGeometrySR(Out& out, IGeometry* g, int depth) {
  ComPtr<ISpatialReference> sr;
  // The result is not looked at. If the geometry gives no reference, sr stays null and is passed
  // on as null, and the geometry is written all the same.
  g->get_SpatialReference(&sr);
  return out.Object(u"SpatialReference", sr.Get(), depth);
}

HRESULT ReadGeometrySR(const Props& p, IGeometry* g) {
  ComPtr<ISpatialReference> sr;
  HRESULT hr = GetObj(p, u"SpatialReference", sr);
  if (FAILED(hr)) return hr;
  // Testing the pointer covers both a missing and a null reference, so putref is called only with
  // a real one.
  if (sr) return g->putref_SpatialReference(sr.Get());
  return S_OK;
}

HRESULT WriteEnvelope(Out& out, IEnvelope* e, int depth) {
  HRESULT hr = S_OK;
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (FAILED(hr = e->get_IsEmpty(&empty))) return hr;
  if (FAILED(hr = out.Bool(u"IsEmpty", empty != VARIANT_FALSE))) return hr;
  // An empty envelope has no coordinates to write, only the flag and its spatial reference.
  // ReadEnvelope in turn asks for the four numbers only when the flag doesn't say empty.
  if (empty == VARIANT_FALSE) {
    double x0, y0, x1, y1;
    if (FAILED(hr = e->QueryCoords(&x0, &y0, &x1, &y1))) return hr;
    if (FAILED(hr = out.Double(u"XMin", x0)) || FAILED(hr = out.Double(u"YMin", y0)) ||
        FAILED(hr = out.Double(u"XMax", x1)) || FAILED(hr = out.Double(u"YMax", y1)))
      return hr;
  }
  return WriteGeometrySR(out, e, depth);
}

HRESULT ReadEnvelope(const Props& p, IEnvelope* e) {
  HRESULT hr = S_OK;
  bool empty = false;
  if (FAILED(hr = GetBool(p, u"IsEmpty", &empty))) return hr;
  // The flag starts as false, so an element without IsEmpty must bring coordinates. An envelope
  // marked empty stays as its class created it.
  if (!empty) {
    double c[4];
    // The order is that of the PutCoords arguments: both minimums, then both maximums. The domain
    // of a spatial reference is ordered differently, x range before y range.
    const char16_t* names[4] = {u"XMin", u"YMin", u"XMax", u"YMax"};
    for (int i = 0; i < 4; ++i)
      if ((hr = GetDouble(p, names[i], &c[i])) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
    if (FAILED(hr = e->PutCoords(c[0], c[1], c[2], c[3]))) return hr;
  }
  return ReadGeometrySR(p, e);
}

HRESULT WritePoint(Out& out, IPoint* pt, int depth) {
  HRESULT hr = S_OK;
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (FAILED(hr = pt->get_IsEmpty(&empty))) return hr;
  if (FAILED(hr = out.Bool(u"IsEmpty", empty != VARIANT_FALSE))) return hr;
  if (empty == VARIANT_FALSE) {
    double x, y;
    if (FAILED(hr = pt->QueryCoords(&x, &y))) return hr;
    if (FAILED(hr = out.Double(u"X", x)) || FAILED(hr = out.Double(u"Y", y))) return hr;
  }
  return WriteGeometrySR(out, pt, depth);
}

HRESULT ReadPoint(const Props& p, IPoint* pt) {
  HRESULT hr = S_OK;
  bool empty = false;
  if (FAILED(hr = GetBool(p, u"IsEmpty", &empty))) return hr;
  // The same rule as for envelopes: a point that isn't marked empty needs both X and Y, and one
  // alone is a bad object.
  if (!empty) {
    double x = 0, y = 0;
    if ((hr = GetDouble(p, u"X", &x)) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
    if ((hr = GetDouble(p, u"Y", &y)) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
    if (FAILED(hr = pt->PutCoords(x, y))) return hr;
  }
  return ReadGeometrySR(p, pt);
}

// ---- spatial references ---------------------------------------------------------------------

HRESULT WriteSpatialReference(Out& out, ISpatialReference* sr, int) {
  LONG code = 0;
  // If this fails, the code stays 0, which ReadSpatialReference takes as having no code.
  sr->get_FactoryCode(&code);
  HRESULT hr = out.Int(u"FactoryCode", code);
  ComPtr<ISpatialReferenceText> text = ComPtr<ISpatialReferenceText>::QueryFrom(sr);
  BString wkt;
  // The text is written next to the code, not instead of it, and gives the reader a second way
  // when the factory can't create the code. A reference that can't export text is still written,
  // without the WKT property.
  if (SUCCEEDED(hr) && text && SUCCEEDED(text->ExportToWkt(&wkt)) && !wkt.IsEmpty()) hr = out.Str(u"WKT", wkt.view());
  double x0, x1, y0, y1;
  // A failing GetDomain is not an error; the four properties are left out together. The
  // coordinates are filled only on success, so they must not be used outside this block.
  if (SUCCEEDED(hr) && SUCCEEDED(sr->GetDomain(&x0, &x1, &y0, &y1))) {
    hr = out.Double(u"DomainXMin", x0);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainXMax", x1);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainYMin", y0);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainYMax", y1);
  }
  return hr;
}

// Re-created by the factory from the code, else the WKT; the row's class only tells the kind.
HRESULT ReadSpatialReference(const Kind&, const Props& p, IUnknown** out) {
  ComPtr<ISpatialReferenceFactory> f;
  HRESULT hr = CreateObject(kSpatialReferenceEnvironmentClass, &f);
  if (FAILED(hr)) return hr;
  LONG code = 0;
  if (FAILED(hr = GetInt(p, u"FactoryCode", &code))) return hr;
  const Value* wkt = p.Find(u"WKT");
  if (wkt && wkt->type != u"string") return XML_E_BADOBJECT;
  ComPtr<ISpatialReference> sr;
  // Starts as a failure so that each step runs only while none before it has succeeded. With code
  // 4326 the code is tried first and the text only if the factory refuses it; with code 0 the text
  // comes first.
  hr = E_FAIL;
  if (code > 0) hr = f->CreateSpatialReference(code, &sr);
  if (FAILED(hr) && wkt && !wkt->text.empty()) hr = f->CreateSpatialReferenceFromWkt(wkt->text.c_str(), &sr);
  // Needs both no code and no WKT property. A reference that names a system the factory can't
  // create therefore fails instead of turning into an unknown one.
  if (FAILED(hr) && code <= 0 && !wkt) hr = f->CreateUnknownCoordinateSystem(&sr);
  if (FAILED(hr)) return hr;
  if (!sr) return E_FAIL;
  double d[4];
  HRESULT h0 = GetDouble(p, u"DomainXMin", &d[0]), h1 = GetDouble(p, u"DomainXMax", &d[1]),
          h2 = GetDouble(p, u"DomainYMin", &d[2]), h3 = GetDouble(p, u"DomainYMax", &d[3]);
  // A malformed number fails the object, while a missing one doesn't: the domain is set only when
  // all four are there. With DomainXMin alone, for instance, the reference keeps the domain the
  // factory gave it.
  if (FAILED(h0) || FAILED(h1) || FAILED(h2) || FAILED(h3)) return XML_E_BADOBJECT;
  if (h0 == S_OK && h1 == S_OK && h2 == S_OK && h3 == S_OK) {
    if (FAILED(hr = sr->SetDomain(d[0], d[1], d[2], d[3]))) return hr;
  }
  *out = sr.Detach();
  return S_OK;
}

// ---- property sets --------------------------------------------------------------------------

std::u16string BstrText(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Each VARIANT type has its own type tag, so ReadVariant can restore the type as well as the
// value: a VT_I2 of 42 comes back as VT_I2, not VT_I4. The switch compares the whole vt, so
// by-reference values and arrays of other element types end in XML_E_UNSUPPORTED.
HRESULT WriteVariant(Out& out, std::u16string_view name, const VARIANT& v, int depth) {
  switch (v.vt) {
    case VT_EMPTY: return out.Prop(name, u"empty", u"");
    case VT_NULL: return out.Prop(name, u"dbnull", u"");
    case VT_BOOL: return out.Bool(name, v.boolVal != VARIANT_FALSE);
    case VT_I2: return out.Prop(name, u"i2", IntText(v.iVal));
    case VT_I4: return out.Int(name, v.lVal);
    case VT_UI4: return out.Prop(name, u"ui4", IntText(v.ulVal));
    case VT_I8: return out.Prop(name, u"i8", IntText(v.llVal));
    case VT_R4: return out.Prop(name, u"r4", DoubleText(v.fltVal));
    case VT_R8: return out.Double(name, v.dblVal);
    case VT_DATE: return out.Prop(name, u"date", DoubleText(v.date));
    case VT_BSTR: return out.Str(name, BstrText(v.bstrVal));
    case VT_UNKNOWN: return out.Object(name, v.punkVal, depth);
    case VT_ARRAY | VT_UI1: {
      SAFEARRAY* a = v.parray;
      // Written like an array without elements, so the reader can't tell the two apart.
      if (!a) return out.Prop(name, u"bytes", u"");
      // Both bounds are inclusive, so 0..2 means 3 bytes. The starting values give a length of 0
      // if neither bound can be read.
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(a, 1, &lo);
      SafeArrayGetUBound(a, 1, &hi);
      void* data = nullptr;
      HRESULT hr = SafeArrayAccessData(a, &data);
      if (FAILED(hr)) return hr;
      // The text is made while the array is locked, since data may be used only until
      // SafeArrayUnaccessData.
      std::u16string text = Base64(static_cast<const unsigned char*>(data), static_cast<size_t>(hi - lo + 1));
      SafeArrayUnaccessData(a);
      return out.Prop(name, u"bytes", text);
    }
    default: return XML_E_UNSUPPORTED;
  }
}

// On success the variant owns its string, array or reference, and the caller must clear it. On
// failure it owns nothing: it starts empty, and the string and bytes branches set vt only once
// their allocation has succeeded. So a caller may clear it after a failure or leave it.
HRESULT ReadVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  const std::u16string& t = v.type;
  if (t == u"empty") return S_OK;
  if (t == u"dbnull") {
    out->vt = VT_NULL;
    return S_OK;
  }
  if (t == u"bool") {
    // Only these two spellings count; "1" or "True" is a bad object.
    if (v.text != u"true" && v.text != u"false") return XML_E_BADOBJECT;
    out->vt = VT_BOOL;
    out->boolVal = v.text == u"true" ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (t == u"i2") {
    out->vt = VT_I2;
    return ParseInt(v.text, &out->iVal) ? S_OK : XML_E_BADOBJECT;
  }
  if (t == u"int") {
    out->vt = VT_I4;
    return ParseInt(v.text, &out->lVal) ? S_OK : XML_E_BADOBJECT;
  }
  if (t == u"ui4") {
    out->vt = VT_UI4;
    return ParseInt(v.text, &out->ulVal) ? S_OK : XML_E_BADOBJECT;
  }
  if (t == u"i8") {
    out->vt = VT_I8;
    return ParseInt(v.text, &out->llVal) ? S_OK : XML_E_BADOBJECT;
  }
  if (t == u"r4") {
    double d = 0;
    if (!ParseDouble(v.text, &d)) return XML_E_BADOBJECT;
    out->vt = VT_R4;
    out->fltVal = static_cast<float>(d);
    return S_OK;
  }
  if (t == u"double" || t == u"date") {
    double d = 0;
    if (!ParseDouble(v.text, &d)) return XML_E_BADOBJECT;
    // Dates and doubles share one text form and differ only in the tag. A date is its OLE day
    // number, so 25569.5 is noon on 1970-01-01.
    out->vt = t == u"date" ? VT_DATE : VT_R8;
    if (t == u"date") {
      out->date = d;
    } else {
      out->dblVal = d;
    }
    return S_OK;
  }
  if (t == u"string") {
    // The length is passed along, as BstrText does when writing, so a null character inside the
    // text doesn't cut it short.
    out->bstrVal = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
    if (!out->bstrVal) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (t == u"object" || t == u"null") {
    out->vt = VT_UNKNOWN;
    out->punkVal = v.object.Get();
    // The parsed value keeps its own reference, and VariantClear will release one, so the variant
    // needs one more. A null object becomes VT_UNKNOWN with a null pointer, which is not the same
    // as VT_NULL from "dbnull".
    if (out->punkVal) out->punkVal->AddRef();
    return S_OK;
  }
  if (t == u"bytes") {
    std::string bytes;
    if (!Unbase64(v.text, &bytes)) return XML_E_BADOBJECT;
    SAFEARRAY* a = SafeArrayCreateByteVector(bytes.data(), static_cast<ULONG>(bytes.size()));
    if (!a) return E_OUTOFMEMORY;
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = a;
    return S_OK;
  }
  // Reached for a tag without a branch above, so a type added to WriteVariant must get its branch
  // here too, or files written with it can't be read back.
  return XML_E_BADOBJECT;
}

HRESULT WritePropertySet(Out& out, IPropertySet* ps, int depth) {
  LONG n = 0;
  HRESULT hr = ps->get_Count(&n);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
    BString name;
    VARIANT v;
    VariantInit(&v);
    hr = ps->GetPropertyAt(i, &name, &v);
    if (SUCCEEDED(hr)) hr = WriteVariant(out, name.view(), v, depth);
    // Runs after a failure as well, because the variant may already hold a string, array or
    // reference by then. It also leaves v empty before the next round.
    VariantClear(&v);
  }
  return hr;
}

HRESULT ReadPropertySet(const Props& p, IPropertySet* ps) {
  // Every value found becomes a property under its own name; no names are fixed for this kind, so
  // none is skipped as unknown.
  for (const Value& v : p.items) {
    VARIANT var;
    HRESULT hr = ReadVariant(v, &var);
    if (SUCCEEDED(hr)) hr = ps->SetProperty(BString(String(v.name)), var);
    VariantClear(&var);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- connection names (connection files) ----------------------------------------------------

HRESULT WriteConnectionName(Out& out, IConnectionName* name, int depth) {
  ComPtr<IPropertySet> properties;
  HRESULT hr = name->get_ConnectionProperties(&properties);
  if (SUCCEEDED(hr)) hr = out.Object(u"ConnectionProperties", properties.Get(), depth);
  ComPtr<IConnectionNamePassword> secret = ComPtr<IConnectionNamePassword>::QueryFrom(name);
  VARIANT password;
  VariantInit(&password);
  // The password is optional: a name that lacks the interface, fails to give it or holds VT_EMPTY
  // is written without the property, and hr keeps the result of the properties written before.
  if (SUCCEEDED(hr) && secret && SUCCEEDED(secret->get_Password(&password)) && password.vt != VT_EMPTY)
    hr = WriteVariant(out, u"Password", password, depth);
  VariantClear(&password);
  return hr;
}

HRESULT ReadConnectionName(const Props& p, IConnectionName* name) {
  ComPtr<IPropertySet> properties;
  HRESULT hr = GetObj(p, u"ConnectionProperties", properties);
  if (FAILED(hr)) return hr;
  // Called even when the property is missing, then with null, so the name doesn't keep a set it
  // was created with.
  if (FAILED(hr = name->putref_ConnectionProperties(properties.Get()))) return hr;
  const Value* v = p.Find(u"Password");
  ComPtr<IConnectionNamePassword> secret = ComPtr<IConnectionNamePassword>::QueryFrom(name);
  // Without a stored password the setter is not called. A password stored for a name that can't
  // take one is passed over without an error.
  if (!v || !secret) return S_OK;
  VARIANT password;
  if (FAILED(hr = ReadVariant(*v, &password))) return hr;
  hr = secret->put_Password(password);
  VariantClear(&password);
  return hr;
}

// Row needs a write function whose parameter is exactly I*, while the connection code takes the
// common IConnectionName. This wrapper, and ReadNameOf for reading, let the conversion happen in
// an ordinary call.
template <class I>
HRESULT WriteNameOf(Out& out, I* name, int depth) {
  return WriteConnectionName(out, name, depth);
}
template <class I>
HRESULT ReadNameOf(const Props& p, I* name) {
  return ReadConnectionName(p, name);
}

// ---- the rows -------------------------------------------------------------------------------

template <class I>
bool Answers(IUnknown* obj) {
  // QueryInterface returns a pointer that must be released. It is kept here only for that, and an
  // IUnknown pointer is enough because each COM interface begins with IUnknown's methods.
  ComPtr<IUnknown> p;
  return SUCCEEDED(obj->QueryInterface(__uuidof(I), reinterpret_cast<void**>(p.GetAddressOf()))) && p;
}

// Turns a typed write function into the one form the table stores. Write is a template argument,
// not a captured value, so each instance is a plain function whose address a Kind can hold.
template <class I, HRESULT (*Write)(Out&, I*, int)>
HRESULT WriteAs(Out& out, IUnknown* obj, int depth) {
  ComPtr<I> i = ComPtr<I>::QueryFrom(obj);
  return i ? Write(out, i.Get(), depth) : XML_E_UNSUPPORTED;
}

// Creates the row's class and lets the kind's read function fill it.
template <class I, HRESULT (*Read)(const Props&, I*)>
HRESULT ReadNew(const Kind& kind, const Props& p, IUnknown** out) {
  ComPtr<IUnknown> obj;
  HRESULT hr = QzCreateInstance(kind.clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(obj.GetAddressOf()));
  if (FAILED(hr)) return hr;
  if (!obj) return E_FAIL;
  ComPtr<I> i = ComPtr<I>::QueryFrom(obj.Get());
  if (!i) return E_NOINTERFACE;
  // On failure obj releases the half-filled object and the caller's pointer is not written. Only a
  // complete object is detached, which passes its reference to the caller.
  if (FAILED(hr = Read(p, i.Get()))) return hr;
  *out = obj.Detach();
  return S_OK;
}

// A kind whose class is created by its class id and filled through interface I.
template <class I, HRESULT (*Write)(Out&, I*, int), HRESULT (*Read)(const Props&, I*)>
constexpr Kind Row(const char16_t* element, const char16_t* progId, const CLSID& clsid) {
  // All three functions are built from the same I, so the test that picks a row and the functions
  // that then handle the object can't disagree about the interface.
  return Kind{element, progId, clsid, &Answers<I>, &WriteAs<I, Write>, &ReadNew<I, Read>};
}

// A kind of spatial reference, told by interface I.
template <class I>
constexpr Kind ReferenceRow(const char16_t* element, const char16_t* progId, const CLSID& clsid) {
  return Kind{element, progId, clsid, &Answers<I>, &WriteAs<ISpatialReference, WriteSpatialReference>,
              &ReadSpatialReference};
}

// Asked in this order: an object that answers several interfaces is the first kind it answers.
const Kind kKinds[] = {
    Row<ICacheInfo, WriteCacheInfo, ReadCacheInfo>(u"CacheInfo", u"kovoCarto.CacheInfo", kCacheInfoClass),
    Row<ITileCacheInfo, WriteTileCacheInfo, ReadTileCacheInfo>(u"TileCacheInfo", u"kovoCarto.TileCacheInfo",
                                                               kTileCacheInfoClass),
    Row<ILODInfos, WriteLODInfos, ReadLODInfos>(u"LODInfos", u"kovoCarto.LODInfos", kLODInfosClass),
    Row<ILODInfo, WriteLODInfo, ReadLODInfo>(u"LODInfo", u"kovoCarto.LODInfo", kLODInfoClass),
    Row<ITileImageInfo, WriteTileImageInfo, ReadTileImageInfo>(u"TileImageInfo", u"kovoCarto.TileImageInfo",
                                                               kTileImageInfoClass),
    Row<ICacheStorageInfo, WriteCacheStorageInfo, ReadCacheStorageInfo>(
        u"CacheStorageInfo", u"kovoCarto.CacheStorageInfo", kCacheStorageInfoClass),
    Row<ICacheDatasetInfo, WriteCacheDatasetInfo, ReadCacheDatasetInfo>(
        u"CacheDatasetInfo", u"kovoCarto.CacheDatasetInfo", kCacheDatasetInfoClass),
    Row<IEnvelope, WriteEnvelope, ReadEnvelope>(u"Envelope", u"kovoGeometry.Envelope", kEnvelopeClass),
    Row<IPoint, WritePoint, ReadPoint>(u"Point", u"kovoGeometry.Point", kPointClass),
    ReferenceRow<IProjectedCoordinateSystem>(u"ProjectedCoordinateSystem", u"kovoGeometry.ProjectedCoordinateSystem",
                                             GUID_NULL),
    ReferenceRow<IGeographicCoordinateSystem>(u"GeographicCoordinateSystem",
                                              u"kovoGeometry.GeographicCoordinateSystem", GUID_NULL),
    ReferenceRow<ISpatialReference>(u"UnknownCoordinateSystem", u"kovoGeometry.UnknownCoordinateSystem",
                                    kUnknownCoordinateSystemClass),
    Row<IPropertySet, WritePropertySet, ReadPropertySet>(u"PropertySet", u"kovoSystem.PropertySet", CLSID_PropertySet),
    Row<IWMSConnectionName, WriteNameOf<IWMSConnectionName>, ReadNameOf<IWMSConnectionName>>(
        u"WMSConnectionName", u"kovoCarto.WMSConnectionName", CLSID_WMSConnectionName),
    Row<IWMTSConnectionName, WriteNameOf<IWMTSConnectionName>, ReadNameOf<IWMTSConnectionName>>(
        u"WMTSConnectionName", u"kovoCarto.WMTSConnectionName", CLSID_WMTSConnectionName),
};

}  // namespace

// A view of the static table, not a copy, so it stays valid while the program runs. The order
// counts: the projected and geographic rows must stay ahead of the one for ISpatialReference,
// which such objects answer too and would otherwise be written under the unknown kind.
std::span<const Kind> Kinds() { return kKinds; }

}  // namespace xml_kinds
