// Spatial references on PROJ. A reference keeps an immutable definition read from PROJ once (in
// the creating thread's context) and rebuilds PROJ objects from its WKT 2 text in whatever thread
// needs to transform; see ProjContext.h.
#include <proj.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/spatialref/ProjContext.h"
#include "platform/model/spatialref/SpatialReferenceInternal.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace spatialref {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Half the side of the box given to references of unknown kind, in whatever unit their coordinates
// have.
constexpr double kUnknownDomain = 1e9;

std::u16string U16(const char* s) { return s ? Utf8ToUtf16(s) : std::u16string(); }

// Zero means "no code" throughout this file, so a missing, non-numeric, zero or negative id gives
// 0. The whole text must be digits: "4326" gives 4326, while "CRS84" or "12a" stops strtol before
// the end and gives 0.
LONG NumericCode(const char* code) {
  if (!code || !*code) return 0;
  char* end = nullptr;
  long v = std::strtol(code, &end, 10);
  if (*end != '\0' || v <= 0 || v > 0x7fffffff) return 0;
  return static_cast<LONG>(v);
}

// The factor from degrees to the angular unit; exactly 1 for the degree itself, so that a world
// area of use stays exactly 360 by 180.
double DegreesToUnit(double radiansPerUnit) {
  // A factor within 1e-12 (relative) of the degree counts as the degree, so rounding in PROJ's
  // value cannot turn 360 into 359.9999. For gons (pi/200 radians) the result is 200/180, so 180
  // degrees become 200. A factor of zero or less is treated as degrees.
  const double degree = kPi / 180.0;
  if (radiansPerUnit <= 0 || std::fabs(radiansPerUnit - degree) < degree * 1e-12) return 1.0;
  return degree / radiansPerUnit;
}

// Compound references give their horizontal part, bound ones their source.
PjPtr Horizontal(PJ_CONTEXT* ctx, PjPtr crs) {
  // Layers can nest, such as a compound whose first part is bound, so each turn peels off one,
  // four at most. The argument of reset is evaluated before the old object is destroyed. If PROJ
  // returns null the loop ends and null goes back to the caller.
  for (int guard = 0; crs && guard < 4; ++guard) {
    PJ_TYPE t = proj_get_type(crs.get());
    if (t == PJ_TYPE_BOUND_CRS) {
      crs.reset(proj_get_source_crs(ctx, crs.get()));
    } else if (t == PJ_TYPE_COMPOUND_CRS) {
      crs.reset(proj_crs_get_sub_crs(ctx, crs.get(), 0));
    } else {
      break;
    }
  }
  return crs;
}

std::u16string Wkt(PJ_CONTEXT* ctx, PJ* crs, PJ_WKT_TYPE type) {
  const char* options[] = {"MULTILINE=NO", nullptr};
  // The text belongs to the PJ and lasts only until the next WKT export of the same object, so it
  // is copied at once. An empty result means that PROJ cannot write this reference in the
  // requested WKT version.
  const char* s = proj_as_wkt(ctx, crs, type, options);
  return s ? U16(s) : std::u16string();
}

bool ReadArea(PJ_CONTEXT* ctx, PJ* obj, double* w, double* s, double* e, double* n) {
  const char* name = nullptr;
  if (!obj || !proj_get_area_of_use(ctx, obj, w, s, e, n, &name)) return false;
  // PROJ reports -1000 for a bound it does not know, so one such value makes the whole area count
  // as missing. The bounds are in degrees whatever unit the reference uses.
  return *w > -1000 && *s > -1000 && *e > -1000 && *n > -1000;
}

