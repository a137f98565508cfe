/*
 * Turns byte vectors into memory blob streams and back, so tests can compare tiles as plain bytes.
 */
#pragma once
// Memory blob streams holding tiles, for the table tests.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/model/stream/Stream.h"

namespace bundletest {

inline ComPtr<IMemoryBlobStream> StreamOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IMemoryBlobStream> s;
  EXPECT_EQ(CreateMemoryStream(0, &s), S_OK);
  ULONG written = 0;
  // An empty vector gives an empty stream.
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return s;
}

inline std::vector<uint8_t> BytesOf(IMemoryBlobStream* s) {
  BYTE* data = nullptr;
  ULONG size = 0;
  s->get_Memory(&data, &size);
  // The bytes are copied, so the result outlives the stream.
  return std::vector<uint8_t>(data, data + size);
}

}  // namespace bundletest
