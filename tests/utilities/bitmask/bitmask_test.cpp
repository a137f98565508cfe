// The bit mask: its bit layout, sizes, neighbourhoods, scans, and owning masks beside views
// (copies, moves and releases are checked under ASan).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/Raster.h"
#include "tessik/BitMask.h"

namespace {

// A mask of any size without bytes, to read the size members where allocating is out of reach.
struct SizedOnly : BitMask {
  // Sets the sizes directly and never calls SetSize, so no bytes are allocated even for the 131072
  // x 131072 case.
  SizedOnly(LONG width, LONG height) {
    width_ = width;
    height_ = height;
  }
};

BitMask Owning(LONG width, LONG height) {
  BitMask m;
  EXPECT_EQ(m.SetSize(width, height), 1);
  return m;
}

// A 3 × 3 mask from a picture: '#' valid.
BitMask Picture(const char* rows) {
  // Characters map to pixel indexes row by row, k = row * 3 + column, so character 4 is the
  // centre. Exactly nine characters are read, and anything but '#' stays invalid.
  BitMask m = Owning(3, 3);
  for (int k = 0; k < 9; ++k) {
    if (rows[k] == '#') m.SetValid(k);
  }
  return m;
}

}  // namespace

TEST(BitMask, PixelsAreMostSignificantBitFirstAcrossRows) {
  struct Case {
    long long k;
    size_t byte;
    BYTE bit;
  } cases[] = {{0, 0, 0x80}, {7, 0, 0x01}, {8, 1, 0x80}, {9, 1, 0x40}, {14, 1, 0x02}};
  for (const auto& c : cases) {
    // For k = 9 the byte is 9 / 8 = 1 and the bit is 0x80 >> (9 % 8) = 0x40.
    BitMask m = Owning(5, 3);  // rows of 5: row 1 starts inside byte 0
    m.SetValid(c.k);
    EXPECT_EQ(m.Bits()[c.byte], c.bit) << c.k;
    // Fifteen pixels take two bytes, so 1 - byte is the other one, which must stay untouched.
    EXPECT_EQ(m.Bits()[1 - c.byte], 0) << c.k;
    EXPECT_EQ(BitMask::Bit(c.k), c.bit) << c.k;
    EXPECT_TRUE(m.IsValid(c.k));
    // The row and column form must reach the same bit: k = 14 is row 2, column 4.
    EXPECT_TRUE(m.IsValid(static_cast<LONG>(c.k / 5), static_cast<LONG>(c.k % 5)));
    m.SetInvalid(static_cast<LONG>(c.k / 5), static_cast<LONG>(c.k % 5));
    EXPECT_EQ(m.Bits()[c.byte], 0) << c.k;
  }
}

TEST(BitMask, SizesAcrossTwoToTheThirtyOne) {
  struct Case {
    LONG width, height;
    long long size64;
    LONG size;
  } cases[] = {{0, 0, 0, 0},
               {5, 3, 2, 2},
               {8, 1, 1, 1},
               {65536, 32768, 268435456, 268435456},
               {131072, 131072, 2147483648LL, -1}};
  for (const auto& c : cases) {
    // The byte count is the pixel count divided by 8, rounded up: 5 x 3 gives 15 bits, hence 2
    // bytes. 131072 x 131072 is 2^34 pixels or 2^31 bytes, one more than a LONG holds, so Size
    // gives -1 while Size64 still has the true value.
    SizedOnly m(c.width, c.height);
    EXPECT_EQ(m.Size64(), c.size64) << c.width << " x " << c.height;
    EXPECT_EQ(m.Size(), c.size) << c.width << " x " << c.height;
    EXPECT_EQ(m.CountValidBits(), 0) << "no bytes, nothing valid";
    EXPECT_EQ(m.NextValidPixel(0), -1);
  }
}

