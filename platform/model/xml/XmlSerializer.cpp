// The XML serializer: writes each persistable kind of object through its public interfaces and
// reads it back whole. Reading creates only the classes of the kinds below, whatever a file names.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/xml/Xml.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {

// Nesting of objects in one document; deeper input is refused rather than recursed into.
constexpr int kMaxDepth = 32;

enum class Kind { CacheInfo, TileCacheInfo, LODInfos, LODInfo, TileImageInfo, CacheStorageInfo, CacheDatasetInfo,
                  Envelope, Point, SpatialReference, PropertySet };

struct KindInfo {
  Kind kind;
  const char16_t* element;
  const char16_t* progId;
  CLSID clsid;
};

constexpr CLSID kNoClass = GUID_NULL;
const KindInfo kKinds[] = {
    {Kind::CacheInfo, u"CacheInfo", u"kovoCarto.CacheInfo", kCacheInfoClass},
    {Kind::TileCacheInfo, u"TileCacheInfo", u"kovoCarto.TileCacheInfo", kTileCacheInfoClass},
    {Kind::LODInfos, u"LODInfos", u"kovoCarto.LODInfos", kLODInfosClass},
    {Kind::LODInfo, u"LODInfo", u"kovoCarto.LODInfo", kLODInfoClass},
    {Kind::TileImageInfo, u"TileImageInfo", u"kovoCarto.TileImageInfo", kTileImageInfoClass},
    {Kind::CacheStorageInfo, u"CacheStorageInfo", u"kovoCarto.CacheStorageInfo", kCacheStorageInfoClass},
    {Kind::CacheDatasetInfo, u"CacheDatasetInfo", u"kovoCarto.CacheDatasetInfo", kCacheDatasetInfoClass},
    {Kind::Envelope, u"Envelope", u"kovoGeometry.Envelope", kEnvelopeClass},
    {Kind::Point, u"Point", u"kovoGeometry.Point", kPointClass},
    // Spatial references are re-created by the factory from their code or WKT; the class names
    // only tell the kind of reference.
    {Kind::SpatialReference, u"ProjectedCoordinateSystem", u"kovoGeometry.ProjectedCoordinateSystem", kNoClass},
    {Kind::SpatialReference, u"GeographicCoordinateSystem", u"kovoGeometry.GeographicCoordinateSystem", kNoClass},
    {Kind::SpatialReference, u"UnknownCoordinateSystem", u"kovoGeometry.UnknownCoordinateSystem",
     kUnknownCoordinateSystemClass},
    {Kind::PropertySet, u"PropertySet", u"kovoSystem.PropertySet", CLSID_PropertySet},
};

const KindInfo* KindOf(IUnknown* obj) {
  auto has = [obj](REFIID iid) {
    ComPtr<IUnknown> p;
    return SUCCEEDED(obj->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()))) && p;
  };
  auto find = [](const char16_t* element) -> const KindInfo* {
    for (const KindInfo& k : kKinds)
      if (std::u16string_view(k.element) == element) return &k;
    return nullptr;
  };
  if (has(ICacheInfo::iid)) return find(u"CacheInfo");
  if (has(ITileCacheInfo::iid)) return find(u"TileCacheInfo");
  if (has(ILODInfos::iid)) return find(u"LODInfos");
  if (has(ILODInfo::iid)) return find(u"LODInfo");
  if (has(ITileImageInfo::iid)) return find(u"TileImageInfo");
  if (has(ICacheStorageInfo::iid)) return find(u"CacheStorageInfo");
  if (has(ICacheDatasetInfo::iid)) return find(u"CacheDatasetInfo");
  if (has(IEnvelope::iid)) return find(u"Envelope");
  if (has(IPoint::iid)) return find(u"Point");
  if (has(IProjectedCoordinateSystem::iid)) return find(u"ProjectedCoordinateSystem");
  if (has(IGeographicCoordinateSystem::iid)) return find(u"GeographicCoordinateSystem");
  if (has(ISpatialReference::iid)) return find(u"UnknownCoordinateSystem");
  if (has(IPropertySet::iid)) return find(u"PropertySet");
  return nullptr;
}

const KindInfo* KindByClass(std::u16string_view progId, std::u16string_view clsidText) {
  if (!progId.empty()) {
    for (const KindInfo& k : kKinds)
      if (EqualsNoCase(k.progId, progId)) return &k;
    return nullptr;
  }
  GUID g;
  if (!clsidText.empty() && GuidFromString(std::u16string(clsidText), &g) && !(g == GUID_NULL)) {
    for (const KindInfo& k : kKinds)
      if (k.clsid == g) return &k;
  }
  return nullptr;
}

