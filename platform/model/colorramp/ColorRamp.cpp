// Colour ramps. The colour spaces follow the published sRGB (IEC 61966-2-1) transfer function and
// matrices and the CIE 1976 L*a*b* formulas with the D65 reference white.
#include "platform/model/colorramp/ColorRamp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/com/Containment.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/symbol/Defaults.h"

namespace {

using Colors = std::vector<ComPtr<IColor>>;

// ---- colour spaces ----------------------------------------------------------------------------

struct Rgba {
  double r, g, b, a;  // 0 .. 255
};
// Carries Lab, LCh and HSV values alike, so the field order depends on the function: the hue is x
// in HSV but z in LCh.
struct Triple {
  double x, y, z;
};

// Each row of the matrix in RgbToLab sums to the matching value here, so a grey gets nearly equal
// fx, fy and fz, and a and b close to 0.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;
constexpr double kDelta = 6.0 / 29.0;

// Takes a channel in 0 .. 255 and returns linear light in 0 .. 1.
double ToLinear(double c8) {
  double c = c8 / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double FromLinear(double l) {
  // A negative input takes the straight branch, so pow never sees one. Results may lie outside 0
  // .. 255 and are left so until Channel clamps them.
  double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  return c * 255.0;
}
// Cube root above kDelta cubed (about 0.008856) and a straight line below it, where the root would
// be too steep. LabFInverse switches at kDelta itself, the value of this function at that point.
double LabF(double t) { return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0; }
double LabFInverse(double t) { return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0); }

Triple RgbToLab(const Rgba& c) {
  double r = ToLinear(c.r), g = ToLinear(c.g), b = ToLinear(c.b);
  double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  double fx = LabF(x / kWhiteX), fy = LabF(y / kWhiteY), fz = LabF(z / kWhiteZ);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Blended Lab values can lie outside what RGB can show; the channels are returned unclamped.
Rgba LabToRgb(const Triple& lab, double alpha) {
  double fy = (lab.x + 16) / 116, fx = fy + lab.y / 500, fz = fy - lab.z / 200;
  double x = kWhiteX * LabFInverse(fx), y = kWhiteY * LabFInverse(fy), z = kWhiteZ * LabFInverse(fz);
  double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  return {FromLinear(r), FromLinear(g), FromLinear(b), alpha};
}

// Hue in degrees (NaN for a grey), saturation and value in 0 .. 1.
Triple RgbToHsv(const Rgba& c) {
  double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  double d = mx - mn;
  double h = NAN;
  if (d > 0) {
    // Adding 6 before fmod keeps the hue positive when blue exceeds green: (255, 0, 51) gives -0.2
    // + 6 = 5.8, so 348 degrees.
    if (mx == c.r)
      h = 60 * std::fmod((c.g - c.b) / d + 6, 6.0);
    else if (mx == c.g)
      h = 60 * ((c.b - c.r) / d + 2);
    else
      h = 60 * ((c.r - c.g) / d + 4);
  }
  // Black has no maximum to divide by, so its saturation is set to 0.
  return {h, mx > 0 ? d / mx : 0, mx / 255.0};
}

Rgba HsvToRgb(const Triple& hsv, double alpha) {
  // Hue 0 can stand in for a missing one because a grey has saturation 0: c and x are then 0 and
  // all three channels equal v.
  double h = std::isnan(hsv.x) ? 0 : hsv.x, s = hsv.y, v = hsv.z * 255.0;
  double c = v * s;
  double hp = h / 60.0;
  // The second strongest channel rises and falls within each pair of 60 degree sectors. Hue 90
  // gives hp 1.5 and x = c / 2, so sector 1 at full saturation and value yields (127.5, 255, 0).
  double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  double m = v - c;
  return {r + m, g + m, b + m, alpha};
}

Triple LabToLch(const Triple& lab) {
  double c = std::hypot(lab.y, lab.z);
  // With almost no chroma the angle would be rounding noise, so NaN marks it as missing for
  // LerpHue. Otherwise atan2 gives -180 .. 180, not 0 .. 360.
  double h = c < 1e-6 ? NAN : std::atan2(lab.z, lab.y) * 180.0 / std::numbers::pi;
  return {lab.x, c, h};
}
Triple LchToLab(const Triple& lch) {
  double h = std::isnan(lch.z) ? 0 : lch.z * std::numbers::pi / 180.0;
  return {lch.x, lch.y * std::cos(h), lch.y * std::sin(h)};
}

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// Along the shorter arc; a missing hue takes the other one.
double LerpHue(double a, double b, double t) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  // Brings the difference into -180 .. 180: from 350 to 10 it is 200 - 180 = 20, so halfway lies
  // at 0 and not at 180. Exactly opposite hues give -180 and run downwards. The added 540 and 360
  // keep both fmod arguments from going negative for hues from either colour space.
  double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
  return std::fmod(a + d * t + 360.0, 360.0);
}

Rgba Interpolate(kovoColorRampAlgorithm algorithm, const Rgba& from, const Rgba& to, double t) {
  // Transparency is blended linearly whatever the algorithm.
  double alpha = Lerp(from.a, to.a, t);
  switch (algorithm) {
    case kovoHSVAlgorithm: {
      Triple a = RgbToHsv(from), b = RgbToHsv(to);
      return HsvToRgb({LerpHue(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)}, alpha);
    }
    case kovoCIELabAlgorithm: {
      Triple a = RgbToLab(from), b = RgbToLab(to);
      return LabToRgb({Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)}, alpha);
    }
    default: {
      // Blends chroma and hue angle instead of a and b, so the path between two strong colours
      // turns around the grey axis rather than cutting past it.
      Triple a = LabToLch(RgbToLab(from)), b = LabToLch(RgbToLab(to));
      return LabToRgb(LchToLab({Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), LerpHue(a.z, b.z, t)}), alpha);
    }
  }
}