// Reads everything the process keeps about a reference, so that nothing made in this thread's
// context has to outlive the call. Takes ownership of the input and returns null when it has no
// geographic or projected part. For a projected reference it calls itself once for the geographic
// base.
std::shared_ptr<CrsDefinition> Build(PJ_CONTEXT* ctx, PjPtr input) {
  PjPtr crs = Horizontal(ctx, std::move(input));
  if (!crs) return nullptr;
  auto def = std::make_shared<CrsDefinition>();
  switch (proj_get_type(crs.get())) {
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
      def->kind = Kind::kGeographic;
      break;
    case PJ_TYPE_PROJECTED_CRS:
      def->kind = Kind::kProjected;
      break;
    default:
      return nullptr;  // geocentric, vertical, engineering...: no horizontal map coordinates
  }
  def->name = U16(proj_get_name(crs.get()));

  // The code: the reference's own id, else what PROJ identifies it as with confidence.
  PjPtr identified;
  // Only the first id is looked at, and the authority is stored only together with a usable code.
  def->code = NumericCode(proj_get_id_code(crs.get(), 0));
  if (def->code) {
    def->authority = U16(proj_get_id_auth_name(crs.get(), 0));
  } else {
    // PROJ fills this array in step with the candidate list, so confidence[i] belongs to candidate
    // i. Both are allocated by PROJ and must be released with its own functions.
    int* confidence = nullptr;
    PJ_OBJ_LIST* list = proj_identify(ctx, crs.get(), nullptr, nullptr, &confidence);
    if (list) {
      int n = proj_list_get_count(list);
      for (int i = 0; i < n && !identified; ++i) {
        // The first candidate below 90 ends the search, which relies on PROJ listing the best
        // matches first. A confident candidate without a numeric code is passed over and the next
        // one is tried.
        if (confidence[i] < 90) break;
        PjPtr cand(proj_list_get(ctx, list, i));
        LONG code = cand ? NumericCode(proj_get_id_code(cand.get(), 0)) : 0;
        if (code) {
          def->code = code;
          def->authority = U16(proj_get_id_auth_name(cand.get(), 0));
          // Kept beyond the loop because its area of use is a fallback further down, when the
          // reference itself has none.
          identified = std::move(cand);
        }
      }
      proj_int_list_destroy(confidence);
      proj_list_destroy(list);
    }
  }

  const char* wkt2 = proj_as_wkt(ctx, crs.get(), PJ_WKT2_2019, nullptr);
  if (!wkt2) return nullptr;
  // Copied before the exports below, since another export of the same object invalidates the
  // pointer. This UTF-8 text is what other threads rebuild their PROJ objects from, and it also
  // serves as the key when comparing and transforming.
  def->text = wkt2;
  def->wkt2 = Wkt(ctx, crs.get(), PJ_WKT2_2019);
  def->wkt1 = Wkt(ctx, crs.get(), PJ_WKT1_GDAL);
  // WKT 1 cannot express every reference. Falling back to the WKT 2 text keeps wkt1 from being
  // empty for a definition that PROJ can describe at all.
  if (def->wkt1.empty()) def->wkt1 = def->wkt2;

  PjPtr cs(proj_crs_get_coordinate_system(ctx, crs.get()));
  if (cs) {
    double factor = 0;
    const char* unitName = nullptr;
    const char* unitCode = nullptr;
    // The unit of the first axis stands for the whole system. The factor is metres per unit for a
    // projected reference and radians per unit for a geographic one. If it cannot be read, the
    // unit fields keep their defaults and no linear unit is offered.
    if (proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, &unitName, nullptr, &unitCode) &&
        factor > 0) {
      def->unitFactor = factor;
      def->unitName = U16(unitName);
      def->unitCode = NumericCode(unitCode);
      def->hasLinearUnit = def->kind == Kind::kProjected;
    }
  }

  // The forced variant also yields a datum where the reference is based on a datum ensemble, as
  // WGS 84 is in recent databases; the plain call would return null there.
  PjPtr datum(proj_crs_get_datum_forced(ctx, crs.get()));
  if (datum) {
    def->datumName = U16(proj_get_name(datum.get()));
    PjPtr ellipsoid(proj_get_ellipsoid(ctx, datum.get()));
    double a = 0, b = 0, invf = 0;
    int computed = 0;
    if (ellipsoid && proj_ellipsoid_get_parameters(ctx, ellipsoid.get(), &a, &b, &computed, &invf) && a > 0) {
      def->hasDatum = true;
      def->spheroidName = U16(proj_get_name(ellipsoid.get()));
      def->semiMajor = a;
      def->semiMinor = b;
      // PROJ gives an inverse flattening of 0 for a sphere, which must not be divided by. For WGS
      // 84, 1 / 298.257223563 gives about 0.00335.
      def->flattening = invf > 0 ? 1.0 / invf : 0.0;
    }
  }

  if (def->kind == Kind::kGeographic) {
    // A geographic system's coordinates are valid over the whole globe, whatever region its datum
    // was fitted to: its area of use is -180..180 by -90..90 in its angular unit, so world-sized
    // tiling schemes can be built for every geographic system, not only for the global ones.
    const double k = DegreesToUnit(def->unitFactor);
    def->hasArea = true;
    def->area = WKSEnvelope{-180.0 * k, -90.0 * k, 180.0 * k, 90.0 * k};
    return def;
  }

  // Only projected references get this far. The area is sought first in the reference itself, then
  // in the identified candidate, then in the database, and stays in degrees until it is projected
  // below.
  double w = 0, s = 0, e = 0, n = 0;
  bool hasArea = ReadArea(ctx, crs.get(), &w, &s, &e, &n) || ReadArea(ctx, identified.get(), &w, &s, &e, &n);
  if (!hasArea && def->code) {
    // WKT 1 carries the code but no area: the database entry of that code has it.
    const std::string auth = Utf16ToUtf8(def->authority), code = std::to_string(def->code);
    PjPtr entry(proj_create_from_database(ctx, auth.c_str(), code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    hasArea = ReadArea(ctx, entry.get(), &w, &s, &e, &n);
  }

  // For a projected reference this is the conversion from its base, so the name is the
  // conversion's own, such as "UTM zone 31N", and not that of the projection method.
  PjPtr op(proj_crs_get_coordoperation(ctx, crs.get()));
  if (op) def->projectionName = U16(proj_get_name(op.get()));
  PjPtr base(proj_crs_get_geodetic_crs(ctx, crs.get()));
  std::shared_ptr<CrsDefinition> geographic;
  if (base) {
    // Build consumes its argument, but base is still needed for the transformation below, so a
    // clone is handed over. The recursion stops there, because a geographic reference returns
    // before this point.
    PjPtr baseCopy(proj_clone(ctx, base.get()));
    geographic = Build(ctx, std::move(baseCopy));
  }
  def->geographic = geographic;
  if (hasArea && base && geographic) {
    PjPtr toMap(proj_create_crs_to_crs_from_pj(ctx, base.get(), crs.get(), nullptr, nullptr));
    // Normalizing puts longitude and easting first on both sides. Without it, a base defined as
    // latitude, longitude would read w as a latitude.
    PjPtr norm(toMap ? proj_normalize_for_visualization(ctx, toMap.get()) : nullptr);
    // The area is in degrees while the transformation expects the base's own angular unit: with a
    // base in gons, a western edge of 9 degrees goes in as 10.
    const double k = DegreesToUnit(geographic->unitFactor);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (norm) {
      proj_errno_reset(norm.get());
      // The edges of a degree box become curves on the map, so each is sampled at 21 extra points
      // rather than judging by the corners. If this fails or gives an empty or infinite box, the
      // reference is still built, but with hasArea left as it was.
      if (proj_trans_bounds(ctx, norm.get(), PJ_FWD, w * k, s * k, e * k, n * k, &xmin, &ymin, &xmax, &ymax, 21) &&
          std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax) && xmin < xmax &&
          ymin < ymax) {
        def->hasArea = true;
        def->area = WKSEnvelope{xmin, ymin, xmax, ymax};
      }
    }
  }
  return def;
}

