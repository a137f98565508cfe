/*
 * Computes raster pixels at the moment they are read, from a function object and its arguments.
 * FunctionRaster::Init picks the operation by the function's name, takes what it needs from the
 * arguments and builds a ConstantRaster or a ClippedRaster, which get_Raster then hands out. Both
 * fix their grid of cells once, through GridOf, and use it in every Read. A caller makes a block
 * with CreatePixelBlock and passes it to Read; the constant raster fills it, while the clipped
 * raster lets its input fill it and then only takes validity away.
 */
#include "platform/model/raster/Raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/raster/PixelBlock.h"

namespace {

using raster::PixelBlock;

// On failure *out keeps its old value. The converted VARIANT is a plain double and owns nothing,
// so it needs no clearing.
bool ToDouble(const VARIANT& v, double* out) {
  VARIANT d;
  VariantInit(&d);
  if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return false;
  *out = d.dblVal;
  return true;
}

// What the pair means depends on its use: a cell size is (width, height) and a read origin
// (column, row), but a block size is (rows, columns).
class Pnt final : public ComObject<IPnt> {
 public:
  HRESULT get_X(double* x) override { return OutValue(x_, x); }
  HRESULT put_X(double x) override { return PutValue(x_, x); }
  HRESULT get_Y(double* y) override { return OutValue(y_, y); }
  HRESULT put_Y(double y) override { return PutValue(y_, y); }
  HRESULT SetCoords(double x, double y) override {
    x_ = x;
    y_ = y;
    return S_OK;
  }

 private:
  double x_ = 0, y_ = 0;
};

// Describes a raster for the functions. The cell size, extent and spatial reference are held as
// references to objects, while the no-data value is a VARIANT copied in and owned here.
class RasterProps final : public ComObject<IRasterProps> {
 public:
  // Needed before the first put_NoDataValue, because VariantCopy clears its destination and must
  // not find random bytes there.
  RasterProps() { VariantInit(&noData_); }
  ~RasterProps() override { VariantClear(&noData_); }
  HRESULT put_BandCount(LONG count) override { return count > 0 ? (bands_ = count, S_OK) : E_INVALIDARG; }
  HRESULT get_BandCount(LONG* count) override { return OutValue(bands_, count); }
  HRESULT putref_CellSize(IPnt* size) override { return PutValue(cell_, size); }
  HRESULT get_CellSize(IPnt** size) override { return OutObject(cell_, size); }
  HRESULT putref_Extent(IEnvelope* extent) override { return PutValue(extent_, extent); }
  HRESULT get_Extent(IEnvelope** extent) override { return OutObject(extent_, extent); }
  HRESULT put_NoDataValue(VARIANT value) override { return VariantCopy(&noData_, &value); }
  HRESULT get_NoDataValue(VARIANT* value) override { return OutVariant(noData_, value); }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override { return PutValue(sr_, sr); }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return OutObject(sr_, sr); }
  HRESULT put_PixelType(rstPixelType type) override { return PutValue(type_, type); }
  HRESULT get_PixelType(rstPixelType* type) override { return OutValue(type_, type); }

 private:
  LONG bands_ = 1;
  ComPtr<IPnt> cell_;
  ComPtr<IEnvelope> extent_;
  VARIANT noData_;
  ComPtr<ISpatialReference> sr_;
  rstPixelType type_ = PT_UCHAR;
};

// The grid of a raster: its upper-left corner, cell size and pixel counts.
struct Grid {
  double xmin = 0, ymax = 0, cellX = 0, cellY = 0;
  LONG columns = 0, rows = 0;
};

