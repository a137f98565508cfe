/*
 * Keeps a window of raster samples in memory, band after band, with validity bits that the bands
 * share. A block has no size or memory until InitWithNoData succeeds; rasters then write samples
 * and bits in place through Fill, SetRowValidity or the raw pointers. GetVal and QueryRow look at
 * the validity bit first and choose between the stored sample and the no-data value. WithType
 * turns the run-time pixel type into a compile-time sample type wherever samples are touched.
 */
#include "platform/model/raster/PixelBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "platform/basekit/BlockCache.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/ole/Variant.h"
#include "platform/pixelkit/BitMask.h"

namespace raster {

namespace {

// The storage type of each pixel type, and the element type of its sample array.
template <class F>
auto WithType(rstPixelType type, F&& f) {
  // The argument given to f is only a type tag. f is compiled for every case and the return type
  // is deduced once, so it must return the same type for each tag.
  switch (type) {
    case PT_CHAR: return f(int8_t{});
    case PT_SHORT: return f(int16_t{});
    case PT_USHORT: return f(uint16_t{});
    case PT_LONG: return f(int32_t{});
    case PT_ULONG: return f(uint32_t{});
    case PT_FLOAT: return f(float{});
    case PT_DOUBLE: return f(double{});
    default: return f(uint8_t{});  // PT_U1, PT_U2, PT_U4, PT_UCHAR
  }
}

// Element sizes here must agree with WithType and BytesPerSample, because get_SampleArray lays an
// array of this type straight over the samples.
VARTYPE ElementType(rstPixelType type) {
  switch (type) {
    case PT_CHAR: return VT_I1;
    case PT_SHORT: return VT_I2;
    case PT_USHORT: return VT_UI2;
    case PT_LONG: return VT_I4;
    case PT_ULONG: return VT_UI4;
    case PT_FLOAT: return VT_R4;
    case PT_DOUBLE: return VT_R8;
    default: return VT_UI1;
  }
}

// A value in an integer type's range; the conversion of a double beyond it would be undefined.
template <class T>
T Saturate(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    // NaN has to go before the clamp: it compares false with both limits, so std::clamp would
    // return it unchanged to the cast.
    if (std::isnan(v)) return T{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    // Fractions are cut towards zero after clamping: for int16_t 40000 gives 32767 and 2.9 gives
    // 2; for uint8_t -1 gives 0.
    return static_cast<T>(std::clamp(v, lo, hi));
  }
}

// Bits count from the high end of each byte: k = 10 tests mask 0x20 of byte 1.
bool BitSet(const uint8_t* bits, size_t k) { return (bits[k >> 3] & (0x80u >> (k & 7))) != 0; }

}  // namespace

// The 0 for an unknown type is what makes InitWithNoData refuse it; WithType would treat such a
// type as bytes.
LONG BytesPerSample(rstPixelType type) {
  switch (type) {
    case PT_U1: case PT_U2: case PT_U4: case PT_UCHAR: case PT_CHAR: return 1;
    case PT_USHORT: case PT_SHORT: return 2;
    case PT_ULONG: case PT_LONG: case PT_FLOAT: return 4;
    case PT_DOUBLE: return 8;
    default: return 0;
  }
}

HRESULT PixelBlock::get_Width(LONG* w) { return OutValue(width_, w); }
HRESULT PixelBlock::get_Height(LONG* h) { return OutValue(height_, h); }
HRESULT PixelBlock::put_NoDataAsValue(VARIANT_BOOL asValue) { return PutBool(noDataAsValue_, asValue); }
HRESULT PixelBlock::get_PixelType(rstPixelType* type) { return OutValue(type_, type); }
HRESULT PixelBlock::get_BytesPerSample(LONG* bytes) { return OutValue(sampleBytes_, bytes); }

// Without a no-data value, GetVal leaves invalid samples empty even after put_NoDataAsValue(true),
// and QueryRow gives 0 for them.
HRESULT PixelBlock::Init(LONG bands, LONG width, LONG height, rstPixelType type) {
  return InitWithNoData(bands, width, height, type, 0, false);
}

// The fields are set last, after both allocations. A failed call therefore leaves width_ at 0, and
// the block can still be initialised by a later call.
HRESULT PixelBlock::InitWithNoData(LONG bands, LONG width, LONG height, rstPixelType type, double noData,
                                   bool hasNoData) {
  if (Initialised()) return E_UNEXPECTED;
  const LONG bytes = BytesPerSample(type);
  if (bands < 1 || width < 1 || height < 1 || bytes == 0) return E_INVALIDARG;
  // Widened before multiplying, since 100000 × 100000 already exceeds a LONG.
  const int64_t count = int64_t{width} * height;
  // The sample count first, so that the product with the bands cannot wrap.
  if (count > kMaxSamples || count * bands > kMaxSamples) return E_INVALIDARG;
  const size_t sampleBytes = static_cast<size_t>(count * bands * bytes);
  try {
    // Rows are not padded to whole bytes: a 10 × 3 block has 30 bits in 4 bytes, and row 1 starts
    // at bit 10.
    bits_.assign(static_cast<size_t>((count + 7) >> 3), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The deleter carries the byte count because the cache wants the size back along with the
  // pointer.
  samples_ = {static_cast<uint8_t*>(blockcache::Take(sampleBytes)), GiveBack{sampleBytes}};
  if (!samples_) {
    bits_.clear();
    return E_OUTOFMEMORY;
  }
  bands_ = bands;
  width_ = width;
  height_ = height;
  type_ = type;
  sampleBytes_ = bytes;
  noData_ = noData;
  hasNoData_ = hasNoData;
  return S_OK;
}

void PixelBlock::GiveBack::operator()(uint8_t* p) const { blockcache::Give(p, size); }

// Goes through double, which holds each of the sample types exactly. In a 4 × 3 block of shorts,
// band 1, index 5 lies at byte (12 + 5) × 2 = 34. The arguments are not checked here; GetVal does
// that.
double PixelBlock::Sample(LONG band, size_t index) const {
  const uint8_t* p = samples_.get() + (static_cast<size_t>(band) * SampleCount() + index) * sampleBytes_;
  return WithType(type_, [p](auto t) {
    decltype(t) v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  });
}

HRESULT PixelBlock::GetVal(LONG band, LONG x, LONG y, VARIANT* value) {
  if (!value) return E_POINTER;
  // Overwritten without being cleared, so the VARIANT must not own anything on entry.
  value->vt = VT_EMPTY;
  // Before Init bands_ is 0 and no band passes, so this also keeps an uninitialised block from
  // being read.
  if (band < 0 || band >= bands_ || x < 0 || y < 0 || x >= width_ || y >= height_) return E_INVALIDARG;
  const size_t i = static_cast<size_t>(y) * width_ + x;
  double v = 0;
  if (!BitSet(bits_.data(), i)) {
    if (!noDataAsValue_ || !hasNoData_) return S_OK;
    v = noData_;
  } else {
    v = Sample(band, i);
  }
  // Some types come out wider than their storage: PT_CHAR as VT_I2, PT_USHORT as VT_I4. Saturation
  // matters for the no-data value, which need not fit the type: -9999 in a PT_UCHAR block reads as
  // 0.
  switch (type_) {
    case PT_U1: case PT_U2: case PT_U4: case PT_UCHAR: value->vt = VT_UI1; value->bVal = Saturate<BYTE>(v); break;
    case PT_CHAR: case PT_SHORT: value->vt = VT_I2; value->iVal = Saturate<SHORT>(v); break;
    case PT_USHORT: case PT_LONG: value->vt = VT_I4; value->lVal = Saturate<LONG>(v); break;
    case PT_ULONG: value->vt = VT_UI4; value->ulVal = Saturate<ULONG>(v); break;
    case PT_FLOAT: value->vt = VT_R4; value->fltVal = static_cast<float>(v); break;
    default: value->vt = VT_R8; value->dblVal = v; break;
  }
  return S_OK;
}

HRESULT PixelBlock::QueryRow(LONG band, LONG y, LONG count, SHORT* values) {
  if (!values) return E_POINTER;
  if (band < 0 || band >= bands_ || y < 0 || y >= height_ || count != width_) return E_INVALIDARG;
  // Converted once for the whole row; a no-data value of -1e30 becomes -32768.
  const SHORT noData = hasNoData_ ? Saturate<SHORT>(noData_) : SHORT{0};
  const size_t first = static_cast<size_t>(y) * width_;
  const uint8_t* row = samples_.get() + (static_cast<size_t>(band) * SampleCount() + first) * sampleBytes_;
  WithType(type_, [&](auto t) {
    using T = decltype(t);
    const T* samples = reinterpret_cast<const T*>(row);
    // The validity of a stretch of the row as bytes, then selects the compiler can vectorize.
    constexpr LONG kStretch = 512;
    uint8_t valid[kStretch];
    for (LONG x0 = 0; x0 < width_; x0 += kStretch) {
      // The last stretch is shorter: a width of 1300 is done as 512, 512 and 276.
      const LONG m = std::min(kStretch, width_ - x0);
      pixelkit::UnpackBits(bits_.data(), first + static_cast<size_t>(x0), static_cast<size_t>(m), valid);
      for (LONG x = 0; x < m; ++x) {
        SHORT v;
        if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>) {
          v = samples[x0 + x];  // fits as it is
        } else {
          v = Saturate<SHORT>(static_cast<double>(samples[x0 + x]));
        }
        values[x0 + x] = valid[x] ? v : noData;
      }
    }
    return 0;
  });
  return S_OK;
}

HRESULT PixelBlock::get_SampleArray(LONG band, VARIANT* samples) {
  if (!samples) return E_POINTER;
  // Emptied before the other checks, so the caller can clear the VARIANT after a failure too.
  VariantInit(samples);
  if (!Initialised()) return E_UNEXPECTED;
  if (band < 0 || band >= bands_) return E_INVALIDARG;
  SAFEARRAY* sa = SafeArrayCreateVectorOnMemory(ElementType(type_), 0, static_cast<ULONG>(SampleCount()),
                                                Samples(band), Canonical());
  if (!sa) return E_OUTOFMEMORY;
  samples->vt = static_cast<VARTYPE>(VT_ARRAY | ElementType(type_));
  samples->parray = sa;
  return S_OK;
}

HRESULT PixelBlock::get_ValidityBits(BYTE** bits) {
  if (!bits) return E_POINTER;
  *bits = nullptr;
  // The pointer stays good after Init because the vector is not resized again; Reset only
  // overwrites its bytes.
  if (!Initialised()) return E_UNEXPECTED;
  *bits = bits_.data();
  return S_OK;
}

// Changes samples only. The validity bits stay as they were, so the caller has to set them as
// well.
void PixelBlock::Fill(double value) {
  const size_t n = SampleCount() * bands_;
  WithType(type_, [&](auto t) {
    using T = decltype(t);
    std::fill_n(reinterpret_cast<T*>(samples_.get()), n, Saturate<T>(value));
    return 0;
  });
}

// The row starts at a bit offset, not at a byte: with width 10, rows 0 and 1 share byte 1. The row
// number is not checked, and `valid` must hold width_ bytes.
void PixelBlock::SetRowValidity(LONG y, const uint8_t* valid) {
  pixelkit::PackBits(valid, static_cast<size_t>(y) * width_, static_cast<size_t>(width_), bits_.data());
}

void PixelBlock::RowValidity(LONG y, uint8_t* valid) const {
  pixelkit::UnpackBits(bits_.data(), static_cast<size_t>(y) * width_, static_cast<size_t>(width_), valid);
}

void PixelBlock::Reset() {
  // An uninitialised block has no samples to clear. The LONG product cannot overflow: at most 64
  // Mi bands times 8 bytes is 2^29. The no-data settings are kept.
  if (samples_) std::memset(samples_.get(), 0, SampleCount() * static_cast<size_t>(bands_ * sampleBytes_));
  std::fill(bits_.begin(), bits_.end(), uint8_t{0});
}

}  // namespace raster

QZ_REGISTER_CLASS(raster::PixelBlock, CLSID_PixelBlock, u"kovoRaster.PixelBlock");