// ---- text forms of values -------------------------------------------------------------------

std::u16string DoubleText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}
template <class T>
std::u16string IntText(T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

bool ParseDouble(std::u16string_view text, double* out) {
  std::string s = Utf16ToUtf8(text);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
template <class T>
bool ParseInt(std::u16string_view text, T* out) {
  std::string s = Utf16ToUtf8(text);
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
std::u16string Base64(const unsigned char* p, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += static_cast<char16_t>(kB64[(v >> 18) & 63]);
    out += static_cast<char16_t>(kB64[(v >> 12) & 63]);
    out += i + 1 < n ? static_cast<char16_t>(kB64[(v >> 6) & 63]) : u'=';
    out += i + 2 < n ? static_cast<char16_t>(kB64[v & 63]) : u'=';
  }
  return out;
}
bool Unbase64(std::u16string_view text, std::string* out) {
  out->clear();
  unsigned v = 0;
  int bits = 0, pad = 0;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') continue;
    if (c == u'=') {
      ++pad;
      continue;
    }
    if (pad) return false;
    const char* at = c < 128 ? std::strchr(kB64, static_cast<char>(c)) : nullptr;
    if (!at || !*at) return false;
    v = (v << 6) | static_cast<unsigned>(at - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return pad <= 2;
}

bool IsXmlSafe(std::u16string_view s) {
  for (char16_t c : s) {
    if (c < 0x20 && c != u'\t' && c != u'\n') return false;  // a parser folds '\r' into '\n'
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// ---- writing --------------------------------------------------------------------------------

class Out {
 public:
  explicit Out(IXMLWriter* w) : w_(w) {}
  HRESULT Start(std::u16string_view name) { return w_->WriteStartElement(BString(String(name))); }
  HRESULT Attr(std::u16string_view name, std::u16string_view value) {
    return w_->WriteAttribute(BString(String(name)), BString(String(value)));
  }
  HRESULT Text(std::u16string_view text) { return w_->WriteText(BString(String(text))); }
  HRESULT End() { return w_->WriteEndElement(); }

  // <Property name="..." type="...">text</Property>
  HRESULT Prop(std::u16string_view name, std::u16string_view type, std::u16string_view text) {
    HRESULT hr = Start(u"Property");
    if (SUCCEEDED(hr)) hr = Attr(u"name", name);
    if (SUCCEEDED(hr)) hr = Attr(u"type", type);
    if (SUCCEEDED(hr) && !text.empty()) hr = Text(text);
    if (SUCCEEDED(hr)) hr = End();
    return hr;
  }
  HRESULT Int(std::u16string_view name, LONG v) { return Prop(name, u"int", IntText(v)); }
  HRESULT Double(std::u16string_view name, double v) { return Prop(name, u"double", DoubleText(v)); }
  HRESULT Bool(std::u16string_view name, bool v) { return Prop(name, u"bool", v ? u"true" : u"false"); }
  HRESULT Str(std::u16string_view name, std::u16string_view v) {
    if (IsXmlSafe(v)) return Prop(name, u"string", v);
    std::string utf8 = Utf16ToUtf8(v);
    HRESULT hr = Start(u"Property");
    if (SUCCEEDED(hr)) hr = Attr(u"name", name);
    if (SUCCEEDED(hr)) hr = Attr(u"type", u"string");
    if (SUCCEEDED(hr)) hr = Attr(u"encoding", u"base64");
    if (SUCCEEDED(hr)) hr = Text(Base64(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()));
    if (SUCCEEDED(hr)) hr = End();
    return hr;
  }

 private:
  IXMLWriter* w_;
};

HRESULT WriteAny(Out& out, IUnknown* obj, std::u16string_view element, int depth);

HRESULT WriteObjectProp(Out& out, std::u16string_view name, IUnknown* obj, int depth) {
  if (!obj) return out.Prop(name, u"null", u"");
  HRESULT hr = out.Start(u"Property");
  if (SUCCEEDED(hr)) hr = out.Attr(u"name", name);
  if (SUCCEEDED(hr)) hr = out.Attr(u"type", u"object");
  if (SUCCEEDED(hr)) hr = WriteAny(out, obj, u"", depth + 1);
  if (SUCCEEDED(hr)) hr = out.End();
  return hr;
}

std::u16string BstrText(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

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
    case VT_UNKNOWN: return WriteObjectProp(out, name, v.punkVal, depth);
    case VT_ARRAY | VT_UI1: {
      SAFEARRAY* a = v.parray;
      if (!a) return out.Prop(name, u"bytes", u"");
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(a, 1, &lo);
      SafeArrayGetUBound(a, 1, &hi);
      void* data = nullptr;
      HRESULT hr = SafeArrayAccessData(a, &data);
      if (FAILED(hr)) return hr;
      std::u16string text = Base64(static_cast<const unsigned char*>(data), static_cast<size_t>(hi - lo + 1));
      SafeArrayUnaccessData(a);
      return out.Prop(name, u"bytes", text);
    }
    default: return XML_E_UNSUPPORTED;
  }
}

HRESULT WriteSpatialReference(Out& out, ISpatialReference* sr) {
  LONG code = 0;
  sr->get_FactoryCode(&code);
  HRESULT hr = out.Int(u"FactoryCode", code);
  ComPtr<ISpatialReferenceText> text = ComPtr<ISpatialReferenceText>::QueryFrom(sr);
  BString wkt;
  if (SUCCEEDED(hr) && text && SUCCEEDED(text->ExportToWkt(&wkt)) && !wkt.IsEmpty()) hr = out.Str(u"WKT", wkt.view());
  double x0, x1, y0, y1;
  if (SUCCEEDED(hr) && SUCCEEDED(sr->GetDomain(&x0, &x1, &y0, &y1))) {
    hr = out.Double(u"DomainXMin", x0);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainXMax", x1);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainYMin", y0);
    if (SUCCEEDED(hr)) hr = out.Double(u"DomainYMax", y1);
  }
  return hr;
}

HRESULT WriteGeometrySR(Out& out, IGeometry* g, int depth) {
  ComPtr<ISpatialReference> sr;
  g->get_SpatialReference(&sr);
  return WriteObjectProp(out, u"SpatialReference", sr.Get(), depth);
}

HRESULT WriteBody(Out& out, const KindInfo& k, IUnknown* obj, int depth) {
  HRESULT hr = S_OK;
  switch (k.kind) {
    case Kind::CacheInfo: {
      ComPtr<ICacheInfo> ci = ComPtr<ICacheInfo>::QueryFrom(obj);
      ComPtr<ITileCacheInfo> tci;
      ComPtr<ITileImageInfo> tii;
      if (FAILED(hr = ci->get_TileCacheInfo(&tci))) return hr;
      if (FAILED(hr = ci->get_TileImageInfo(&tii))) return hr;
      if (FAILED(hr = WriteObjectProp(out, u"TileCacheInfo", tci.Get(), depth))) return hr;
      if (FAILED(hr = WriteObjectProp(out, u"TileImageInfo", tii.Get(), depth))) return hr;
      if (ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(obj)) {
        ComPtr<ICacheStorageInfo> csi;
        if (FAILED(hr = ci2->get_CacheStorageInfo(&csi))) return hr;
        hr = WriteObjectProp(out, u"CacheStorageInfo", csi.Get(), depth);
      }
      return hr;
    }
    case Kind::TileCacheInfo: {
      ComPtr<ITileCacheInfo> t = ComPtr<ITileCacheInfo>::QueryFrom(obj);
      ComPtr<ISpatialReference> sr;
      ComPtr<IPoint> origin;
      ComPtr<ILODInfos> lods;
      LONG cols = 0, rows = 0, dpi = 0;
      if (FAILED(hr = t->get_SpatialReference(&sr))) return hr;
      if (FAILED(hr = t->get_Origin(&origin))) return hr;
      if (FAILED(hr = t->get_TileCols(&cols)) || FAILED(hr = t->get_TileRows(&rows)) || FAILED(hr = t->get_Dpi(&dpi)))
        return hr;
      if (FAILED(hr = t->get_LODInfos(&lods))) return hr;
      if (FAILED(hr = WriteObjectProp(out, u"SpatialReference", sr.Get(), depth))) return hr;
      if (FAILED(hr = WriteObjectProp(out, u"Origin", origin.Get(), depth))) return hr;
      if (FAILED(hr = out.Int(u"TileCols", cols)) || FAILED(hr = out.Int(u"TileRows", rows)) ||
          FAILED(hr = out.Int(u"DPI", dpi)))
        return hr;
      if (ComPtr<ITileCacheInfo2> t2 = ComPtr<ITileCacheInfo2>::QueryFrom(obj)) {
        double precise = 0;
        if (SUCCEEDED(t2->get_Dpi(&precise)) && FAILED(hr = out.Double(u"PreciseDPI", precise))) return hr;
      }
      return WriteObjectProp(out, u"LODInfos", lods.Get(), depth);
    }
    case Kind::LODInfos: {
      ComPtr<ILODInfos> l = ComPtr<ILODInfos>::QueryFrom(obj);
      LONG n = 0;
      if (FAILED(hr = l->get_Count(&n))) return hr;
      for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
        ComPtr<ILODInfo> lod;
        if (FAILED(hr = l->get_Element(i, &lod))) return hr;
        hr = WriteObjectProp(out, u"Item", lod.Get(), depth);
      }
      return hr;
    }
    case Kind::LODInfo: {
      ComPtr<ILODInfo> l = ComPtr<ILODInfo>::QueryFrom(obj);
      LONG id = 0;
      double scale = 0, res = 0;
      if (FAILED(hr = l->get_LevelID(&id)) || FAILED(hr = l->get_Scale(&scale)) || FAILED(hr = l->get_Resolution(&res)))
        return hr;
      if (FAILED(hr = out.Int(u"LevelID", id)) || FAILED(hr = out.Double(u"Scale", scale))) return hr;
      return out.Double(u"Resolution", res);
    }
    case Kind::TileImageInfo: {
      ComPtr<ITileImageInfo> t = ComPtr<ITileImageInfo>::QueryFrom(obj);
      BString format;
      LONG quality = 0;
      if (FAILED(hr = t->get_Format(&format)) || FAILED(hr = t->get_CompressionQuality(&quality))) return hr;
      if (format.Get()) {
        if (FAILED(hr = out.Str(u"Format", format.view()))) return hr;
      } else if (FAILED(hr = out.Prop(u"Format", u"null", u""))) {
        return hr;
      }
      if (FAILED(hr = out.Int(u"CompressionQuality", quality))) return hr;
      if (ComPtr<ITileImageInfo2> t2 = ComPtr<ITileImageInfo2>::QueryFrom(obj)) {
        LONG bands = 0;
        double lerc = 0;
        if (FAILED(hr = t2->get_BandCount(&bands)) || FAILED(hr = t2->get_LERCError(&lerc))) return hr;
        if (FAILED(hr = out.Int(u"BandCount", bands)) || FAILED(hr = out.Double(u"LERCError", lerc))) return hr;
      }
      if (ComPtr<ITileImageInfo3> t3 = ComPtr<ITileImageInfo3>::QueryFrom(obj)) {
        VARIANT_BOOL aa = VARIANT_FALSE;
        if (FAILED(hr = t3->get_Antialiasing(&aa))) return hr;
        hr = out.Bool(u"Antialiasing", aa != VARIANT_FALSE);
      }
      return hr;
    }
    case Kind::CacheStorageInfo: {
      ComPtr<ICacheStorageInfo> s = ComPtr<ICacheStorageInfo>::QueryFrom(obj);
      kovoMapCacheStorageFormat f = kovoMapCacheStorageModeExploded;
      LONG packet = 0;
      if (FAILED(hr = s->get_StorageFormat(&f)) || FAILED(hr = s->get_PacketSize(&packet))) return hr;
      if (FAILED(hr = out.Int(u"StorageFormat", static_cast<LONG>(f)))) return hr;
      return out.Int(u"PacketSize", packet);
    }
    case Kind::CacheDatasetInfo: {
      ComPtr<ICacheDatasetInfo> d = ComPtr<ICacheDatasetInfo>::QueryFrom(obj);
      ComPtr<IEnvelope> e;
      if (FAILED(hr = d->get_Extent(&e))) return hr;
      return WriteObjectProp(out, u"Extent", e.Get(), depth);
    }
    case Kind::Envelope: {
      ComPtr<IEnvelope> e = ComPtr<IEnvelope>::QueryFrom(obj);
      VARIANT_BOOL empty = VARIANT_FALSE;
      if (FAILED(hr = e->get_IsEmpty(&empty))) return hr;
      if (FAILED(hr = out.Bool(u"IsEmpty", empty != VARIANT_FALSE))) return hr;
      if (empty == VARIANT_FALSE) {
        double x0, y0, x1, y1;
        if (FAILED(hr = e->QueryCoords(&x0, &y0, &x1, &y1))) return hr;
        if (FAILED(hr = out.Double(u"XMin", x0)) || FAILED(hr = out.Double(u"YMin", y0)) ||
            FAILED(hr = out.Double(u"XMax", x1)) || FAILED(hr = out.Double(u"YMax", y1)))
          return hr;
      }
      return WriteGeometrySR(out, e.Get(), depth);
    }
    case Kind::Point: {
      ComPtr<IPoint> p = ComPtr<IPoint>::QueryFrom(obj);
      VARIANT_BOOL empty = VARIANT_FALSE;
      if (FAILED(hr = p->get_IsEmpty(&empty))) return hr;
      if (FAILED(hr = out.Bool(u"IsEmpty", empty != VARIANT_FALSE))) return hr;
      if (empty == VARIANT_FALSE) {
        double x, y;
        if (FAILED(hr = p->QueryCoords(&x, &y))) return hr;
        if (FAILED(hr = out.Double(u"X", x)) || FAILED(hr = out.Double(u"Y", y))) return hr;
      }
      return WriteGeometrySR(out, p.Get(), depth);
    }
    case Kind::SpatialReference: {
      ComPtr<ISpatialReference> sr = ComPtr<ISpatialReference>::QueryFrom(obj);
      return WriteSpatialReference(out, sr.Get());
    }
    case Kind::PropertySet: {
      ComPtr<IPropertySet> ps = ComPtr<IPropertySet>::QueryFrom(obj);
      LONG n = 0;
      if (FAILED(hr = ps->get_Count(&n))) return hr;
      for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
        BString name;
        VARIANT v;
        VariantInit(&v);
        hr = ps->GetPropertyAt(i, &name, &v);
        if (SUCCEEDED(hr)) hr = WriteVariant(out, name.view(), v, depth);
        VariantClear(&v);
      }
      return hr;
    }
  }
  return XML_E_UNSUPPORTED;
}

HRESULT WriteAny(Out& out, IUnknown* obj, std::u16string_view element, int depth) {
  if (depth > kMaxDepth) return XML_E_UNSUPPORTED;
  const KindInfo* k = KindOf(obj);
  if (!k) return XML_E_UNSUPPORTED;
  HRESULT hr = out.Start(element.empty() ? std::u16string_view(k->element) : element);
  if (SUCCEEDED(hr)) hr = out.Attr(u"class", k->progId);
  if (SUCCEEDED(hr) && !(k->clsid == GUID_NULL)) hr = out.Attr(u"clsid", GuidToBracedString(k->clsid));
  if (SUCCEEDED(hr) && depth == 0) hr = out.Attr(u"version", u"1");
  if (SUCCEEDED(hr)) hr = WriteBody(out, *k, obj, depth);
  if (SUCCEEDED(hr)) hr = out.End();
  return hr;
}

// ---- reading --------------------------------------------------------------------------------

struct Value {
  std::u16string name;
  std::u16string type;
  std::u16string text;
  ComPtr<IUnknown> object;  // type "object"
};

struct Props {
  std::vector<Value> items;
  const Value* Find(std::u16string_view name) const {
    for (const Value& v : items)
      if (v.name == name) return &v;
    return nullptr;
  }
};

HRESULT ReadElement(IXMLReader* r, int depth, IUnknown** out);

BString Attr(IXMLReader* r, const char16_t* name) {
  BString v;
  r->GetAttribute(BString(name), &v);
  return v;
}

// Reads the <Property> children of the current element; on success the reader ends on the same
// element (a failure abandons the document, so where the reader stands then does not matter).
HRESULT ReadProps(IXMLReader* r, int depth, Props* props) {
  HRESULT hr = r->MoveToFirstChild();
  if (hr != S_OK) return hr;  // S_FALSE: no properties
  do {
    BString el;
    if (FAILED(hr = r->get_ElementName(&el))) return hr;
    Value v;
    v.name = std::u16string(Attr(r, u"name").view());
    v.type = std::u16string(Attr(r, u"type").view());
    if (el.view() != u"Property" || v.name.empty() || v.type.empty()) return XML_E_BADOBJECT;
    if (v.type == u"object") {
      if ((hr = r->MoveToFirstChild()) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
      if (FAILED(hr = ReadElement(r, depth + 1, v.object.GetAddressOf()))) return hr;
      r->MoveToParent();
    } else {
      BString text;
      if (FAILED(hr = r->get_Text(&text))) return hr;
      v.text = std::u16string(text.view());
      if (Attr(r, u"encoding").view() == u"base64") {
        std::string utf8;
        if (!Unbase64(v.text, &utf8)) return XML_E_BADOBJECT;
        v.text = Utf8ToUtf16(utf8);
      }
    }
    props->items.push_back(std::move(v));
  } while ((hr = r->MoveToNextSibling()) == S_OK);
  if (FAILED(hr)) return hr;
  r->MoveToParent();
  return S_OK;
}

// Typed reads of one property; a property that is there with the wrong type or text is an error,
// a missing one leaves the default and reports S_FALSE.
HRESULT GetInt(const Props& p, std::u16string_view name, LONG* out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if (v->type != u"int" || !ParseInt(v->text, out)) return XML_E_BADOBJECT;
  return S_OK;
}
HRESULT GetDouble(const Props& p, std::u16string_view name, double* out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if ((v->type != u"double" && v->type != u"int") || !ParseDouble(v->text, out)) return XML_E_BADOBJECT;
  return S_OK;
}
HRESULT GetBool(const Props& p, std::u16string_view name, bool* out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if (v->type != u"bool") return XML_E_BADOBJECT;
  if (v->text == u"true") {
    *out = true;
  } else if (v->text == u"false") {
    *out = false;
  } else {
    return XML_E_BADOBJECT;
  }
  return S_OK;
}
// S_OK with the object, S_OK with null for a "null" property, S_FALSE when absent.
template <class I>
HRESULT GetObj(const Props& p, std::u16string_view name, ComPtr<I>& out) {
  const Value* v = p.Find(name);
  if (!v) return S_FALSE;
  if (v->type == u"null") return S_OK;
  if (v->type != u"object" || !v->object) return XML_E_BADOBJECT;
  out = ComPtr<I>::QueryFrom(v->object.Get());
  return out ? S_OK : XML_E_BADOBJECT;
}

HRESULT ReadVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  const std::u16string& t = v.type;
  if (t == u"empty") return S_OK;
  if (t == u"dbnull") {
    out->vt = VT_NULL;
    return S_OK;
  }
  if (t == u"bool") {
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
    out->vt = t == u"date" ? VT_DATE : VT_R8;
    if (t == u"date") {
      out->date = d;
    } else {
      out->dblVal = d;
    }
    return S_OK;
  }
  if (t == u"string") {
    out->bstrVal = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
    if (!out->bstrVal) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (t == u"object" || t == u"null") {
    out->vt = VT_UNKNOWN;
    out->punkVal = v.object.Get();
    if (out->punkVal) out->punkVal->AddRef();
    return S_OK;
  }
  if (t == u"bytes") {
    std::string bytes;
    if (!Unbase64(v.text, &bytes)) return XML_E_BADOBJECT;
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!a) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(a, &data))) {
      if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
      SafeArrayUnaccessData(a);
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = a;
    return S_OK;
  }
  return XML_E_BADOBJECT;
}