TEST(BitMask, ThreeByThreeAndNeighbourCounts) {
  struct Case {
    const char* picture;
    bool valid3x3;
    unsigned char around;
  } cases[] = {
      {"...." "#" "....", false, 0},
      {"#########", true, 8},
      {"####.####", false, 0},  // an invalid pixel counts nothing, whatever surrounds it
      {"#.#" ".#." "#.#", false, 4},
      {"###" "###" "##.", false, 7},
  };
  for (const auto& c : cases) {
    // Index 4 and row 1, column 1 both name the centre, so the two forms of each call must agree.
    // The count covers the eight neighbours without the centre: "#.#.#.#.#" gives 4.
    BitMask m = Picture(c.picture);
    EXPECT_EQ(m.IsValid3x3(4), c.valid3x3) << c.picture;
    EXPECT_EQ(m.IsValid3x3(1, 1), c.valid3x3) << c.picture;
    EXPECT_EQ(m.CountValidAroundValidPixel(4), c.around) << c.picture;
    EXPECT_EQ(m.IsValid(4), m.IsValid(1, 1)) << c.picture;
  }
  // Neighbours by index: the pixel before the first column is the last of the row above.
  BitMask m = Picture("..#" "##." "...");
  EXPECT_TRUE(m.IsValid3(3)) << "2, 3 and 4";
  // Pixels 3, 4 and 5 are tested, and 5 is not set.
  EXPECT_FALSE(m.IsValid3(4));
}

TEST(BitMask, SetAllTouchesEveryByteAndEmptyMasksNone) {
  // Fifteen pixels leave one spare bit in the second byte. Filling sets it along with the rest,
  // while counting has to leave it out.
  BitMask m = Owning(5, 3);
  m.SetAllValid();
  EXPECT_EQ(m.Bits()[0], 0xFF);
  EXPECT_EQ(m.Bits()[1], 0xFF) << "the sixteenth bit too";
  EXPECT_EQ(m.CountValidBits(), 15) << "the meaningless bit is not counted";
  m.SetAllInvalid();
  EXPECT_EQ(m.Bits()[1], 0x00);
  BitMask empty;
  // A default mask has no bytes, so each of these calls must cope with a null pointer.
  empty.SetAllValid();
  empty.SetAllInvalid();
  empty.Clear();
  EXPECT_EQ(empty.Bits(), nullptr);
  EXPECT_EQ(empty.GetWidth(), 0);
  EXPECT_EQ(empty.CountValidBits64(), 0);
}

TEST(BitMask, ScansAndComparisons) {
  BitMask m = Owning(10, 7);  // 70 pixels, 9 bytes
  for (long long k : {3LL, 8LL, 64LL, 69LL}) m.SetValid(k);
  struct Next {
    long long from, found;
  } next[] = {{-5, 3}, {0, 3}, {3, 3}, {4, 8}, {9, 64}, {65, 69}, {69, 69}, {70, -1}};
  // The search includes its starting pixel (3 finds 3), treats a negative start like 0, and gives
  // -1 once the start is past the last pixel, 69.
  for (const auto& n : next) EXPECT_EQ(m.NextValidPixel64(n.from), n.found) << n.from;
  EXPECT_EQ(m.CountValidBits64(), 4);
  EXPECT_EQ(m.NextValidPixel(9), 64);

  BitMask same = Owning(10, 7);
  for (long long k : {3LL, 8LL, 64LL, 69LL}) same.SetValid(k);
  // Nine bytes hold 72 bits for 70 pixels, so the two lowest bits of the last byte are spare and
  // must not affect equality.
  same.Bits()[8] |= 0x03;  // pixels 70 and 71 do not exist
  EXPECT_TRUE(m == same);
  same.SetInvalid(64);
  EXPECT_TRUE(m != same);
  // 7 x 10 also has 70 pixels, so only the comparison of width and height can tell the two apart.
  EXPECT_FALSE(m.IsEqual(Owning(7, 10))) << "another shape";
  EXPECT_TRUE(BitMask().IsEqual(BitMask()));
}

TEST(BitMask, CopiesOfOwningMasksOwnAndCopiesOfViewsShare) {
  BitMask source = Owning(4, 4);
  BitMask copy = source;
  copy.SetValid(5);
  EXPECT_FALSE(source.IsValid(5)) << "an owning copy has bytes of its own";
  copy = source;
  EXPECT_FALSE(copy.IsValid(5)) << "reassigning releases the old copy and copies again";

  BitMask view;
  {
    // A move passes on ownership, but the source keeps pointing at the same bytes; a pixel set
    // through either one shows in the other.
    BitMask moved = std::move(copy);  // copy stays a view of the bytes moved
    copy.SetValid(2);
    EXPECT_TRUE(moved.IsValid(2));
    view = copy;
    view.SetValid(3);
    EXPECT_TRUE(moved.IsValid(3)) << "a copy of a view is a view";
    BitMask assigned;
    // Ownership moves on again, so clearing moved afterwards must leave the bytes that assigned
    // now owns. When the scope ends, assigned releases them, and view may no longer be read; its
    // destructor must not release them a second time.
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.IsValid(3));
    moved.Clear();  // a view releases nothing
    EXPECT_TRUE(assigned.IsValid(2));
  }
  // A reference to source itself, so the next two lines are a self-copy and a self-move. Releasing
  // the old bytes before taking the new ones would lose the mask.
  BitMask& self = source;
  source = self;
  source = std::move(self);
  source.SetValid(0);
  EXPECT_TRUE(source.IsValid(0)) << "assigning a mask to itself keeps it";
  // A negative width is refused with 0, and the mask is left without its earlier bytes.
  EXPECT_EQ(source.SetSize(-1, 4), 0);
  EXPECT_EQ(source.Bits(), nullptr);
}

