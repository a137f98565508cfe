#pragma once
// Record and bundle files as bytes, for the record file and bundle tests (in a
// tessiktest::TempFolder).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace storetest {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes of a record that name their record number and version, so a check can tell whose they are.
inline std::vector<uint8_t> RecordBytes(int32_t record, uint32_t version, size_t length) {
  std::vector<uint8_t> b(length);
  uint32_t x = static_cast<uint32_t>(record) * 2654435761u ^ version * 40503u ^ static_cast<uint32_t>(length);
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

}  // namespace storetest