HRESULT ReadSpatialReference(const Props& p, IUnknown** out) {
  ComPtr<ISpatialReferenceFactory> f;
  HRESULT hr = CreateObject(kSpatialReferenceEnvironmentClass, &f);
  if (FAILED(hr)) return hr;
  LONG code = 0;
  if (FAILED(hr = GetInt(p, u"FactoryCode", &code))) return hr;
  const Value* wkt = p.Find(u"WKT");
  if (wkt && wkt->type != u"string") return XML_E_BADOBJECT;
  ComPtr<ISpatialReference> sr;
  hr = E_FAIL;
  if (code > 0) hr = f->CreateSpatialReference(code, &sr);
  if (FAILED(hr) && wkt && !wkt->text.empty()) hr = f->CreateSpatialReferenceFromWkt(wkt->text.c_str(), &sr);
  if (FAILED(hr) && code <= 0 && !wkt) hr = f->CreateUnknownCoordinateSystem(&sr);
  if (FAILED(hr)) return hr;
  if (!sr) return E_FAIL;
  double d[4];
  HRESULT h0 = GetDouble(p, u"DomainXMin", &d[0]), h1 = GetDouble(p, u"DomainXMax", &d[1]),
          h2 = GetDouble(p, u"DomainYMin", &d[2]), h3 = GetDouble(p, u"DomainYMax", &d[3]);
  if (FAILED(h0) || FAILED(h1) || FAILED(h2) || FAILED(h3)) return XML_E_BADOBJECT;
  if (h0 == S_OK && h1 == S_OK && h2 == S_OK && h3 == S_OK) {
    if (FAILED(hr = sr->SetDomain(d[0], d[1], d[2], d[3]))) return hr;
  }
  *out = sr.Detach();
  return S_OK;
}