TEST(BitMask, ConstructionFromAPixelBlockIsAViewOfItsValidity) {
  ComPtr<IPixelBlock> block;
  ASSERT_EQ(CreateObject(CLSID_PixelBlock, &block), S_OK);
  ASSERT_EQ(block->Init(1, 6, 2, PT_FLOAT), S_OK);
  // Flag 0 makes the mask point at the block's own validity bits, so the block must outlive the
  // view.
  BitMask view(block, 0);
  EXPECT_EQ(view.GetWidth(), 6);
  EXPECT_EQ(view.GetHeight(), 2);
  EXPECT_EQ(view.CountValidBits(), 0) << "a fresh block has no valid sample";
  view.SetValid(1, 4);
  VARIANT v;
  v.vt = VT_EMPTY;
  // GetVal takes the column before the row, so (4, 1) is the sample that SetValid(1, 4) marked.
  // The variant starts as VT_EMPTY, so VT_R4 can only come from this call.
  ASSERT_EQ(block->GetVal(0, 4, 1, &v), S_OK);
  EXPECT_EQ(v.vt, VT_R4) << "the bit set through the mask marks the block's sample valid";

  BitMask copy(block, 1);
  copy.SetInvalid(1, 4);
  EXPECT_TRUE(view.IsValid(1, 4)) << "any other flag makes an owning copy";
  BitMask none(nullptr, 0);
  EXPECT_EQ(none.Bits(), nullptr);
}

// The layout conversions of the pixel blocks and the LERC codec, for stretches that begin and end
// anywhere inside a byte; bits outside the stretch keep their values.
TEST(BitMask, PackAndUnpackStretchesAnywhere) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The shift by 16
  // skips the generator's low bits, which repeat after short periods.
  uint32_t state = 7;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  // The starts lie on and off byte boundaries, and the lengths run from nothing through part of a
  // byte to several bytes. The furthest stretch ends at bit 13 + 70 = 83, inside the 128 bits of
  // the buffer.
  for (size_t first : {0u, 1u, 5u, 7u, 8u, 13u}) {
    for (size_t count : {0u, 1u, 3u, 8u, 9u, 17u, 64u, 70u}) {
      std::vector<uint8_t> bytes(count);
      for (auto& b : bytes) b = next() % 3 == 0 ? 0 : static_cast<uint8_t>(next());  // any non-zero is valid
      // 0xA5 mixes ones and zeros, so a bit wrongly set or wrongly cleared outside the stretch
      // shows up in the comparison.
      std::vector<uint8_t> bits(16, 0xA5), want(16, 0xA5);
      for (size_t i = 0; i < count; ++i) {
        const size_t k = first + i;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (k & 7));
        // The expected result is built bit by bit: a non-zero byte sets its bit, a zero clears it,
        // and neighbouring bits stay. For first = 5, i = 4 lands in byte 1 under mask 0x40.
        want[k >> 3] = bytes[i] ? (want[k >> 3] | bit) : (want[k >> 3] & ~bit);
      }
      pixelkit::PackBits(bytes.data(), first, count, bits.data());
      EXPECT_EQ(bits, want) << first << " + " << count;
      // One extra element holds a 9, a value unpacking does not produce, to reveal a write past
      // the end. Unpacking gives 0 or 1, not the original byte values.
      std::vector<uint8_t> back(count + 1, 9);
      pixelkit::UnpackBits(bits.data(), first, count, back.data());
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(back[i], bytes[i] ? 1 : 0) << first << " + " << count << " at " << i;
      EXPECT_EQ(back[count], 9) << "nothing written past the stretch";
    }
  }
}
