// The library's part of BitMask: construction, ownership and the single-pixel members.
#include "platform/pixelkit/BitMask.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "platform/model/raster/Raster.h"

namespace {
constexpr long long kLongMax = 2147483647;

// A value beyond the LONG range becomes -1, so the LONG forms of the 64-bit members report
// overflow and do not wrap.
LONG ToLong(long long v) { return v > kLongMax ? -1 : static_cast<LONG>(v); }
}  // namespace

// Indexes stay unchecked in release builds (callers pass indexes inside the mask).
#define BITMASK_ASSERT_INSIDE(k) assert((k) >= 0 && (k) < static_cast<long long>(width_) * height_)

// With flags 0 the mask borrows the block's bits: nothing is copied, writes go into the block's
// memory, and the mask must not be used once that memory is gone. Other flags ask for a copy. A
// null block, a failed call or an empty size leaves the member defaults.
BitMask::BitMask(IPixelBlock* block, LONG flags) {
  if (!block) return;
  LONG width = 0, height = 0;
  BYTE* bits = nullptr;
  if (FAILED(block->get_Width(&width)) || FAILED(block->get_Height(&height)) ||
      FAILED(block->get_ValidityBits(&bits)) || !bits || width <= 0 || height <= 0) {
    return;
  }
  if (flags == 0) {
    bits_ = bits;
    width_ = width;
    height_ = height;
    return;
  }
  if (SetSize(width, height) && bits_) std::memcpy(bits_, bits, static_cast<size_t>(Size64()));
}

// Assignment frees the old bits first, so both constructors depend on the member defaults marking
// the mask as not owning any.
BitMask::BitMask(const BitMask& other) { *this = other; }

BitMask::BitMask(BitMask&& other) noexcept { *this = std::move(other); }

BitMask::~BitMask() { Free(); }

// An owning source is copied in full, while a borrowing source is only borrowed again, so both
// masks then share the same bits.
BitMask& BitMask::operator=(const BitMask& other) {
  if (this == &other) return *this;
  if (other.ownsBits_) {
    SetSize(other.width_, other.height_);
    if (bits_ && other.bits_) std::memcpy(bits_, other.bits_, static_cast<size_t>(Size64()));
    return *this;
  }
  Free();
  bits_ = other.bits_;
  width_ = other.width_;
  height_ = other.height_;
  ownsBits_ = false;
  return *this;
}

BitMask& BitMask::operator=(BitMask&& other) noexcept {
  if (this == &other) return *this;
  Free();
  bits_ = other.bits_;
  width_ = other.width_;
  height_ = other.height_;
  ownsBits_ = other.ownsBits_;
  // The source keeps its pointer and size but no longer owns the bits, so only one destructor
  // deletes them.
  other.ownsBits_ = false;
  return *this;
}

// Leaves bits_ pointing at deleted memory, so a caller that goes on using the mask must set the
// members anew, as Clear does.
void BitMask::Free() {
  if (ownsBits_) delete[] bits_;
}

void BitMask::Clear() {
  Free();
  bits_ = nullptr;
  width_ = height_ = 0;
  ownsBits_ = false;
}

BYTE* BitMask::Bits() { return bits_; }
const BYTE* BitMask::Bits() const { return bits_; }
LONG BitMask::GetWidth() const { return width_; }
LONG BitMask::GetHeight() const { return height_; }
// Rounds up to whole bytes, with rows following each other unpadded: 10 by 3 pixels are 30 bits,
// (30 + 7) >> 3 = 4 bytes.
long long BitMask::Size64() const { return (static_cast<long long>(height_) * width_ + 7) >> 3; }
LONG BitMask::Size() const { return ToLong(Size64()); }
// The first pixel is the highest bit. Pixel 10 lies in byte 1 with mask 0x80 >> 2 = 0x20.
unsigned char BitMask::Bit(long long k) { return static_cast<unsigned char>(0x80u >> (k & 7)); }

bool BitMask::IsValid(long long k) const {
  BITMASK_ASSERT_INSIDE(k);
  return (bits_[k >> 3] & Bit(k)) != 0;
}
bool BitMask::IsValid(LONG row, LONG column) const {
  return IsValid(static_cast<long long>(row) * width_ + column);
}

// Neighbours are found by index alone, so k must not be on the mask's border: in column 0, k - 1
// is the last pixel of the row above.
bool BitMask::IsValid3(long long k) const { return IsValid(k - 1) && IsValid(k) && IsValid(k + 1); }

bool BitMask::IsValid3x3(long long k) const {
  const long long w = width_;
  return IsValid3(k - w) && IsValid3(k) && IsValid3(k + w);
}
bool BitMask::IsValid3x3(LONG row, LONG column) const {
  return IsValid3x3(static_cast<long long>(row) * width_ + column);
}

// The result is 0 to 8, and 0 means either an invalid pixel or a valid one with no valid
// neighbour.
unsigned char BitMask::CountValidAroundValidPixel(long long k) const {
  if (!IsValid(k)) return 0;
  const long long w = width_;
  const long long around[8] = {k + w + 1, k + w - 1, k + 1, k - 1, k - w + 1, k - w - 1, k + w, k - w};
  unsigned char count = 0;
  for (long long n : around) count += IsValid(n) ? 1 : 0;
  return count;
}

// Const because only the bits pointed to change; masks sharing them see the change too.
void BitMask::SetValid(long long k) const {
  BITMASK_ASSERT_INSIDE(k);
  bits_[k >> 3] |= Bit(k);
}
void BitMask::SetValid(LONG row, LONG column) const { SetValid(static_cast<long long>(row) * width_ + column); }
void BitMask::SetInvalid(long long k) const {
  BITMASK_ASSERT_INSIDE(k);
  bits_[k >> 3] &= static_cast<BYTE>(~Bit(k));
}
void BitMask::SetInvalid(LONG row, LONG column) const { SetInvalid(static_cast<long long>(row) * width_ + column); }

void BitMask::SetAllValid() const {
  if (bits_) std::memset(bits_, 0xFF, static_cast<size_t>(Size64()));
}
void BitMask::SetAllInvalid() const {
  if (bits_) std::memset(bits_, 0x00, static_cast<size_t>(Size64()));
}

LONG BitMask::NextValidPixel(long long k) const { return ToLong(NextValidPixel64(k)); }
LONG BitMask::CountValidBits() const { return ToLong(CountValidBits64()); }
bool BitMask::operator==(const BitMask& other) const { return IsEqual(other); }
bool BitMask::operator!=(const BitMask& other) const { return !IsEqual(other); }
