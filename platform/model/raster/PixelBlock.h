#pragma once
// The pixel block class behind IPixelBlock, for the rasters and the codecs of this folder (not
// exported): they fill its samples and validity bits in place.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/model/raster/Raster.h"

namespace raster {

// Bytes per sample of a pixel type, 0 for an unknown one.
LONG BytesPerSample(rstPixelType type);

class PixelBlock final : public ComObject<IPixelBlock> {
 public:
  // The limit on bands × width × height.
  static constexpr int64_t kMaxSamples = int64_t{64} * 1024 * 1024;

  HRESULT get_Width(LONG* width) override;
  HRESULT get_Height(LONG* height) override;
  HRESULT put_NoDataAsValue(VARIANT_BOOL asValue) override;
  HRESULT GetVal(LONG band, LONG x, LONG y, VARIANT* value) override;
  HRESULT QueryRow(LONG band, LONG y, LONG count, SHORT* values) override;
  HRESULT Init(LONG bands, LONG width, LONG height, rstPixelType type) override;
  HRESULT get_PixelType(rstPixelType* type) override;
  HRESULT get_BytesPerSample(LONG* bytes) override;
  HRESULT get_SampleArray(LONG band, VARIANT* samples) override;
  HRESULT get_ValidityBits(BYTE** bits) override;

  // Init with a no-data value that GetVal and QueryRow hand out for invalid samples.
  HRESULT InitWithNoData(LONG bands, LONG width, LONG height, rstPixelType type, double noData, bool hasNoData);

  bool Initialised() const { return width_ > 0; }
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  LONG Bands() const { return bands_; }
  rstPixelType Type() const { return type_; }
  LONG SampleBytes() const { return sampleBytes_; }
  size_t SampleCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  uint8_t* Samples(LONG band) { return samples_.get() + static_cast<size_t>(band) * SampleCount() * sampleBytes_; }
  uint8_t* Bits() { return bits_.data(); }
  size_t BitBytes() const { return bits_.size(); }

  // Every sample of every band set to `value` in the block's type (saturated; NaN is 0 for integers).
  void Fill(double value);
  // Validity of row y from one byte per sample (non-zero: valid), and back.
  void SetRowValidity(LONG y, const uint8_t* valid);
  void RowValidity(LONG y, uint8_t* valid) const;
  // Back to zeros, all invalid, keeping the size.
  void Reset();

 private:
  double Sample(LONG band, size_t index) const;

  LONG bands_ = 0, width_ = 0, height_ = 0;
  rstPixelType type_ = PT_UNKNOWN;
  LONG sampleBytes_ = 0;
  // From the thread's block cache: tile calls make and drop blocks of one size.
  struct GiveBack {
    size_t size;
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], GiveBack> samples_{nullptr, GiveBack{0}};
  std::vector<uint8_t> bits_;
  double noData_ = 0;
  bool hasNoData_ = false;
  bool noDataAsValue_ = false;
};

}  // namespace raster