// Process-wide caches of definitions: by code, and by WKT text (bounded).
std::mutex g_cacheMutex;
// A null value is an answer too: the code or text was tried and gave no usable reference. The
// mutex covers only the map accesses, not the slow PROJ work, so two threads may build the same
// entry at once; the later one replaces the earlier, and both results stay usable because they are
// shared and constant.
std::map<LONG, std::shared_ptr<const CrsDefinition>> g_byCode;
std::map<std::string, std::shared_ptr<const CrsDefinition>> g_byText;
constexpr size_t kMaxTextCache = 256;
constexpr size_t kMaxCodeCache = 4096;

std::shared_ptr<const CrsDefinition> LookupCode(LONG code) {
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_byCode.find(code);
    // This may return null, for a code already found to be unknown.
    if (it != g_byCode.end()) return it->second;
  }
  PJ_CONTEXT* ctx = ThreadContext();
  if (!ctx) return nullptr;
  // EPSG is tried first, so a number that several authorities use means the EPSG reference. The
  // others follow in the order PROJ lists them, and EPSG is skipped there so it is not searched
  // twice.
  std::vector<std::string> authorities{"EPSG"};
  if (PROJ_STRING_LIST list = proj_get_authorities_from_database(ctx)) {
    for (PROJ_STRING_LIST p = list; *p; ++p) {
      if (authorities.front() != *p) authorities.emplace_back(*p);
    }
    proj_string_list_destroy(list);
  }
  const std::string text = std::to_string(code);
  std::shared_ptr<const CrsDefinition> found;
  for (const std::string& auth : authorities) {
    PjPtr pj(proj_create_from_database(ctx, auth.c_str(), text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!pj) continue;
    auto def = Build(ctx, std::move(pj));
    // A code can exist and still have no horizontal coordinates, such as EPSG 4978, which is
    // geocentric. The search then moves on to the next authority instead of giving up.
    if (!def) continue;
    // A reference made from a code keeps that code even where PROJ's ids say otherwise.
    def->code = code;
    def->authority = Utf8ToUtf16(auth);
    found = def;
    break;
  }
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  // Unknown codes too, the lookup being the slow part; but codes come from files and callers, so
  // only so many of them are remembered (the known ones are PROJ's finite list).
  if (found || g_byCode.size() < kMaxCodeCache) g_byCode[code] = found;
  return found;
}

// Definitions are found by the exact text, so two spellings of the same system get separate
// entries; SameSystem recognises them as equal later.
std::shared_ptr<const CrsDefinition> LookupText(const std::string& wkt) {
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_byText.find(wkt);
    if (it != g_byText.end()) return it->second;
  }
  PJ_CONTEXT* ctx = ThreadContext();
  if (!ctx) return nullptr;
  // Description files are outside text: they may not point PROJ at files of their choosing.
  if (WktNamesOutsideFile(wkt)) return nullptr;
  PROJ_STRING_LIST warnings = nullptr;
  PROJ_STRING_LIST errors = nullptr;
  PjPtr pj(proj_create_from_wkt(ctx, wkt.c_str(), nullptr, &warnings, &errors));
  // PROJ may return an object even though it reports errors in the text. Such an object is
  // refused, while warnings alone are accepted.
  bool rejected = errors && *errors;
  proj_string_list_destroy(warnings);
  proj_string_list_destroy(errors);
  std::shared_ptr<const CrsDefinition> def = (pj && !rejected) ? Build(ctx, std::move(pj)) : nullptr;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  // The cache is emptied as a whole once it holds 256 texts. References in use keep their
  // definitions through their own shared pointers, so only later lookups pay for it. Rejected
  // texts are stored as null and count towards the limit.
  if (g_byText.size() >= kMaxTextCache) g_byText.clear();
  g_byText[wkt] = def;
  return def;
}

struct DomainBox {
  double xmin, xmax, ymin, ymax;
};

// The coordinate range a new reference starts with, in its own unit. Note the field order xmin,
// xmax, ymin, ymax, which differs from WKSEnvelope.
DomainBox DefaultDomain(const CrsDefinition& def) {
  switch (def.kind) {
    case Kind::kGeographic: {
      const double k = DegreesToUnit(def.unitFactor);
      return DomainBox{-180.0 * k, 180.0 * k, -90.0 * k, 90.0 * k};
    }
    case Kind::kProjected: {
      const double perUnit = def.unitFactor > 0 ? def.unitFactor : 1.0;
      // The box reaches one equatorial circumference to each side of the area's centre, or of the
      // origin if there is no area. With a = 6378137 m that is about 40075017 m, so a UTM zone
      // centred on x = 500000 runs from about -39575017 to 40575017. Dividing by the factor
      // converts metres to the map unit.
      const double half = 2.0 * kPi * def.semiMajor / perUnit;
      double cx = 0, cy = 0;
      if (def.hasArea) {
        cx = (def.area.XMin + def.area.XMax) / 2.0;
        cy = (def.area.YMin + def.area.YMax) / 2.0;
      }
      return DomainBox{cx - half, cx + half, cy - half, cy + half};
    }
    case Kind::kUnknown:
      break;
  }
  return DomainBox{-kUnknownDomain, kUnknownDomain, -kUnknownDomain, kUnknownDomain};
}