// Works out the grid from the cell size in `props` and from the override extent, or the extent of
// `props` when there is none. `props` must not be null. After a failure *g may already hold the
// cell size, so it is only to be used on success.
HRESULT GridOf(IRasterProps* props, IEnvelope* extentOverride, Grid* g) {
  ComPtr<IPnt> cell;
  props->get_CellSize(&cell);
  ComPtr<IEnvelope> extent(extentOverride);
  if (!extent) props->get_Extent(&extent);
  if (!cell || !extent) return E_INVALIDARG;
  cell->get_X(&g->cellX);
  cell->get_Y(&g->cellY);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return E_INVALIDARG;
  // Written as negated comparisons so that NaN is refused along with zero, negative and inverted
  // values.
  if (!(g->cellX > 0) || !(g->cellY > 0) || !(xmax > xmin) || !(ymax > ymin)) return E_INVALIDARG;
  // Rounded to whole cells: an extent 104 wide with cells of 10 gives 10 columns, and one only 4
  // wide gives 0 and is refused below.
  double cols = std::round((xmax - xmin) / g->cellX), rows = std::round((ymax - ymin) / g->cellY);
  // The upper bound also catches infinity, and keeps both the casts and the later column and row
  // sums within a LONG.
  if (!(cols >= 1) || !(rows >= 1) || cols > 1e6 || rows > 1e6) return E_INVALIDARG;
  g->xmin = xmin;
  g->ymax = ymax;
  g->columns = static_cast<LONG>(cols);
  g->rows = static_cast<LONG>(rows);
  return S_OK;
}

// Takes the floor rather than truncating, so that an origin of -0.5 means column -1 and not column
// 0.
HRESULT OriginOf(IPnt* origin, LONG* column, LONG* row) {
  if (!origin) return E_POINTER;
  double x = 0, y = 0;
  origin->get_X(&x);
  origin->get_Y(&y);
  // Beyond this no block can meet the grid, and the conversion to LONG would be undefined.
  constexpr double kLimit = 1e9;
  // NaN fails these comparisons too. The limit leaves room for the sums in Read: 1e9 plus a block
  // height of at most 64 Mi is still below 2^31.
  if (!(std::fabs(x) <= kLimit) || !(std::fabs(y) <= kLimit)) return E_INVALIDARG;
  *column = static_cast<LONG>(std::floor(x));
  *row = static_cast<LONG>(std::floor(y));
  return S_OK;
}

// Shared part of both rasters. A derived Init must have set props_ before the object is handed
// out, since CreatePixelBlock uses it without a check.
class RasterBase : public ComObject<IRaster> {
 public:
  HRESULT CreatePixelBlock(IPnt* size, IPixelBlock** block) override {
    if (!size || !block) return E_POINTER;
    *block = nullptr;
    double rows = 0, columns = 0;
    size->get_X(&rows);
    size->get_Y(&columns);
    // Multiplied as doubles, so huge sizes cannot wrap. With both factors at least 1, the limit on
    // the product also bounds each of them, which makes the casts to LONG below well defined.
    if (!(rows >= 1) || !(columns >= 1) || rows * columns > 64.0 * 1024 * 1024) return E_INVALIDARG;
    ComPtr<PixelBlock> b = MakeComObject<PixelBlock>();
    if (!b) return E_OUTOFMEMORY;
    // Stays PT_SHORT only if the properties leave it unset.
    rstPixelType type = PT_SHORT;
    props_->get_PixelType(&type);
    VARIANT nd;
    VariantInit(&nd);
    props_->get_NoDataValue(&nd);
    double noData = 0;
    // A no-data value that does not convert to a number, such as a word, counts as having none.
    bool hasNoData = nd.vt != VT_EMPTY && ToDouble(nd, &noData);
    VariantClear(&nd);
    // X of the size is the height and Y the width, so they change places here to match the
    // parameter order.
    HRESULT hr = b->InitWithNoData(1, static_cast<LONG>(columns), static_cast<LONG>(rows), type, noData, hasNoData);
    if (FAILED(hr)) return hr;
    return OutNew(std::move(b), block);
  }
  HRESULT get_RasterInfo(IRasterProps** props) override { return OutObject(props_, props); }

 protected:
  ComPtr<IRasterProps> props_;
};

