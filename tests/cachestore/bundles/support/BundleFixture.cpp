/*
 * Puts single tiles into a table and gets them back through memory blob streams, so tests deal
 * only in byte vectors.
 */
#include "cachestore/bundles/support/BundleFixture.h"
#include "cachestore/bundles/support/BundleStreams.h"

namespace bundletest {

HRESULT Put(CacheUtils::TilesTable& t, int row, int col, const std::vector<uint8_t>& bytes) {
  auto s = StreamOf(bytes);
  return t.InsertTile(row, col, s.Get());
}

std::vector<uint8_t> Get(CacheUtils::TilesTable& t, int row, int col, HRESULT* hr) {
  ComPtr<IMemoryBlobStream> s;
  EXPECT_EQ(CreateMemoryStream(0, &s), S_OK);
  const HRESULT r = t.QueryTile(row, col, s.Get());
  if (hr) *hr = r;
  // A failed query gives an empty vector; hr tells why.
  return FAILED(r) ? std::vector<uint8_t>() : BytesOf(s.Get());
}

}  // namespace bundletest