// About a tenth of a millimetre on the ground in each case: 1e-9 degree is roughly 0.11 mm at the
// equator, and 0.0001 m becomes about 0.000328 in a unit of 0.3048 m.
double DefaultResolution(const CrsDefinition& def) {
  switch (def.kind) {
    case Kind::kGeographic:
      return 1e-9 * DegreesToUnit(def.unitFactor);
    case Kind::kProjected:
      return 0.0001 / (def.unitFactor > 0 ? def.unitFactor : 1.0);
    case Kind::kUnknown:
      break;
  }
  return 0.0001;
}

// ---- small value objects -------------------------------------------------------------------

// A unit's name, code and factor (metres or radians per unit, as the interface counts it).
template <class I>
class UnitBase : public ComObject<I> {
 public:
  void Init(std::u16string name, LONG code, double factor) {
    name_ = std::move(name);
    code_ = code;
    factor_ = factor;
  }
  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT get_FactoryCode(LONG* code) override { return OutValue(code_, code); }
  HRESULT get_ConversionFactor(double* f) override { return OutValue(factor_, f); }

 private:
  std::u16string name_;
  LONG code_ = 0;
  double factor_ = 1.0;
};

class LinearUnit final : public UnitBase<ILinearUnit> {
 public:
  HRESULT get_MetersPerUnit(double* f) override { return get_ConversionFactor(f); }
};

class AngularUnit final : public UnitBase<IAngularUnit> {
 public:
  HRESULT get_RadiansPerUnit(double* f) override { return get_ConversionFactor(f); }
};

// Shares the definition instead of copying values, so it stays valid after the reference and datum
// it came from are released.
class Spheroid final : public ComObject<ISpheroid> {
 public:
  explicit Spheroid(std::shared_ptr<const CrsDefinition> def) : def_(std::move(def)) {}
  HRESULT get_Name(BSTR* name) override { return OutText(def_->spheroidName, name); }
  HRESULT get_SemiMajorAxis(double* v) override { return OutValue(def_->semiMajor, v); }
  HRESULT get_SemiMinorAxis(double* v) override { return OutValue(def_->semiMinor, v); }
  HRESULT get_Flattening(double* v) override { return OutValue(def_->flattening, v); }

 private:
  std::shared_ptr<const CrsDefinition> def_;
};

class Datum final : public ComObject<IDatum> {
 public:
  explicit Datum(std::shared_ptr<const CrsDefinition> def) : def_(std::move(def)) {}
  HRESULT get_Name(BSTR* name) override { return OutText(def_->datumName, name); }
  HRESULT get_Spheroid(ISpheroid** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No datum is an ordinary answer here: the caller gets S_FALSE and a null pointer, so testing
    // with SUCCEEDED alone is not enough before using the result.
    if (!def_->hasDatum) return S_FALSE;
    return OutNew(MakeComObject<Spheroid, ISpheroid>(def_), out);
  }

 private:
  std::shared_ptr<const CrsDefinition> def_;
};

// ---- the references --------------------------------------------------------------------------