class ConstantRaster final : public RasterBase {
 public:
  // `props` must not be null; FunctionRaster::Init checks that. The value is kept as a double and
  // converted to the pixel type of the block at each Read.
  HRESULT Init(IRasterProps* props, double value) {
    props_ = props;
    value_ = value;
    return GridOf(props, nullptr, &grid_);
  }
  HRESULT Read(IPnt* origin, IPixelBlock* block) override {
    LONG c0 = 0, r0 = 0;
    HRESULT hr = OriginOf(origin, &c0, &r0);
    if (FAILED(hr)) return hr;
    // Filling needs the class itself, not just the interface. The cast gives null for a null block
    // as well as for another implementation of IPixelBlock.
    PixelBlock* b = dynamic_cast<PixelBlock*>(block);
    if (!b || !b->Initialised()) return E_INVALIDARG;
    // Samples off the grid get the value too; only the validity bits set below tell them apart.
    b->Fill(value_);
    // Columns of the block that lie on the grid.
    const LONG width = b->Width();
    // With c0 = -3, a block width of 10 and 5 grid columns, from is 3 and to is 8. Using from as
    // the lower bound of to makes the range empty, not inverted, when the block misses the grid:
    // c0 = 20 gives 0 and 0.
    const LONG from = std::clamp<LONG>(-c0, 0, width), to = std::clamp<LONG>(grid_.columns - c0, from, width);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (LONG y = 0; y < b->Height(); ++y) {
      const LONG gy = r0 + y;
      std::fill(row.begin(), row.end(), uint8_t(0));
      if (gy >= 0 && gy < grid_.rows) std::fill(row.begin() + from, row.begin() + to, uint8_t(1));
      b->SetRowValidity(y, row.data());
    }
    return S_OK;
  }

 private:
  Grid grid_;
  double value_ = 0;
};

// Masks another raster by a set of rings. The rings are expected in the map coordinates of the
// grid and without a repeated closing point, as RingsOf delivers them.
class ClippedRaster final : public RasterBase {
 public:
  HRESULT Init(IRaster* input, IEnvelope* extent, std::vector<std::vector<WKSPoint>> rings) {
    input_ = input;
    rings_ = std::move(rings);
    HRESULT hr = input->get_RasterInfo(&props_);
    // Success without properties is refused as well, because GridOf would dereference them.
    if (FAILED(hr) || !props_) return FAILED(hr) ? hr : E_INVALIDARG;
    // Cell size comes from the input's properties; a null extent means theirs is used too.
    return GridOf(props_, extent, &grid_);
  }
  HRESULT Read(IPnt* origin, IPixelBlock* block) override {
    LONG c0 = 0, r0 = 0;
    HRESULT hr = OriginOf(origin, &c0, &r0);
    if (FAILED(hr)) return hr;
    PixelBlock* b = dynamic_cast<PixelBlock*>(block);
    if (!b || !b->Initialised()) return E_INVALIDARG;
    // The input goes first, as it overwrites samples and validity alike. What follows narrows that
    // validity and leaves the samples alone.
    if (FAILED(hr = input_->Read(origin, block))) return hr;
    std::vector<double> xs;
    const LONG width = b->Width();
    std::vector<uint8_t> inside(static_cast<size_t>(width)), validRow(static_cast<size_t>(width));
    uint8_t* const in = inside.data();
    uint8_t* const valid = validRow.data();
    for (LONG y = 0; y < b->Height(); ++y) {
      const LONG gy = r0 + y;
      // Rows count downwards from the top: with ymax 100 and cells 10 high, row 2 has its centre
      // line at 75.
      const double cy = grid_.ymax - (gy + 0.5) * grid_.cellY;
      // Even-odd crossings of the row's centre line, half-open in y.
      xs.clear();
      for (const auto& ring : rings_) {
        for (size_t i = 0, n = ring.size(); i < n; ++i) {
          const WKSPoint& p = ring[i];
          // The last point joins back to the first, which closes the ring.
          const WKSPoint& q = ring[(i + 1) % n];
          // An edge counts when its ends lie on different sides, a point on the line belonging to
          // the lower side. A vertex on the line is thus not counted twice where the ring passes
          // through it, and a horizontal edge never counts, so the division below has no zero
          // divisor. Each ring adds an even number of crossings.
          if ((p.Y <= cy) != (q.Y <= cy)) {
            const double x = p.X + (cy - p.Y) * (q.X - p.X) / (q.Y - p.Y);
            // Infinite or NaN coordinates can yield NaN here, which would break the ordering
            // std::sort relies on.
            xs.push_back(std::isnan(x) ? -HUGE_VAL : x);
          }
        }
      }
      // Crossings of all rings are sorted together, so a ring inside another cuts a hole: of four
      // crossings, the first two and the last two bound the kept spans.
      std::sort(xs.begin(), xs.end());
      std::fill(in, in + width, uint8_t(0));
      // With xmin 0, cells 10 wide and crossings at 12 and 37, from is ceil(0.7) = 1 and to is
      // ceil(3.2) = 4: columns 1 to 3, with centres 15, 25 and 35. A centre exactly on the left
      // crossing is in, one on the right crossing is out.
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Columns whose centre lies in [xs[k], xs[k+1]).
        double from = std::ceil((xs[k] - grid_.xmin) / grid_.cellX - 0.5);
        double to = std::ceil((xs[k + 1] - grid_.xmin) / grid_.cellX - 0.5);
        // Clamped to the block's columns while still doubles, since a far or infinite crossing
        // would not fit a LONG.
        const double lo = c0, hi = static_cast<double>(c0) + width;
        from = std::clamp(from, lo, hi);
        to = std::clamp(to, lo, hi);
        const LONG a = static_cast<LONG>(from) - c0, z = static_cast<LONG>(to) - c0;
        if (a < z) std::fill(in + a, in + z, uint8_t(1));
      }
      if (gy < 0 || gy >= grid_.rows) {
        std::fill(valid, valid + width, uint8_t(0));
      } else {
        b->RowValidity(y, valid);
        // Both must agree, so a pixel the input left invalid stays invalid even inside the
        // geometry.
        for (LONG x = 0; x < width; ++x) valid[x] &= in[x];
        // The rings may reach past the grid, so columns off it are cleared separately, with the
        // same bounds as in ConstantRaster::Read.
        const LONG from = std::clamp<LONG>(-c0, 0, width), to = std::clamp<LONG>(grid_.columns - c0, from, width);
        std::fill(valid, valid + from, uint8_t(0));
        std::fill(valid + to, valid + width, uint8_t(0));
      }
      b->SetRowValidity(y, valid);
    }
    return S_OK;
  }

 private:
  ComPtr<IRaster> input_;
  std::vector<std::vector<WKSPoint>> rings_;
  Grid grid_;
};