// Clamps before rounding, which brings colours outside the RGB range back to the nearest channel
// value; 127.5 rounds to 128.
LONG Channel(double v) { return static_cast<LONG>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A usable end colour: present and not the null colour.
bool ReadEnd(IColor* color, Rgba* out) {
  VARIANT_BOOL isNull = VARIANT_FALSE;
  LONG rgb = 0;
  BYTE alpha = 0;
  // Any failed read makes the colour unusable, and out is written only on success.
  if (!color || FAILED(color->get_NullColor(&isNull)) || isNull || FAILED(color->get_RGB(&rgb)) ||
      FAILED(color->get_Transparency(&alpha)))
    return false;
  *out = {static_cast<double>(rgb & 0xFF), static_cast<double>((rgb >> 8) & 0xFF),
          static_cast<double>((rgb >> 16) & 0xFF), static_cast<double>(alpha)};
  return true;
}

ComPtr<IColor> MakeColor(const Rgba& c) {
  ComPtr<IRgbColor> color;
  // Created through the class registry, so a failed creation gives a null pointer that callers
  // must check.
  if (FAILED(CreateObject(CLSID_RgbColor, &color)) || !color) return nullptr;
  color->put_Red(Channel(c.r));
  color->put_Green(Channel(c.g));
  color->put_Blue(Channel(c.b));
  color->put_Transparency(static_cast<BYTE>(Channel(c.a)));
  return color.As<IColor>();
}

// ---- ramps ------------------------------------------------------------------------------------

class ColorEnum final : public ComObject<IEnumColors> {
 public:
  // Owns its copy of the list, so a later CreateRamp does not disturb an enumeration under way.
  // The colour objects in it are still shared.
  explicit ColorEnum(Colors colors) : colors_(std::move(colors)) {}
  HRESULT Next(IColor** color) override {
    if (!color) return E_POINTER;
    *color = nullptr;
    if (next_ >= colors_.size()) return S_FALSE;
    return OutObject(colors_[next_++], color);
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  Colors colors_;
  size_t next_ = 0;
};

// Size, create and the colours of every ramp; Self::Make fills the colours of a create.
template <class Self, class I>
class Ramp : public ComObject<I> {
 public:
  HRESULT get_Size(LONG* size) override { return OutValue(size_, size); }
  // Takes effect at the next CreateRamp; colours already made stay as they are.
  HRESULT put_Size(LONG size) override { return PutValue(size_, size); }
  HRESULT CreateRamp(VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    Colors made;
    // The cast reaches the derived class's Make without a virtual call. Make fills a local list,
    // so a failed create keeps the colours of the last good one even if Make stopped halfway.
    bool good = static_cast<Self*>(this)->Make(&made);
    if (good) created_ = std::move(made);
    return OutBool(good, ok);
  }
  HRESULT get_Colors(IEnumColors** colors) override {
    // Before the first successful CreateRamp the enumerator is simply empty.
    return OutNew(MakeComObject<ColorEnum, IEnumColors>(created_), colors);
  }

 protected:
  LONG size_ = NewObject::kRampSize;

 private:
  Colors created_;
};

class AlgorithmicColorRamp final : public Ramp<AlgorithmicColorRamp, IAlgorithmicColorRamp> {
 public:
  HRESULT get_Algorithm(kovoColorRampAlgorithm* a) override { return OutValue(algorithm_, a); }
  HRESULT put_Algorithm(kovoColorRampAlgorithm a) override { return PutValue(algorithm_, a); }
  HRESULT get_FromColor(IColor** color) override { return OutObject(from_, color); }
  // Keeps a reference to the caller's object, so a later change to that colour shows in the next
  // CreateRamp.
  HRESULT putref_FromColor(IColor* color) override { return PutValue(from_, color); }
  HRESULT get_ToColor(IColor** color) override { return OutObject(to_, color); }
  HRESULT putref_ToColor(IColor* color) override { return PutValue(to_, color); }

  bool Make(Colors* out) const {
    Rgba from{}, to{};
    // Both ends must be set and not null colours, the size at least 1 and the algorithm in range;
    // this check is what lets Interpolate use a default branch.
    if (size_ < 1 || algorithm_ < kovoHSVAlgorithm || algorithm_ > kovoLabLChAlgorithm || !ReadEnd(from_, &from) ||
        !ReadEnd(to_, &to))
      return false;
    for (LONG i = 0; i < size_; ++i) {
      // Size 1 would divide by zero and yields just the from colour. Size 5 gives t = 0, 0.25,
      // 0.5, 0.75 and 1.
      double t = size_ == 1 ? 0.0 : static_cast<double>(i) / (size_ - 1);
      // The ends are taken as read, so the round trip through another colour space cannot shift
      // them by rounding.
      ComPtr<IColor> c = MakeColor(i == 0 ? from : i == size_ - 1 ? to : Interpolate(algorithm_, from, to, t));
      if (!c) return false;
      out->push_back(std::move(c));
    }
    return true;
  }

 private:
  kovoColorRampAlgorithm algorithm_ = kovoHSVAlgorithm;
  ComPtr<IColor> from_;
  ComPtr<IColor> to_;
};

// Lists a node's children for HoldsObject. A ramp that is not multi-part leaves the count at 0 and
// adds nothing. Parts are passed as IUnknown, the interface COM uses to compare object identity.
void PartsOf(IUnknown* node, std::vector<ComPtr<IUnknown>>& out) {
  ComPtr<IMultiPartColorRamp> multi = ComPtr<IMultiPartColorRamp>::QueryFrom(node);
  LONG count = 0;
  if (multi) multi->get_NumberOfRamps(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IColorRamp> part;
    if (SUCCEEDED(multi->get_Ramp(i, &part)) && part) out.push_back(ComPtr<IUnknown>::QueryFrom(part));
  }
}

// Replaces item index or appends at the count.
template <class T>
HRESULT PutAt(std::vector<ComPtr<T>>& items, LONG index, T* item) {
  // With two items, indices 0 and 1 replace, 2 appends and 3 is refused, so the list never has
  // gaps.
  if (index < 0 || static_cast<size_t>(index) > items.size()) return E_INVALIDARG;
  if (static_cast<size_t>(index) == items.size())
    items.emplace_back(item);
  else
    items[static_cast<size_t>(index)] = item;
  return S_OK;
}

class MultiPartColorRamp final : public Ramp<MultiPartColorRamp, IMultiPartColorRamp> {
 public:
  HRESULT get_NumberOfRamps(LONG* count) override { return OutCount(parts_, count); }
  HRESULT get_Ramp(LONG index, IColorRamp** ramp) override { return OutElement(parts_, index, ramp); }
  HRESULT putref_Ramp(LONG index, IColorRamp* ramp) override {
    if (!ramp) return E_POINTER;
    // Refuses a ramp that would make this one part of itself, since CreateRamp calls its parts in
    // turn and would never return.
    if (HoldsObject(ramp, Canonical(), PartsOf)) return E_INVALIDARG;
    return PutAt(parts_, index, ramp);
  }

  // Ignores this ramp's own size: parts of 5 and 3 colours give 8. Each part is created anew,
  // which also replaces the colours stored in that part, and one failing part fails the whole.
  bool Make(Colors* out) const {
    if (parts_.empty()) return false;
    for (const auto& part : parts_) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      ComPtr<IEnumColors> colors;
      if (FAILED(part->CreateRamp(&ok)) || !ok || FAILED(part->get_Colors(&colors)) || !colors) return false;
      // The parts' colours are joined as they come, so equal colours where two parts meet both
      // remain.
      for (ComPtr<IColor> c; colors->Next(&c) == S_OK;) out->push_back(c);
    }
    return true;
  }

 private:
  std::vector<ComPtr<IColorRamp>> parts_;
};

class DiscreteColorRamp final : public Ramp<DiscreteColorRamp, IDiscreteColorRamp> {
 public:
  HRESULT get_NumberOfColors(LONG* count) override { return OutCount(colors_, count); }
  HRESULT get_Color(LONG index, IColor** color) override { return OutElement(colors_, index, color); }
  HRESULT putref_Color(LONG index, IColor* color) override { return PutAt(colors_, index, color); }

  // The size is not used here either. Null entries are skipped, and a list with nothing else
  // fails. The ramp hands out the stored colour objects themselves, where the algorithmic ramp
  // makes new ones.
  bool Make(Colors* out) const {
    for (const auto& c : colors_)
      if (c) out->push_back(c);
    return !out->empty();
  }

 private:
  Colors colors_;
};

}  // namespace

// The classes sit in an unnamed namespace, so other code creates them through these registrations.
QZ_REGISTER_CLASS(AlgorithmicColorRamp, CLSID_AlgorithmicColorRamp, u"kovoDisplay.AlgorithmicColorRamp");
QZ_REGISTER_CLASS(MultiPartColorRamp, CLSID_MultiPartColorRamp, u"kovoDisplay.MultiPartColorRamp");
QZ_REGISTER_CLASS(DiscreteColorRamp, CLSID_DiscreteColorRamp, u"kovoDisplay.DiscreteColorRamp");