template <class Primary, class... More>
class ReferenceBase : public ComObject<Primary, ISpatialReferenceText, ISpatialReferenceDescription,
                                       ISpatialReferencePrecision,
                                       ISpatialReferenceResolution, ISpatialReferenceTolerance, IClone,
                                       ISpatialReferenceInternal, ISpatialReferenceXYDomain, More...> {
 public:
  // The definition must be set first, because the three calls after it derive the domain,
  // resolution and tolerance from it. Call this right after creation: it discards domain,
  // resolution and tolerance values set earlier.
  void Init(std::shared_ptr<const CrsDefinition> def) {
    def_ = std::move(def);
    ConstructFromHorizon();
    SetDefaultXYResolution();
    SetDefaultXYTolerance();
  }

  // ISpatialReference
  HRESULT get_Name(BSTR* name) override { return OutText(def_->name, name); }
  HRESULT get_FactoryCode(LONG* code) override { return OutValue(def_->code, code); }
  HRESULT get_Authority(BSTR* auth) override { return OutText(def_->authority, auth); }
  HRESULT IsSame(ISpatialReference* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = VARIANT_FALSE;
    if (!other) return S_OK;
    // Another implementation that does not expose a definition compares as different, with S_OK
    // rather than an error.
    auto od = DefinitionOf(other);
    if (!od) return S_OK;
    double xmin, xmax, ymin, ymax;
    if (FAILED(other->GetDomain(&xmin, &xmax, &ymin, &ymax))) return S_OK;
    const auto theirs = ComPtr<ISpatialReferenceXYDomain>::QueryFrom(other);
    WKSEnvelope held{};
    // S_FALSE from get_XYDomain means that the other side's domain was removed. Domains are
    // compared only if neither side has removed its own, and then exactly, without a tolerance. An
    // object that lacks the domain interface counts as holding one.
    const bool bothHeld = domainSet_ && !(theirs && theirs->get_XYDomain(&held) == S_FALSE);
    if (bothHeld && (xmin != d_.xmin || xmax != d_.xmax || ymin != d_.ymin || ymax != d_.ymax)) return S_OK;
    *same = SameSystem(*def_, *od) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Each output is optional. It answers even after the domain was removed, with the box that
  // put_XYDomain restored; get_XYDomain is the call that tells the two states apart.
  HRESULT GetDomain(double* xmin, double* xmax, double* ymin, double* ymax) override {
    if (xmin) *xmin = d_.xmin;
    if (xmax) *xmax = d_.xmax;
    if (ymin) *ymin = d_.ymin;
    if (ymax) *ymax = d_.ymax;
    return S_OK;
  }
  HRESULT SetDomain(double xmin, double xmax, double ymin, double ymax) override {
    // The negated comparisons also refuse a box of zero width or height. On refusal the old domain
    // stays in place.
    if (!std::isfinite(xmin) || !std::isfinite(xmax) || !std::isfinite(ymin) || !std::isfinite(ymax) ||
        !(xmin < xmax) || !(ymin < ymax))
      return E_INVALIDARG;
    d_ = DomainBox{xmin, xmax, ymin, ymax};
    domainSet_ = true;
    return S_OK;
  }

  // ISpatialReferenceXYDomain
  HRESULT get_XYDomain(WKSEnvelope* domain) override {
    if (!domain) return E_POINTER;
    if (!domainSet_) {
      *domain = WKSEnvelope{};
      return S_FALSE;
    }
    *domain = WKSEnvelope{d_.xmin, d_.ymin, d_.xmax, d_.ymax};
    return S_OK;
  }
  HRESULT put_XYDomain(const WKSEnvelope* domain) override {
    // The arguments are reordered here: the envelope stores both minimums first, while SetDomain
    // takes the x pair and then the y pair.
    if (domain) return SetDomain(domain->XMin, domain->XMax, domain->YMin, domain->YMax);
    // Null removes the domain. The box goes back to the default so that GetDomain still has
    // sensible numbers, but the cleared flag leaves it out of comparisons.
    d_ = HorizonDomain();
    domainSet_ = false;
    return S_OK;
  }

  // ISpatialReferenceText
  HRESULT ExportToWkt(BSTR* wkt) override {
    HRESULT hr = OutText(def_->wkt1, wkt);
    // An empty description is reported as S_FALSE with an empty string. A failure from OutText
    // takes precedence and is passed on unchanged.
    return SUCCEEDED(hr) && def_->wkt1.empty() ? S_FALSE : hr;
  }
  HRESULT ExportToWkt2(BSTR* wkt) override {
    HRESULT hr = OutText(def_->wkt2, wkt);
    return SUCCEEDED(hr) && def_->wkt2.empty() ? S_FALSE : hr;
  }

  // ISpatialReferenceDescription
  HRESULT get_DescriptionForm(LONG* form) override {
    HRESULT hr = OutValue(def_->wkt1.empty() ? 0 : 1, form);
    return SUCCEEDED(hr) && def_->wkt1.empty() ? S_FALSE : hr;
  }

  // ISpatialReferencePrecision
  HRESULT get_IsHighPrecision(VARIANT_BOOL* high) override { return OutValue(high_, high); }
  HRESULT put_IsHighPrecision(VARIANT_BOOL high) override { return PutBool(high_, high); }

  // ISpatialReferenceResolution
  HRESULT ConstructFromHorizon() override {
    // Gives the same box as removing the domain does, but marks it as held, so it counts in
    // IsSame.
    d_ = HorizonDomain();
    domainSet_ = true;
    return S_OK;
  }
  HRESULT SetDefaultXYResolution() override {
    resolution_ = DefaultResolution(*def_);
    return S_OK;
  }
  HRESULT get_XYResolution(double* r) override { return OutValue(resolution_, r); }
  HRESULT put_XYResolution(double r) override {
    // Written as a negation so that NaN, which fails every comparison, is refused along with zero
    // and negative values.
    if (!(r > 0) || !std::isfinite(r)) return E_INVALIDARG;
    resolution_ = r;
    return S_OK;
  }

  // ISpatialReferenceTolerance
  HRESULT SetDefaultXYTolerance() override {
    // Ten times the default resolution, not the current one: 0.001 m for a projected system and
    // 1e-8 degree for a geographic one, whatever put_XYResolution was given.
    tolerance_ = 10.0 * DefaultResolution(*def_);
    return S_OK;
  }
  HRESULT get_XYTolerance(double* t) override { return OutValue(tolerance_, t); }
  HRESULT put_XYTolerance(double t) override {
    if (!(t > 0) || !std::isfinite(t)) return E_INVALIDARG;
    tolerance_ = t;
    return S_OK;
  }

  // IClone
  HRESULT Clone(IClone** out) override { return OutAssignedCopy(MakeCopy(), this, out); }
  HRESULT Assign(IClone* source) override {
    if (!source) return E_POINTER;
    ComPtr<Primary> same = ComPtr<Primary>::QueryFrom(source);
    // Supporting the interface is not enough, since the private fields are read below: the source
    // must be built on this same template instance. A geographic source given to a projected
    // target ends as E_INVALIDARG, because the query already yields null.
    auto* src = dynamic_cast<ReferenceBase*>(same.Get());
    if (!src) return E_INVALIDARG;
    if (src == this) return S_OK;
    // The definition is immutable, so sharing the pointer is a full copy. A field added to this
    // class must be copied here too, and one added to a derived class in its AssignExtra.
    def_ = src->def_;
    d_ = src->d_;
    domainSet_ = src->domainSet_;
    resolution_ = src->resolution_;
    tolerance_ = src->tolerance_;
    high_ = src->high_;
    AssignExtra(*src);
    return S_OK;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<Primary> same = ComPtr<Primary>::QueryFrom(other);
    if (!same) return S_OK;
    // Equality follows IsSame, so copies that differ only in resolution or tolerance are equal,
    // while differing held domains make them unequal.
    return IsSame(same.Get(), equal);
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    return OutIdentical(this->Canonical(), other, identical);
  }

  std::shared_ptr<const CrsDefinition> Definition() override { return def_; }

 protected:
  // Returns a new object of the same class in its default state, not a filled copy; the state is
  // what Assign transfers.
  virtual ComPtr<IClone> MakeCopy() = 0;
  virtual void AssignExtra(ReferenceBase&) {}
  // The domain built from the valid area.
  virtual DomainBox HorizonDomain() const { return DefaultDomain(*def_); }

  static bool SameSystem(const CrsDefinition& a, const CrsDefinition& b) {
    // The cheap tests come first. Lookups share definitions, so references made from the same code
    // usually meet here or at the code comparison without any PROJ call.
    if (&a == &b) return true;
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::kUnknown) return true;
    // When both sides have a code, code and authority decide alone, even if the texts differ. If
    // either lacks one, the texts are compared.
    if (a.code && b.code) return a.code == b.code && a.authority == b.authority;
    if (a.text == b.text) return true;
    // Both objects must be fetched in one call, because a second separate lookup could drop the
    // first from the thread's cache. The equivalence test accepts differences such as names that
    // do not affect coordinates, and a text PROJ rejects makes the systems different.
    auto [pa, pb] = CachedCrsPair(a.text, b.text);
    return pa && pb && proj_is_equivalent_to_with_ctx(ThreadContext(), pa, pb, PJ_COMP_EQUIVALENT);
  }

  // Never null: it starts as an empty definition, and the callers of Init pass only definitions
  // they have checked or just made. The getters rely on this and do not test it.
  std::shared_ptr<const CrsDefinition> def_ = std::make_shared<CrsDefinition>();
  DomainBox d_{-kUnknownDomain, kUnknownDomain, -kUnknownDomain, kUnknownDomain};
  bool domainSet_ = true;
  double resolution_ = 0.0001;
  double tolerance_ = 0.001;
  VARIANT_BOOL high_ = VARIANT_TRUE;
};