// Stores the pointer and not the text, so the name must outlive the object, as the literals of the
// derived classes do. FunctionRaster::Init compares these names, so a change to one has to be made
// there too.
class NamedFunction : public ComObject<IRasterFunction> {
 public:
  explicit NamedFunction(const char16_t* name) : name_(name) {}
  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }

 private:
  const char16_t* name_;
};
class ConstantFunction final : public NamedFunction {
 public:
  ConstantFunction() : NamedFunction(u"Constant") {}
};
class ClipFunction final : public NamedFunction {
 public:
  ClipFunction() : NamedFunction(u"Clip") {}
};

// Keeps the constant in whatever VARIANT type it came in. Conversion to a number waits until
// FunctionRaster::Init, so that is where an unsuitable value is refused.
class ConstantFunctionArguments final : public ComObject<IConstantFunctionArguments> {
 public:
  ConstantFunctionArguments() { VariantInit(&value_); }
  ~ConstantFunctionArguments() override { VariantClear(&value_); }
  HRESULT put_Constant(VARIANT value) override { return VariantCopy(&value_, &value); }
  HRESULT get_Constant(VARIANT* value) override { return OutVariant(value_, value); }
  HRESULT putref_RasterInfo(IRasterProps* props) override { return PutValue(props_, props); }
  HRESULT get_RasterInfo(IRasterProps** props) override { return OutObject(props_, props); }

 private:
  VARIANT value_;
  ComPtr<IRasterProps> props_;
};

// Setters accept any combination; FunctionRaster::Init does the checking. The geometry and the
// raster are required, the extent is optional, and the type starts at the supported value 1.
class ClipFunctionArguments final : public ComObject<IClipFunctionArguments> {
 public:
  HRESULT put_ClippingType(LONG type) override { return PutValue(type_, type); }
  HRESULT get_ClippingType(LONG* type) override { return OutValue(type_, type); }
  HRESULT putref_ClippingGeometry(IGeometry* g) override { return PutValue(geometry_, g); }
  HRESULT get_ClippingGeometry(IGeometry** g) override { return OutObject(geometry_, g); }
  HRESULT putref_Raster(IRaster* r) override { return PutValue(raster_, r); }
  HRESULT get_Raster(IRaster** r) override { return OutObject(raster_, r); }
  HRESULT putref_Extent(IEnvelope* e) override { return PutValue(extent_, e); }
  HRESULT get_Extent(IEnvelope** e) override { return OutObject(extent_, e); }