HRESULT ApplyGeometrySR(const Props& p, IGeometry* g) {
  ComPtr<ISpatialReference> sr;
  HRESULT hr = GetObj(p, u"SpatialReference", sr);
  if (FAILED(hr)) return hr;
  if (sr) return g->putref_SpatialReference(sr.Get());
  return S_OK;
}

HRESULT ApplyBody(const KindInfo& k, const Props& p, IUnknown* obj) {
  HRESULT hr = S_OK;
  switch (k.kind) {
    case Kind::CacheInfo: {
      ComPtr<ICacheInfo> ci = ComPtr<ICacheInfo>::QueryFrom(obj);
      if (!ci) return E_NOINTERFACE;
      ComPtr<ITileCacheInfo> tci;
      ComPtr<ITileImageInfo> tii;
      ComPtr<ICacheStorageInfo> csi;
      if (FAILED(hr = GetObj(p, u"TileCacheInfo", tci))) return hr;
      if (hr == S_OK && FAILED(hr = ci->put_TileCacheInfo(tci.Get()))) return hr;
      if (FAILED(hr = GetObj(p, u"TileImageInfo", tii))) return hr;
      if (hr == S_OK && FAILED(hr = ci->put_TileImageInfo(tii.Get()))) return hr;
      if (FAILED(hr = GetObj(p, u"CacheStorageInfo", csi))) return hr;
      if (hr == S_OK) {
        ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(obj);
        if (ci2 && FAILED(hr = ci2->put_CacheStorageInfo(csi.Get()))) return hr;
      }
      return S_OK;
    }
    case Kind::TileCacheInfo: {
      ComPtr<ITileCacheInfo> t = ComPtr<ITileCacheInfo>::QueryFrom(obj);
      if (!t) return E_NOINTERFACE;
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
      double precise = 0;
      if (FAILED(hr = GetDouble(p, u"PreciseDPI", &precise))) return hr;
      if (hr == S_OK) {
        if (ComPtr<ITileCacheInfo2> t2 = ComPtr<ITileCacheInfo2>::QueryFrom(obj))
          if (FAILED(hr = t2->put_Dpi(precise))) return hr;
      }
      if (FAILED(hr = GetObj(p, u"LODInfos", lods))) return hr;
      if (hr == S_OK && lods && FAILED(hr = t->put_LODInfos(lods.Get()))) return hr;
      return S_OK;
    }
    case Kind::LODInfos: {
      ComPtr<ILODInfos> l = ComPtr<ILODInfos>::QueryFrom(obj);
      if (!l) return E_NOINTERFACE;
      for (const Value& v : p.items) {
        if (v.name != u"Item") continue;
        ComPtr<ILODInfo> lod = ComPtr<ILODInfo>::QueryFrom(v.object.Get());
        if (v.type != u"object" || !lod) return XML_E_BADOBJECT;
        if (FAILED(hr = l->Add(lod.Get()))) return hr;
      }
      return S_OK;
    }
    case Kind::LODInfo: {
      ComPtr<ILODInfo> l = ComPtr<ILODInfo>::QueryFrom(obj);
      if (!l) return E_NOINTERFACE;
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
    case Kind::TileImageInfo: {
      ComPtr<ITileImageInfo> t = ComPtr<ITileImageInfo>::QueryFrom(obj);
      if (!t) return E_NOINTERFACE;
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
      if (ComPtr<ITileImageInfo2> t2 = ComPtr<ITileImageInfo2>::QueryFrom(obj)) {
        double d = 0;
        if (FAILED(hr = GetInt(p, u"BandCount", &v))) return hr;
        if (hr == S_OK && FAILED(hr = t2->put_BandCount(v))) return hr;
        if (FAILED(hr = GetDouble(p, u"LERCError", &d))) return hr;
        if (hr == S_OK && FAILED(hr = t2->put_LERCError(d))) return hr;
      }
      if (ComPtr<ITileImageInfo3> t3 = ComPtr<ITileImageInfo3>::QueryFrom(obj)) {
        bool aa = false;
        if (FAILED(hr = GetBool(p, u"Antialiasing", &aa))) return hr;
        if (hr == S_OK && FAILED(hr = t3->put_Antialiasing(aa ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
      }
      return S_OK;
    }
    case Kind::CacheStorageInfo: {
      ComPtr<ICacheStorageInfo> s = ComPtr<ICacheStorageInfo>::QueryFrom(obj);
      if (!s) return E_NOINTERFACE;
      LONG v = 0;
      if (FAILED(hr = GetInt(p, u"StorageFormat", &v))) return hr;
      if (hr == S_OK && FAILED(hr = s->put_StorageFormat(static_cast<kovoMapCacheStorageFormat>(v)))) return hr;
      if (FAILED(hr = GetInt(p, u"PacketSize", &v))) return hr;
      if (hr == S_OK && FAILED(hr = s->put_PacketSize(v))) return hr;
      return S_OK;
    }
    case Kind::CacheDatasetInfo: {
      ComPtr<ICacheDatasetInfo> d = ComPtr<ICacheDatasetInfo>::QueryFrom(obj);
      if (!d) return E_NOINTERFACE;
      ComPtr<IEnvelope> e;
      if (FAILED(hr = GetObj(p, u"Extent", e))) return hr;
      if (hr == S_OK && e && FAILED(hr = d->put_Extent(e.Get()))) return hr;
      return S_OK;
    }
    case Kind::Envelope: {
      ComPtr<IEnvelope> e = ComPtr<IEnvelope>::QueryFrom(obj);
      if (!e) return E_NOINTERFACE;
      bool empty = false;
      if (FAILED(hr = GetBool(p, u"IsEmpty", &empty))) return hr;
      if (!empty) {
        double c[4];
        const char16_t* names[4] = {u"XMin", u"YMin", u"XMax", u"YMax"};
        for (int i = 0; i < 4; ++i)
          if ((hr = GetDouble(p, names[i], &c[i])) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
        if (FAILED(hr = e->PutCoords(c[0], c[1], c[2], c[3]))) return hr;
      }
      return ApplyGeometrySR(p, e.Get());
    }
    case Kind::Point: {
      ComPtr<IPoint> pt = ComPtr<IPoint>::QueryFrom(obj);
      if (!pt) return E_NOINTERFACE;
      bool empty = false;
      if (FAILED(hr = GetBool(p, u"IsEmpty", &empty))) return hr;
      if (!empty) {
        double x = 0, y = 0;
        if ((hr = GetDouble(p, u"X", &x)) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
        if ((hr = GetDouble(p, u"Y", &y)) != S_OK) return FAILED(hr) ? hr : XML_E_BADOBJECT;
        if (FAILED(hr = pt->PutCoords(x, y))) return hr;
      }
      return ApplyGeometrySR(p, pt.Get());
    }
    case Kind::PropertySet: {
      ComPtr<IPropertySet> ps = ComPtr<IPropertySet>::QueryFrom(obj);
      if (!ps) return E_NOINTERFACE;
      for (const Value& v : p.items) {
        VARIANT var;
        hr = ReadVariant(v, &var);
        if (SUCCEEDED(hr)) hr = ps->SetProperty(BString(String(v.name)), var);
        VariantClear(&var);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    }
    case Kind::SpatialReference: break;
  }
  return XML_E_BADOBJECT;
}

HRESULT ReadElement(IXMLReader* r, int depth, IUnknown** out) {
  *out = nullptr;
  if (depth > kMaxDepth) return XML_E_BADOBJECT;
  if (depth == 0) {
    BString version = Attr(r, u"version");
    if (version.Get() && version.view() != u"1") return XML_E_BADOBJECT;
  }
  BString progId = Attr(r, u"class"), clsid = Attr(r, u"clsid");
  const KindInfo* k = KindByClass(progId.view(), clsid.view());
  if (!k) return XML_E_BADOBJECT;
  Props props;
  HRESULT hr = ReadProps(r, depth, &props);
  if (FAILED(hr)) return hr;
  if (k->kind == Kind::SpatialReference) return ReadSpatialReference(props, out);
  ComPtr<IUnknown> obj;
  if (FAILED(hr = QzCreateInstance(k->clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(obj.GetAddressOf()))))
    return hr;
  if (!obj) return E_FAIL;
  if (FAILED(hr = ApplyBody(*k, props, obj.Get()))) return hr;
  *out = obj.Detach();
  return S_OK;
}

class XMLSerializer final : public ComObject<IXMLSerializer> {
 public:
  HRESULT WriteObject(IXMLWriter* writer, IUnknown* object, BSTR elementName, IUnknown*, IUnknown*) override {
    if (!writer || !object) return E_POINTER;
    Out out(writer);
    return WriteAny(out, object, std::u16string_view(elementName ? elementName : u"", SysStringLen(elementName)), 0);
  }
  HRESULT ReadObject(IXMLReader* reader, IUnknown*, IUnknown*, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!reader) return E_POINTER;
    BString name;
    if (FAILED(reader->get_ElementName(&name))) {
      // Before the root element (right after ReadFrom): enter it.
      HRESULT hr = reader->MoveToFirstChild();
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) return XML_E_MALFORMED;
    }
    return ReadElement(reader, 0, object);
  }
};

}  // namespace

QZ_REGISTER_CLASS(XMLSerializer, CLSID_XMLSerializer, u"kovoSystem.XMLSerializer");
