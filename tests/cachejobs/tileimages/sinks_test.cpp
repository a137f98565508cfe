// The coders' byte sinks over caller memory and over blob streams.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ClassRegistry.h"
#include "tessik/ImageDataSinks.h"

// A write that does not fit is refused whole: 5 + 4 exceeds 8, so the position stays at 5, and the
// next 3 bytes fill the block exactly.
TEST(InMemoryIODataAccess, WritesStayWithinTheCapacity) {
  BYTE block[8] = {};
  InMemoryIODataAccess sink(block, 8);
  EXPECT_TRUE(sink.Write("abcde", 5));
  EXPECT_FALSE(sink.Write("fghi", 4));
  EXPECT_EQ(sink.GetWritePosition(), 5u);
  EXPECT_TRUE(sink.Write("fgh", 3));
  EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
}

TEST(InMemoryIODataAccess, ReadsAreCutAtTheCapacity) {
  BYTE block[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
  InMemoryIODataAccess source(block, 8);
  ULONG size = 0;
  EXPECT_TRUE(source.GetSize(&size));
  EXPECT_EQ(size, 8u);
  char buf[8] = {};
  ASSERT_TRUE(source.Read(buf, 3));
  EXPECT_TRUE(source.GetSize(&size));
  // The size is what remains from the read position, 8 - 3 = 5, not the size of the block.
  EXPECT_EQ(size, 5u);
  // Counted from the start of the block, so the next read begins at '4' although the position was
  // 3.
  source.Seek(4);
  std::memset(buf, 0, sizeof buf);
  EXPECT_TRUE(source.Read(buf, 6)) << "a short read at the end succeeds";
  EXPECT_EQ(std::string(buf, 4), "4567");
  EXPECT_EQ(source.GetReadPosition(), 8u);
  EXPECT_FALSE(source.Read(buf, 1));
  EXPECT_FALSE(source.Read(nullptr, 1));
}

TEST(InMemoryIODataAccess, SeekMovesBothPositionsWithinTheCapacity) {
  BYTE block[8] = {};
  InMemoryIODataAccess sink(block, 8);
  // Past the end it still succeeds, but both positions stop at 8.
  EXPECT_TRUE(sink.Seek(20));
  EXPECT_EQ(sink.GetReadPosition(), 8u);
  EXPECT_EQ(sink.GetWritePosition(), 8u);
  EXPECT_TRUE(sink.Seek(3));
  EXPECT_TRUE(sink.Write("x", 1));
  EXPECT_EQ(block[3], 'x');
}

TEST(InMemoryIODataAccess, NoCapacityAndNothingWrittenHasNoSize) {
  InMemoryIODataAccess sink(nullptr, 0);
  ULONG size = 7;
  EXPECT_FALSE(sink.GetSize(&size));
  // Set to 0 even though the call fails.
  EXPECT_EQ(size, 0u);
}

TEST(StreamIODataAccess, EmptiesTheStreamAndForwardsToIt) {
  ComPtr<IMemoryBlobStream> s;
  ASSERT_EQ(CreateObject(CLSID_MemoryBlobStream, &s), S_OK);
  std::string hundred(100, 'q');
  s->Write(hundred.data(), 100, nullptr);
  // Constructing the sink discards the 100 bytes already in the stream.
  StreamIODataAccess sink(s);
  ULONG size = 99;
  EXPECT_TRUE(sink.GetSize(&size));
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(sink.Write("0123456789", 10));
  EXPECT_TRUE(sink.GetSize(&size));
  EXPECT_EQ(size, 10u);
  EXPECT_TRUE(sink.Seek(5));
  ULARGE_INTEGER pos{};
  s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 15u) << "relative to where the stream stood";
  // The sink keeps no position of its own, so moving the stream directly decides where its next
  // read starts.
  s->Seek(LARGE_INTEGER{2}, STREAM_SEEK_SET, nullptr);
  char buf[3] = {};
  EXPECT_TRUE(sink.Read(buf, 3));
  EXPECT_EQ(std::string(buf, 3), "234");
}
