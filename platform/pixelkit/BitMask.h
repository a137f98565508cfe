#pragma once
// The one-bit-per-pixel validity mask of a raster block: a set bit marks a valid pixel. Pixel
// k = row × width + column (64-bit) is bit 0x80 >> (k & 7) of byte k >> 3; rows follow each other
// without a gap, and the low bits of the last byte beyond the last pixel mean nothing.
//
// The class is shared by two objects: PixelKit (libtessik_platform) supplies SetSize, IsEqual,
// CountValidBits64 and NextValidPixel64; the library (libtessik, utilities/BitMask.cpp) supplies
// the constructors, the destructor and every other member. The constructors and the destructor go
// together because they own the class's virtual table, and the constructor from a pixel block sits
// above the kits because pixel blocks belong to the object model.
//
// Ownership: an owning mask allocated its bytes and releases them on destruction, Clear, Free or
// reassignment; a view uses bytes that another mask or object owns and never releases them.
//   BitMask m(block, 0);   // a view of the block's own validity bits: SetValid marks block samples valid
//   BitMask copy = m;      // copying a view gives a second view; copying an owning mask, an owning copy
//
// Indexes are not checked (debug builds assert them): pass 0 .. width × height - 1, and for the
// neighbourhood tests indexes whose neighbours by index arithmetic lie inside the mask too.
#include <cstddef>
#include <cstdint>

#include "platform/Export.h"
#include "platform/win/WinTypes.h"

struct IPixelBlock;

namespace pixelkit {
// The mask's layout to and from one byte per pixel (non-zero: valid; unpacked as 1 or 0), for
// pixels first .. first + count - 1, eight at a time where they fill whole bytes. Bits outside
// that range are left as they are.
PLATFORM_API void PackBits(const uint8_t* bytes, size_t first, size_t count, uint8_t* bits);
PLATFORM_API void UnpackBits(const uint8_t* bits, size_t first, size_t count, uint8_t* bytes);
}  // namespace pixelkit

class PLATFORM_EXPORT BitMask {
 public:
  // An empty mask for a null block; with `flags` 0 a view of the block's validity bits (valid while
  // the block lives), with any other value an owning copy of them.
  BitMask(IPixelBlock* block = nullptr, LONG flags = 0);
  // A copy of an owning mask owns a copy of the bytes; a copy of a view is a view of the same bytes.
  BitMask(const BitMask& other);
  // Takes over the bytes; the source stays a view of them.
  BitMask(BitMask&& other) noexcept;
  virtual ~BitMask();

  BitMask& operator=(const BitMask& other);
  BitMask& operator=(BitMask&& other) noexcept;

  // PixelKit: an owning mask of width × height pixels, all invalid (bytes it owned are released).
  // 1 on success; 0 for a negative size or bytes that cannot be had, leaving the mask empty.
  int SetSize(LONG width, LONG height);
  // PixelKit: the same size and the same pixels (the meaningless bits of the last byte aside).
  bool IsEqual(const BitMask& other) const;
  // PixelKit: the number of valid pixels.
  long long CountValidBits64() const;
  // PixelKit: the first valid pixel at k or after it, -1 when there is none.
  long long NextValidPixel64(long long k) const;

  BYTE* Bits();
  const BYTE* Bits() const;
  LONG GetWidth() const;
  LONG GetHeight() const;
  // (height × width + 7) >> 3 bytes; Size gives -1 where that does not fit a positive LONG.
  long long Size64() const;
  LONG Size() const;
  static unsigned char Bit(long long k);

  bool IsValid(long long k) const;
  bool IsValid(LONG row, LONG column) const;
  // Pixels k - 1, k and k + 1 all valid.
  bool IsValid3(long long k) const;
  // All nine pixels of the 3 × 3 neighbourhood valid (neighbours by index: no column test).
  bool IsValid3x3(long long k) const;
  bool IsValid3x3(LONG row, LONG column) const;
  // 0 for an invalid pixel, else the number of valid pixels among its eight neighbours.
  unsigned char CountValidAroundValidPixel(long long k) const;

  // The setters change the bytes, not the object, and so are const.
  void SetValid(long long k) const;
  void SetValid(LONG row, LONG column) const;
  void SetInvalid(long long k) const;
  void SetInvalid(LONG row, LONG column) const;
  // Every byte, the meaningless last bits included; nothing without bytes.
  void SetAllValid() const;
  void SetAllInvalid() const;

  // NextValidPixel64 and CountValidBits64 as LONG, -1 where the value does not fit.
  LONG NextValidPixel(long long k) const;
  LONG CountValidBits() const;
  bool operator==(const BitMask& other) const;
  bool operator!=(const BitMask& other) const;

  // Releases the bytes if owned, then empty: no bytes, 0 × 0, not owning.
  void Clear();

 protected:
  // Releases the bytes if owned and leaves pointer, sizes and flag as they are.
  void Free();

  BYTE* bits_ = nullptr;
  LONG width_ = 0;
  LONG height_ = 0;
  bool ownsBits_ = false;
};
