// PixelKit's part of BitMask: sizing, comparison, the scans and the conversions of its layout.
#include "platform/pixelkit/BitMask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Eight bytes of the unpacked form for every byte of bits.
struct UnpackTable {
  uint64_t words[256];
  constexpr UnpackTable() : words() {
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned i = 0; i < 8; ++i) words[b] |= static_cast<uint64_t>((b >> (7 - i)) & 1u) << (8 * i);
    }
  }
};
constexpr UnpackTable kUnpack;

// Bits of the bytes of one mask byte, most significant first: byte j to bit 7 - j.
uint8_t Gather8(uint64_t x) {
  // Each byte to 0 or 1 (its bits folded into bit 0); the product moves byte j's bit to 63 - j.
  x |= x >> 4;
  x |= x >> 2;
  x |= x >> 1;
  x &= 0x0101010101010101ull;
  return static_cast<uint8_t>((x * 0x8040201008040201ull) >> 56);
}

}  // namespace

namespace pixelkit {

void PackBits(const uint8_t* bytes, size_t first, size_t count, uint8_t* bits) {
  size_t i = 0;
  // A partial first or last mask byte: its other bits keep their values.
  auto partial = [&](size_t k, size_t m) {
    uint64_t x = 0;
    std::memcpy(reinterpret_cast<uint8_t*>(&x) + (k & 7), bytes + i, m);
    const uint8_t keep = static_cast<uint8_t>(~(((0xFF00u >> m) & 0xFFu) >> (k & 7)));
    bits[k >> 3] = static_cast<uint8_t>((bits[k >> 3] & keep) | (Gather8(x) & ~keep));
    i += m;
  };
  if ((first & 7) != 0 && count > 0) partial(first, std::min<size_t>(8 - (first & 7), count));
  for (; i + 8 <= count; i += 8) {
    uint64_t x;
    std::memcpy(&x, bytes + i, 8);
    bits[(first + i) >> 3] = Gather8(x);
  }
  if (i < count) partial(first + i, count - i);
}

void UnpackBits(const uint8_t* bits, size_t first, size_t count, uint8_t* bytes) {
  size_t i = 0;
  if ((first & 7) != 0 && count > 0) {
    const size_t m = std::min<size_t>(8 - (first & 7), count);
    std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&kUnpack.words[bits[first >> 3]]) + (first & 7), m);
    i = m;
  }
  for (; i + 8 <= count; i += 8) std::memcpy(bytes + i, &kUnpack.words[bits[(first + i) >> 3]], 8);
  if (i < count) std::memcpy(bytes + i, &kUnpack.words[bits[(first + i) >> 3]], count - i);
}

}  // namespace pixelkit

int BitMask::SetSize(LONG width, LONG height) {
  if (ownsBits_) delete[] bits_;
  bits_ = nullptr;
  width_ = height_ = 0;
  ownsBits_ = false;
  if (width < 0 || height < 0) return 0;
  const long long bytes = (static_cast<long long>(width) * height + 7) >> 3;
  if (bytes > 0) {
    bits_ = new (std::nothrow) BYTE[static_cast<size_t>(bytes)]();
    if (!bits_) return 0;
    ownsBits_ = true;
  }
  width_ = width;
  height_ = height;
  return 1;
}

bool BitMask::IsEqual(const BitMask& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  const long long n = static_cast<long long>(width_) * height_;
  if (n == 0 || bits_ == other.bits_) return true;
  if (!bits_ || !other.bits_) return false;
  const size_t whole = static_cast<size_t>(n >> 3);
  if (std::memcmp(bits_, other.bits_, whole) != 0) return false;
  const unsigned rest = static_cast<unsigned>(n & 7);
  const BYTE used = static_cast<BYTE>(0xFF00u >> rest);
  return rest == 0 || ((bits_[whole] ^ other.bits_[whole]) & used) == 0;
}

long long BitMask::CountValidBits64() const {
  const long long n = static_cast<long long>(width_) * height_;
  if (!bits_ || n <= 0) return 0;
  const size_t whole = static_cast<size_t>(n >> 3);
  long long count = 0;
  size_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    uint64_t w;
    std::memcpy(&w, bits_ + i, sizeof w);
    count += std::popcount(w);
  }
  for (; i < whole; ++i) count += std::popcount(static_cast<unsigned>(bits_[i]));
  const unsigned rest = static_cast<unsigned>(n & 7);
  if (rest) count += std::popcount(static_cast<unsigned>(bits_[whole] & (0xFF00u >> rest) & 0xFFu));
  return count;
}

long long BitMask::NextValidPixel64(long long k) const {
  const long long n = static_cast<long long>(width_) * height_;
  if (!bits_ || k >= n) return -1;
  if (k < 0) k = 0;
  size_t byte = static_cast<size_t>(k >> 3);
  // The bits of the first byte from k on, then whole bytes.
  unsigned b = bits_[byte] & (0xFFu >> (k & 7));
  const size_t last = static_cast<size_t>((n - 1) >> 3);
  while (b == 0) {
    if (++byte > last) return -1;
    b = bits_[byte];
  }
  const long long found = static_cast<long long>(byte) * 8 + (std::countl_zero(static_cast<uint8_t>(b)));
  return found < n ? found : -1;
}
