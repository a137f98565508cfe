// Exact-length transfers over streams that move a few bytes per call, or stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/model/stream/StreamIO.h"
#include "support/StreamStub.h"

namespace {

// Moves at most `step` bytes per call over a fixed buffer; 0 bytes once it is full or read out.
class TrickleStream final : public StreamStub {
 public:
  explicit TrickleStream(size_t capacity, ULONG step) : data_(capacity, '\0'), step_(step) {}
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    ULONG n = static_cast<ULONG>(std::min<size_t>({cb, step_, written_ - pos_}));
    std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    *read = n;
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    ULONG n = static_cast<ULONG>(std::min<size_t>({cb, step_, data_.size() - written_}));
    std::memcpy(data_.data() + written_, pv, n);
    written_ += n;
    *written = n;
    return S_OK;
  }

 private:
  std::string data_;
  size_t step_, written_ = 0, pos_ = 0;
};

TEST(StreamIO, GoesOnUntilEveryByteMovedOrTheStreamStops) {
  auto s = MakeComObject<TrickleStream, IStream>(10, 3);
  EXPECT_EQ(QzStreamWrite(s, "abcdefg", 7), S_OK);
  EXPECT_EQ(QzStreamWrite(s, "hijk", 4), STG_E_WRITEFAULT) << "room for 3 of the 4";
  char buf[16] = {};
  EXPECT_EQ(QzStreamRead(s, buf, 8), S_OK);
  EXPECT_EQ(std::string(buf), "abcdefgh");
  EXPECT_EQ(QzStreamRead(s, buf, 3), STG_E_READFAULT) << "2 bytes left";
  EXPECT_EQ(QzStreamRead(s, buf, 0), S_OK);
  EXPECT_EQ(QzStreamRead(nullptr, buf, 1), E_POINTER);
  EXPECT_EQ(QzStreamWrite(s, nullptr, 1), E_POINTER);
}

}  // namespace