class UnknownSystem final : public ReferenceBase<IUnknownCoordinateSystem> {
 public:
  // Set up in the constructor, so an object made through the class registry is complete at once.
  // The geographic and projected classes need a separate Init with their definition.
  UnknownSystem() { Init(std::make_shared<CrsDefinition>()); }

 protected:
  ComPtr<IClone> MakeCopy() override { return MakeComObject<UnknownSystem, IClone>(); }
};

class GeographicSystem final : public ReferenceBase<IGeographicCoordinateSystem2> {
 public:
  HRESULT get_CoordinateUnit(IAngularUnit** out) override {
    if (!out) return E_POINTER;
    auto unit = MakeComObject<AngularUnit>();
    if (unit) unit->Init(def_->unitName, def_->unitCode, def_->unitFactor);
    return OutNew(std::move(unit), out);
  }
  HRESULT get_Datum(IDatum** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!def_->hasDatum) return S_FALSE;
    return OutNew(MakeComObject<Datum, IDatum>(def_), out);
  }
  HRESULT GetLeftLongitude(VARIANT_BOOL inDegrees, double* left) override {
    // The left longitude is stored in degrees and converted on the way in and out. For a system in
    // gons, the default of -180 degrees is read as -200 when inDegrees is false.
    return OutValue(inDegrees ? leftDegrees_ : leftDegrees_ * DegreesToUnit(def_->unitFactor), left);
  }
  HRESULT PutLeftLongitude(VARIANT_BOOL inDegrees, double left) override {
    if (!std::isfinite(left)) return E_INVALIDARG;
    // Only the valid area changes at once. The domain keeps its box until ConstructFromHorizon is
    // called or the domain is removed.
    leftDegrees_ = inDegrees ? left : left / DegreesToUnit(def_->unitFactor);
    return S_OK;
  }
  HRESULT QueryValidArea(WKSEnvelope* area) override {
    const double k = DegreesToUnit(def_->unitFactor);
    // Always a full turn wide: a left longitude of 0 gives 0 to 360 in degrees, with latitudes
    // unchanged.
    return OutValue(WKSEnvelope{leftDegrees_ * k, -90.0 * k, (leftDegrees_ + 360.0) * k, 90.0 * k}, area);
  }

 protected:
  ComPtr<IClone> MakeCopy() override { return MakeComObject<GeographicSystem, IClone>(); }
  // Assign has already checked that the source belongs to this template instance, and
  // GeographicSystem is the one class derived from it, so the downcast holds.
  void AssignExtra(ReferenceBase& src) override { leftDegrees_ = static_cast<GeographicSystem&>(src).leftDegrees_; }
  // The valid area's longitudes start at the left longitude.
  DomainBox HorizonDomain() const override {
    DomainBox d = DefaultDomain(*def_);
    // The default box starts at -180, so the shift is the distance of the left edge from there: a
    // left longitude of 0 moves it by 180 degrees, giving 0 to 360.
    const double shift = (leftDegrees_ + 180.0) * DegreesToUnit(def_->unitFactor);
    return DomainBox{d.xmin + shift, d.xmax + shift, d.ymin, d.ymax};
  }

 private:
  double leftDegrees_ = -180.0;
};

