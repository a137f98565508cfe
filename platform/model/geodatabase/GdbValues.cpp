// Field values and shapes as the tables store them: values converted to their field's type,
// shapes as little-endian well-known binary.
#include <cmath>
#include <cstring>

#include "platform/model/geodatabase/GdbInternal.h"
#include "platform/model/geometry/PolygonRings.h"

namespace gdb_detail {

namespace {

// A shape is the byte 1, one of these codes as a 32-bit integer, then its numbers: a point has two
// doubles (21 bytes in all), a polygon a ring count and, for each ring, a point count and its X, Y
// pairs. EncodeShape writes this layout and DecodeShape refuses any other code.
constexpr uint32_t kWkbPoint = 1;
constexpr uint32_t kWkbPolygon = 3;

// Shifting puts the low byte first whatever the host's byte order: 3 goes out as 03 00 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutDouble(std::vector<uint8_t>& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Refers to the bytes without copying them, so they must outlive it. A read that fails leaves the
// position where it was.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool U32(uint32_t* v) {
    // Needs at <= bytes.size(): the subtraction is unsigned, and a position past the end would
    // wrap to a huge remainder and pass the test.
    if (bytes.size() - at < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    at += 4;
    return true;
  }
  bool Double(double* d) {
    if (bytes.size() - at < 8) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    std::memcpy(d, &bits, sizeof bits);
    at += 8;
    return true;
  }
};

}  // namespace

