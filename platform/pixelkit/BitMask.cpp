// PixelKit's part of BitMask: sizing, comparison and the scans.
#include "platform/pixelkit/BitMask.h"

#include <bit>
#include <cstring>
#include <new>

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