 private:
  LONG type_ = 1;
  ComPtr<IGeometry> geometry_;
  ComPtr<IRaster> raster_;
  ComPtr<IEnvelope> extent_;
};

// The rings of a clip geometry in the grid's spatial reference, from a copy (the caller's
// geometry is not changed).
HRESULT RingsOf(IGeometry* geometry, ISpatialReference* gridSr, std::vector<std::vector<WKSPoint>>* rings) {
  rings->clear();
  VARIANT_BOOL empty = VARIANT_FALSE;
  // An empty geometry, or one that cannot say whether it is empty, gives no rings and still
  // succeeds; the clip then makes every pixel no-data.
  if (FAILED(geometry->get_IsEmpty(&empty)) || empty) return S_OK;
  ComPtr<IClone> source = ComPtr<IClone>::QueryFrom(geometry);
  if (!source) return E_NOINTERFACE;
  ComPtr<IClone> copy;
  HRESULT hr = source->Clone(&copy);
  if (FAILED(hr)) return hr;
  ComPtr<IGeometry> g = copy.As<IGeometry>();
  if (!g) return E_NOINTERFACE;
  ComPtr<ISpatialReference> sr;
  g->get_SpatialReference(&sr);
  // Identical objects need no comparison. If either reference is missing, the coordinates are
  // taken as they stand.
  if (gridSr && sr && !IsSameObject(gridSr, sr)) {
    VARIANT_BOOL same = VARIANT_FALSE;
    ComPtr<IClone> a = ComPtr<IClone>::QueryFrom(gridSr), b = ComPtr<IClone>::QueryFrom(sr);
    // Different objects may describe the same system, so they are compared by content before
    // projecting. If they cannot be compared, the copy is projected anyway.
    if (!a || !b || FAILED(a->IsEqual(b, &same)) || !same) {
      if (FAILED(hr = g->Project(gridSr))) return hr;
    }
  }
  if (ComPtr<IPolygon> polygon = g.As<IPolygon>()) {
    // The splitting below depends on this, because the point collection delivers all rings as one
    // run of points with no marks between them.
    polygon->Close();
    ComPtr<IPointCollection> points = g.As<IPointCollection>();
    LONG n = 0;
    if (!points || FAILED(points->get_PointCount(&n))) return E_NOINTERFACE;
    std::vector<WKSPoint> all(static_cast<size_t>(n));
    if (n > 0 && FAILED(hr = points->QueryWKSPoints(0, n, all.data()))) return hr;
    // Every ring now ends on its first point; that is where the next one starts.
    std::vector<WKSPoint> ring;
    for (const WKSPoint& p : all) {
      // Points A B C A D E F D become the rings A B C and D E F, the closing points dropped. The
      // size test keeps a first point that is immediately repeated from ending the ring at once.
      if (ring.size() > 1 && p.X == ring.front().X && p.Y == ring.front().Y) {
        rings->push_back(std::move(ring));
        // A moved-from vector has no guaranteed content, so it is emptied before the next ring.
        ring.clear();
        continue;
      }
      ring.push_back(p);
    }
    // Left-over points that never returned to their start still form a ring if there are at least
    // three; ClippedRaster::Read joins the last to the first.
    if (ring.size() > 2) rings->push_back(std::move(ring));
    return S_OK;
  }
  if (ComPtr<IEnvelope> env = g.As<IEnvelope>()) {
    double x0, y0, x1, y1;
    if (FAILED(hr = env->QueryCoords(&x0, &y0, &x1, &y1))) return hr;
    // Four corners in order round the rectangle, without repeating the first.
    rings->push_back({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  }
  return S_OK;  // points and lines cover no area
}

// Turns a function and its arguments into a raster. The arguments are read during Init, so setting
// another constant or geometry on them later has no effect until Init runs again.
class FunctionRaster final : public ComObject<IFunctionRaster> {
 public:
  HRESULT Init(IRasterFunction* function, IUnknown* arguments) override {
    if (!function || !arguments) return E_POINTER;
    // Dropped before anything else can fail, so that get_Raster does not return the previous
    // raster after a failed Init. Null parameters are refused above this and leave the earlier
    // raster in place.
    raster_ = nullptr;
    BSTR nameB = nullptr;
    function->get_Name(&nameB);
    std::u16string name = nameB ? nameB : u"";
    SysFreeString(nameB);
    HRESULT hr;
    if (name == u"Constant") {
      // The query is also the check that the arguments belong to the function: clip arguments
      // given to the constant function end here.
      ComPtr<IConstantFunctionArguments> args = ComPtr<IConstantFunctionArguments>::QueryFrom(arguments);
      if (!args) return E_INVALIDARG;
      ComPtr<IRasterProps> props;
      args->get_RasterInfo(&props);
      VARIANT v;
      VariantInit(&v);
      args->get_Constant(&v);
      double value = 0;
      bool ok = ToDouble(v, &value);
      VariantClear(&v);
      if (!props || !ok) return E_INVALIDARG;
      ComPtr<ConstantRaster> r = MakeComObject<ConstantRaster>();
      if (!r) return E_OUTOFMEMORY;
      if (FAILED(hr = r->Init(props, value))) return hr;
      raster_ = static_cast<IRaster*>(r.Get());
      return S_OK;
    }
    if (name == u"Clip") {
      ComPtr<IClipFunctionArguments> args = ComPtr<IClipFunctionArguments>::QueryFrom(arguments);
      if (!args) return E_INVALIDARG;
      LONG type = 0;
      ComPtr<IGeometry> geometry;
      ComPtr<IRaster> input;
      ComPtr<IEnvelope> extent;
      args->get_ClippingType(&type);
      args->get_ClippingGeometry(&geometry);
      args->get_Raster(&input);
      args->get_Extent(&extent);
      // Checked ahead of the geometry and raster, so an unsupported type is reported as such even
      // when those are missing.
      if (type != 1) return E_NOTIMPL;
      if (!geometry || !input) return E_INVALIDARG;
      ComPtr<IRasterProps> props;
      input->get_RasterInfo(&props);
      ComPtr<ISpatialReference> sr;
      // Without properties the reference stays null and RingsOf does not project;
      // ClippedRaster::Init then refuses the input.
      if (props) props->get_SpatialReference(&sr);
      std::vector<std::vector<WKSPoint>> rings;
      // The rings are worked out once here and handed over, so a Read does no projecting or
      // copying of geometry.
      if (FAILED(hr = RingsOf(geometry, sr, &rings))) return hr;
      ComPtr<ClippedRaster> r = MakeComObject<ClippedRaster>();
      if (!r) return E_OUTOFMEMORY;
      if (FAILED(hr = r->Init(input, extent, std::move(rings)))) return hr;
      raster_ = static_cast<IRaster*>(r.Get());
      return S_OK;
    }
    // Reached for a name that is neither of the two, including a function that gave none.
    return E_INVALIDARG;
  }
  HRESULT get_Raster(IRaster** raster) override {
    if (!raster) return E_POINTER;
    if (!raster_) {
      *raster = nullptr;
      return E_UNEXPECTED;
    }
    return raster_.CopyTo(raster);
  }

 private:
  ComPtr<IRaster> raster_;
};

}  // namespace

// These classes can be created by class id. ConstantRaster and ClippedRaster are not registered,
// since they are of no use before their own Init and are made only by FunctionRaster.
QZ_REGISTER_CLASS(Pnt, CLSID_Pnt, u"kovoRaster.Pnt");
QZ_REGISTER_CLASS(RasterProps, CLSID_RasterProps, u"kovoRaster.RasterProps");
QZ_REGISTER_CLASS(ConstantFunction, CLSID_ConstantFunction, u"kovoRaster.ConstantFunction");
QZ_REGISTER_CLASS(ConstantFunctionArguments, CLSID_ConstantFunctionArguments,
                  u"kovoRaster.ConstantFunctionArguments");
QZ_REGISTER_CLASS(ClipFunction, CLSID_ClipFunction, u"kovoRaster.ClipFunction");
QZ_REGISTER_CLASS(ClipFunctionArguments, CLSID_ClipFunctionArguments, u"kovoRaster.ClipFunctionArguments");
QZ_REGISTER_CLASS(FunctionRaster, CLSID_FunctionRaster, u"kovoRaster.FunctionRaster");