// A field type of kovoGeometryNull accepts points and polygons alike. After a failure out may
// already hold the first byte, so its content counts only on S_OK.
HRESULT EncodeShape(IGeometry* shape, kovoGeometryType fieldType, std::vector<uint8_t>* out) {
  out->clear();
  out->push_back(1);  // little-endian
  if (ComPtr<IPoint> point = ComPtr<IPoint>::QueryFrom(shape)) {
    if (fieldType != kovoGeometryNull && fieldType != kovoGeometryPoint) return DISP_E_TYPEMISMATCH;
    // An empty point is stored as two NaNs, the mark DecodeShape looks for.
    double x = NAN, y = NAN;
    VARIANT_BOOL empty = VARIANT_TRUE;
    point->get_IsEmpty(&empty);
    if (!empty) point->QueryCoords(&x, &y);
    PutU32(*out, kWkbPoint);
    PutDouble(*out, x);
    PutDouble(*out, y);
    return S_OK;
  }
  if (fieldType != kovoGeometryNull && fieldType != kovoGeometryPolygon) return DISP_E_TYPEMISMATCH;
  std::vector<WKSPoint> points;
  if (ComPtr<IEnvelope> env = ComPtr<IEnvelope>::QueryFrom(shape)) {
    VARIANT_BOOL empty = VARIANT_TRUE;
    env->get_IsEmpty(&empty);
    WKSEnvelope e{};
    // An envelope becomes one closed ring of five points: (0,0) to (2,1) gives (0,0), (2,0),
    // (2,1), (0,1), (0,0). An empty one leaves the list empty.
    if (!empty && SUCCEEDED(env->QueryWKSCoords(&e)))
      points = {{e.XMin, e.YMin}, {e.XMax, e.YMin}, {e.XMax, e.YMax}, {e.XMin, e.YMax}, {e.XMin, e.YMin}};
  } else if (ComPtr<IPointCollection> pc = ComPtr<IPointCollection>::QueryFrom(shape)) {
    LONG n = 0;
    HRESULT hr = pc->get_PointCount(&n);
    if (FAILED(hr)) return hr;
    points.resize(static_cast<size_t>(std::max<LONG>(n, 0)));
    if (n > 0 && FAILED(hr = pc->QueryWKSPoints(0, n, points.data()))) return hr;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  // The ring lengths come from the points alone. k runs on across the rings: lengths 5 and 4 write
  // points 0 to 4, then 5 to 8.
  const std::vector<size_t> rings = geometry::SplitRings(points.data(), points.size());
  PutU32(*out, kWkbPolygon);
  PutU32(*out, static_cast<uint32_t>(rings.size()));
  size_t k = 0;
  for (size_t n : rings) {
    PutU32(*out, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i, ++k) {
      PutDouble(*out, points[k].X);
      PutDouble(*out, points[k].Y);
    }
  }
  return S_OK;
}

HRESULT DecodeShape(const std::vector<uint8_t>& bytes, ISpatialReference* sr, IGeometry** out) {
  *out = nullptr;
  Reader r{bytes};
  uint32_t type = 0;
  // Testing for an empty vector first keeps the start position 1 within the bytes, as Reader
  // requires.
  if (bytes.empty() || bytes[0] != 1) return GDB_E_DAMAGED;
  r.at = 1;
  if (!r.U32(&type)) return GDB_E_DAMAGED;
  HRESULT hr;
  if (type == kWkbPoint) {
    double x, y;
    if (!r.Double(&x) || !r.Double(&y)) return GDB_E_DAMAGED;
    ComPtr<IPoint> p;
    if (FAILED(hr = CreateObject(kPointClass, &p))) return hr;
    // Only a pair of NaNs means empty; a point with one NaN still gets its coordinates.
    if (!std::isnan(x) || !std::isnan(y)) p->PutCoords(x, y);
    p->putref_SpatialReference(sr);
    *out = p.Detach();
    return S_OK;
  }
  if (type != kWkbPolygon) return GDB_E_DAMAGED;
  uint32_t rings = 0;
  if (!r.U32(&rings)) return GDB_E_DAMAGED;
  std::vector<WKSPoint> points;
  for (uint32_t i = 0; i < rings; ++i) {
    uint32_t n = 0;
    // A point takes 16 bytes, so with 40 left a count of 3 is refused before anything is read.
    // Dividing the rest avoids overflow in n * 16, and the check is why the reads below need no
    // test of their own.
    if (!r.U32(&n) || n > (bytes.size() - r.at) / 16) return GDB_E_DAMAGED;
    for (uint32_t j = 0; j < n; ++j) {
      WKSPoint p{};
      r.Double(&p.X);
      r.Double(&p.Y);
      points.push_back(p);
    }
  }
  ComPtr<IPointCollection> polygon;
  if (FAILED(hr = CreateObject(kPolygonClass, &polygon))) return hr;
  // The polygon gets one flat list without the ring lengths; EncodeShape finds the rings again
  // from the points.
  if (!points.empty() && FAILED(hr = polygon->AddWKSPoints(static_cast<LONG>(points.size()), points.data())))
    return hr;
  ComPtr<IGeometry> g = polygon.As<IGeometry>();
  if (!g) return E_NOINTERFACE;
  g->putref_SpatialReference(sr);
  *out = g.Detach();
  return S_OK;
}

HRESULT ToFieldValue(const VARIANT& in, kovoFieldType type, Variant* out) {
  // Empty and null pass unchanged for every field type, even one refused below. They stay distinct
  // because an insert gives an empty value the field's default but stores a null as null.
  if (in.vt == VT_EMPTY || in.vt == VT_NULL) {
    *out = Variant(in);
    return S_OK;
  }
  VARTYPE want;
  switch (type) {
    case kovoFieldTypeSmallInteger:
      want = VT_I2;
      break;
    case kovoFieldTypeInteger:
    case kovoFieldTypeOID:
      want = VT_I4;
      break;
    case kovoFieldTypeBigInteger:
      want = VT_I8;
      break;
    case kovoFieldTypeSingle:
      want = VT_R4;
      break;
    case kovoFieldTypeDouble:
      want = VT_R8;
      break;
    case kovoFieldTypeDate:
      want = VT_DATE;
      break;
    case kovoFieldTypeString:
    case kovoFieldTypeGUID:
    case kovoFieldTypeGlobalID:
    case kovoFieldTypeXML:
      want = VT_BSTR;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // Converting into a local leaves *out untouched on failure. The text "12" becomes the number 12
  // for an integer field, while 40000 does not fit a small integer and fails.
  Variant converted;
  HRESULT hr = VariantChangeType(&converted, &in, 0, want);
  if (FAILED(hr)) return hr;
  *out = std::move(converted);
  return S_OK;
}

}  // namespace gdb_detail
