#pragma once
// LERC blobs for tests, made and read with liblerc itself, so that the codec object and the tile
// functions are checked against the real codec. Samples travel as doubles and are stored in the
// named LERC data type.
#include <Lerc_c_api.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"

namespace lercblobs {

// liblerc's data type numbers.
enum DataType : unsigned { kChar = 0, kUChar, kShort, kUShort, kInt, kUInt, kFloat, kDouble };

inline size_t SizeOf(unsigned dt) {
  static const size_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 8};
  return kSizes[dt];
}

// One band of cols × rows samples and their validity (empty: all valid).
struct Grid {
  int cols = 0, rows = 0;
  std::vector<double> values;
  std::vector<uint8_t> valid;

  Grid() = default;
  Grid(int c, int r, double fill = 0) : cols(c), rows(r), values(static_cast<size_t>(c) * r, fill) {}
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * cols + x; }
  double& at(int x, int y) { return values[Index(x, y)]; }
  double at(int x, int y) const { return values[Index(x, y)]; }
  bool IsValid(int x, int y) const { return valid.empty() || valid[Index(x, y)] != 0; }
  void SetValid(int x, int y, bool v) {
    if (valid.empty()) valid.assign(values.size(), 1);
    valid[Index(x, y)] = v ? 1 : 0;
  }
};

template <class T>
void Store(const std::vector<double>& from, std::vector<uint8_t>* to) {
  to->resize(from.size() * sizeof(T));
  for (size_t i = 0; i < from.size(); ++i) {
    const T v = static_cast<T>(from[i]);
    std::memcpy(to->data() + i * sizeof(T), &v, sizeof v);
  }
}

inline std::vector<uint8_t> Raw(const std::vector<double>& values, unsigned dt) {
  std::vector<uint8_t> raw;
  switch (dt) {
    case kChar: Store<int8_t>(values, &raw); break;
    case kUChar: Store<uint8_t>(values, &raw); break;
    case kShort: Store<int16_t>(values, &raw); break;
    case kUShort: Store<uint16_t>(values, &raw); break;
    case kInt: Store<int32_t>(values, &raw); break;
    case kUInt: Store<uint32_t>(values, &raw); break;
    case kFloat: Store<float>(values, &raw); break;
    default: Store<double>(values, &raw); break;
  }
  return raw;
}

inline double Load(const uint8_t* p, unsigned dt) {
  auto get = [p](auto t) {
    decltype(t) v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  };
  switch (dt) {
    case kChar: return get(int8_t{});
    case kUChar: return get(uint8_t{});
    case kShort: return get(int16_t{});
    case kUShort: return get(uint16_t{});
    case kInt: return get(int32_t{});
    case kUInt: return get(uint32_t{});
    case kFloat: return get(float{});
    default: return get(double{});
  }
}

// Any shape liblerc writes: `bands` bands and `depth` values per sample repeat the grid.
inline std::vector<uint8_t> Encode(const Grid& g, unsigned dt, double maxError = 0, int bands = 1, int depth = 1) {
  std::vector<double> all;
  for (int b = 0; b < bands; ++b) {
    for (double v : g.values) all.insert(all.end(), static_cast<size_t>(depth), v);
  }
  const std::vector<uint8_t> raw = Raw(all, dt);
  const uint8_t* valid = g.valid.empty() ? nullptr : g.valid.data();
  unsigned size = 0;
  if (lerc_computeCompressedSize(raw.data(), dt, depth, g.cols, g.rows, bands, valid ? 1 : 0, valid, maxError,
                                 &size) != 0) {
    return {};
  }
  std::vector<uint8_t> blob(size);
  unsigned written = 0;
  if (lerc_encode(raw.data(), dt, depth, g.cols, g.rows, bands, valid ? 1 : 0, valid, maxError, blob.data(), size,
                  &written) != 0) {
    return {};
  }
  blob.resize(written);
  return blob;
}

// What a blob holds, read back by liblerc: false when it is no single-band blob of depth 1.
struct Decoded {
  unsigned dt = 0;
  int cols = 0, rows = 0;
  Grid grid;
};

inline bool Decode(const std::vector<uint8_t>& blob, Decoded* out) {
  unsigned info[11] = {};
  double range[3] = {};
  if (blob.empty() || lerc_getBlobInfo(blob.data(), static_cast<unsigned>(blob.size()), info, range, 11, 3) != 0) {
    return false;
  }
  if (info[5] != 1 || info[2] != 1) return false;
  out->dt = info[1];
  out->cols = static_cast<int>(info[3]);
  out->rows = static_cast<int>(info[4]);
  const size_t n = static_cast<size_t>(out->cols) * out->rows;
  std::vector<uint8_t> raw(n * SizeOf(out->dt));
  std::vector<uint8_t> valid(n);
  if (lerc_decode(blob.data(), static_cast<unsigned>(blob.size()), 1, valid.data(), 1, out->cols, out->rows, 1,
                  out->dt, raw.data()) != 0) {
    return false;
  }
  out->grid = Grid(out->cols, out->rows);
  out->grid.valid = valid;
  for (size_t i = 0; i < n; ++i) out->grid.values[i] = Load(raw.data() + i * SizeOf(out->dt), out->dt);
  return true;
}

inline ComPtr<IMemoryBlobStream> StreamOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IMemoryBlobStream2> s;
  CreateObject(CLSID_MemoryBlobStream, &s);
  if (!bytes.empty()) s->ImportMemory(bytes.data(), static_cast<ULONG>(bytes.size()));
  return ComPtr<IMemoryBlobStream>(s.Get());
}

inline std::vector<uint8_t> BytesOf(IMemoryBlobStream* s) {
  BYTE* data = nullptr;
  ULONG size = 0;
  s->get_Memory(&data, &size);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

// Lerc2 blobs carry a Fletcher-32 checksum of the bytes after it (from byte 14 to the blob size in
// the header); a fuzzer that mends it reaches the decoder behind the check.
inline void MendChecksum(std::vector<uint8_t>* blob) {
  if (blob->size() < 14 + 4 * 5 || std::memcmp(blob->data(), "Lerc2 ", 6) != 0) return;
  int32_t version;
  std::memcpy(&version, blob->data() + 6, 4);
  if (version < 3) return;
  const size_t blobSizeAt = 14 + 4 * (version >= 4 ? 5 : 4);
  if (blob->size() < blobSizeAt + 4) return;
  int32_t blobSize;
  std::memcpy(&blobSize, blob->data() + blobSizeAt, 4);
  if (blobSize < 14 || static_cast<size_t>(blobSize) > blob->size()) return;
  const uint8_t* p = blob->data() + 14;
  size_t bytes = static_cast<size_t>(blobSize) - 14;
  uint32_t sum1 = 0xffff, sum2 = 0xffff;
  for (size_t words = bytes / 2; words;) {
    size_t len = words >= 359 ? 359 : words;
    words -= len;
    do {
      sum1 += static_cast<uint32_t>(*p++) << 8;
      sum2 += sum1 += *p++;
    } while (--len);
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  }
  if (bytes & 1) sum2 += sum1 += static_cast<uint32_t>(*p) << 8;
  sum1 = (sum1 & 0xffff) + (sum1 >> 16);
  sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  const uint32_t sum = sum2 << 16 | sum1;
  std::memcpy(blob->data() + 10, &sum, 4);
}

}  // namespace lercblobs