class ProjectedSystem final : public ReferenceBase<IProjectedCoordinateSystem2, ICoordinateSystemValidArea> {
 public:
  HRESULT QueryValidArea(LONG* kind, IPolygon** shape, WKSEnvelope* area) override {
    // All three outputs are optional. The polygon is made first because it is the only part that
    // can fail, so on an error the shape is null and the other two are untouched.
    if (shape) {
      *shape = nullptr;
      ComPtr<IEnvelope> box;
      HRESULT hr = CreateObject(kEnvelopeClass, &box);
      if (SUCCEEDED(hr)) hr = box->PutWKSCoords(&def_->area);
      ComPtr<IPolygon> polygon;
      if (SUCCEEDED(hr)) hr = CreateObject(kPolygonClass, &polygon);
      auto ring = ComPtr<ISegmentCollection>::QueryFrom(polygon);
      // The ring is requested even if creating the polygon failed, but it is used only when hr is
      // still good, so the first error is the one returned.
      if (SUCCEEDED(hr)) hr = ring ? ring->SetRectangle(box) : E_NOINTERFACE;
      if (FAILED(hr)) return hr;
      *shape = polygon.Detach();
    }
    if (kind) *kind = 1;
    if (area) *area = def_->area;
    return S_OK;
  }

  // The valid area is PROJ's area of use, so a system without one does not answer for it.
  bool Withholds(REFIID riid) const override { return riid == ICoordinateSystemValidArea::iid && !def_->hasArea; }

  HRESULT get_GeographicCoordinateSystem(IGeographicCoordinateSystem** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!def_->geographic) return S_FALSE;
    auto gcs = MakeComObject<GeographicSystem>();
    // A new object on each call, with the default domain, left longitude and tolerances. Changes
    // made to it do not reach this projected system or later results.
    if (gcs) gcs->Init(def_->geographic);
    return OutNew(std::move(gcs), out);
  }
  HRESULT get_CoordinateUnit(ILinearUnit** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!def_->hasLinearUnit) return S_FALSE;
    auto unit = MakeComObject<LinearUnit>();
    if (unit) unit->Init(def_->unitName, def_->unitCode, def_->unitFactor);
    return OutNew(std::move(unit), out);
  }
  HRESULT get_ProjectionName(BSTR* name) override { return OutText(def_->projectionName, name); }

 protected:
  ComPtr<IClone> MakeCopy() override { return MakeComObject<ProjectedSystem, IClone>(); }
};

// Turns a looked-up definition into an object of the class for its kind. A null definition, from
// an unknown code or a rejected text, becomes E_INVALIDARG.
HRESULT MakeReference(const std::shared_ptr<const CrsDefinition>& def, REFIID iid, void** out) {
  if (!def) return E_INVALIDARG;
  ComPtr<ISpatialReference> sr;
  if (def->kind == Kind::kGeographic) {
    auto g = MakeComObject<GeographicSystem>();
    if (!g) return E_OUTOFMEMORY;
    g->Init(def);
    sr = static_cast<ISpatialReference*>(static_cast<IGeographicCoordinateSystem*>(g.Get()));
  } else if (def->kind == Kind::kProjected) {
    auto p = MakeComObject<ProjectedSystem>();
    if (!p) return E_OUTOFMEMORY;
    p->Init(def);
    sr = static_cast<ISpatialReference*>(static_cast<IProjectedCoordinateSystem*>(p.Get()));
  } else {
    auto u = MakeComObject<UnknownSystem>();
    if (!u) return E_OUTOFMEMORY;
    sr = static_cast<ISpatialReference*>(u.Get());
  }
  HRESULT hr = sr->QueryInterface(iid, out);
  // The lookup worked but gave the wrong kind, which is the caller's mistake: asking for 32631, a
  // UTM zone, as a geographic system gives E_INVALIDARG rather than E_NOINTERFACE.
  return hr == E_NOINTERFACE ? E_INVALIDARG : hr;
}

// ---- the environment ------------------------------------------------------------------------

class SpatialReferenceEnvironment final
    : public ComObject<ISpatialReferenceFactory, ISpatialReferenceAreaOfUse, ISpatialReferenceHVSwitch> {
 public:
  HRESULT get_UseHVTransformation(VARIANT_BOOL* use) override { return OutBool(useHV_.load(), use); }
  HRESULT put_UseHVTransformation(VARIANT_BOOL use) override {
    // Stored as a plain bool, so any nonzero VARIANT_BOOL, including 1, counts as true.
    useHV_.store(use != VARIANT_FALSE);
    return S_OK;
  }

  HRESULT CreateSpatialReference(LONG wkid, ISpatialReference** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Refused before the lookup, so values that can never be codes take up no room in the cache of
    // unknown ones.
    if (wkid < 1) return E_INVALIDARG;
    return MakeReference(LookupCode(wkid), __uuidof(ISpatialReference), reinterpret_cast<void**>(out));
  }
  HRESULT CreateSpatialReferenceFromWkt(const OLECHAR* wkt, ISpatialReference** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!wkt || !*wkt) return E_INVALIDARG;
    return MakeReference(LookupText(Utf16ToUtf8(wkt)), __uuidof(ISpatialReference), reinterpret_cast<void**>(out));
  }
  HRESULT CreateGeographicCoordinateSystem(LONG wkid, IGeographicCoordinateSystem** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (wkid < 1) return E_INVALIDARG;
    return MakeReference(LookupCode(wkid), __uuidof(IGeographicCoordinateSystem), reinterpret_cast<void**>(out));
  }
  HRESULT CreateProjectedCoordinateSystem(LONG wkid, IProjectedCoordinateSystem** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (wkid < 1) return E_INVALIDARG;
    return MakeReference(LookupCode(wkid), __uuidof(IProjectedCoordinateSystem), reinterpret_cast<void**>(out));
  }
  HRESULT CreateUnknownCoordinateSystem(ISpatialReference** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return OutNew(MakeComObject<UnknownSystem, ISpatialReference>(), out);
  }

  HRESULT GetAreaOfUse(ISpatialReference* sr, VARIANT_BOOL* has, IEnvelope** area) override {
    if (!has || !area) return E_POINTER;
    *has = VARIANT_FALSE;
    *area = nullptr;
    if (!sr) return E_INVALIDARG;
    auto def = DefinitionOf(sr);
    // Having no area is not an error: the caller gets S_OK with has set to false and a null
    // envelope.
    if (!def || !def->hasArea) return S_OK;
    ComPtr<IEnvelope> env;
    HRESULT hr = CreateObject(kEnvelopeClass, &env);
    if (FAILED(hr)) return hr;
    env->PutCoords(def->area.XMin, def->area.YMin, def->area.XMax, def->area.YMax);
    // The box is in the coordinates of sr itself, not in degrees, so the envelope carries that
    // reference.
    env->putref_SpatialReference(sr);
    *has = VARIANT_TRUE;
    // Both outputs were cleared at the start and has is set only once the envelope is complete, so
    // a failed creation leaves "no area" behind.
    return OutNew(std::move(env), area);
  }

 private:
  std::atomic<bool> useHV_{false};  // the one process-wide object: threads may switch it at once
};

QZ_REGISTER_SINGLETON(SpatialReferenceEnvironment, kSpatialReferenceEnvironmentClass,
                      u"kovoGeometry.SpatialReferenceEnvironment");
QZ_REGISTER_CLASS(UnknownSystem, kUnknownCoordinateSystemClass, u"kovoGeometry.UnknownCoordinateSystem");

}  // namespace

// Null when the object does not offer the internal interface, as with a reference implemented
// elsewhere; callers must check for it.
std::shared_ptr<const CrsDefinition> DefinitionOf(ISpatialReference* sr) {
  ComPtr<ISpatialReferenceInternal> in = ComPtr<ISpatialReferenceInternal>::QueryFrom(sr);
  return in ? in->Definition() : nullptr;
}

bool TransformPoints(const CrsDefinition& from, const CrsDefinition& to, std::vector<WKSPoint>& points) {
  if (from.text.empty() || to.text.empty()) return false;
  // Identical texts need no transformation, so the points stay bit for bit as they were. An empty
  // text belongs to an unknown system and has already been refused.
  if (from.text == to.text || points.empty()) return true;
  PJ* op = CachedTransform(from.text, to.text);
  if (!op) return false;
  // Works on a copy so that the caller's points change all together or not at all.
  std::vector<WKSPoint> work = points;
  proj_errno_reset(op);
  size_t n = work.size();
  // Transforms in place over the point array: the stride steps from one X to the next and from one
  // Y to the next, and height and time are left out. Both sides take longitude or easting as X, as
  // CachedTransform guarantees.
  proj_trans_generic(op, PJ_FWD, &work[0].X, sizeof(WKSPoint), n, &work[0].Y, sizeof(WKSPoint), n, nullptr, 0, 0,
                     nullptr, 0, 0);
  for (const WKSPoint& p : work) {
    // PROJ marks a point it cannot transform with HUGE_VAL instead of stopping. A single such
    // point fails the whole batch.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || p.X == HUGE_VAL || p.Y == HUGE_VAL) return false;
  }
  points.swap(work);
  return true;
}

// Transforms the box with sampled edges, as Build does for the area of use, because transforming
// two corners would miss edges that bulge outwards. The box is written only on success.
bool TransformBounds(const CrsDefinition& from, const CrsDefinition& to, WKSEnvelope& box) {
  if (from.text.empty() || to.text.empty()) return false;
  if (from.text == to.text) return true;
  PJ* op = CachedTransform(from.text, to.text);
  if (!op) return false;
  double xmin, ymin, xmax, ymax;
  proj_errno_reset(op);
  // The context must be the calling thread's, the same one the cached transformation was made in.
  // The operation belongs to the cache and must not be destroyed here.
  if (!proj_trans_bounds(ThreadContext(), op, PJ_FWD, box.XMin, box.YMin, box.XMax, box.YMax, &xmin, &ymin, &xmax,
                         &ymax, 21))
    return false;
  // Only finiteness is checked, not the order of the edges: for a geographic target PROJ returns
  // xmin greater than xmax when the box crosses the antimeridian.
  if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax)) return false;
  box = WKSEnvelope{xmin, ymin, xmax, ymax};
  return true;
}

}  // namespace spatialref
