// Pixel blocks made by class id: their initialisation, samples, sample arrays and validity bits.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/Raster.h"
#include "support/Counted.h"

namespace {

// A failed creation is recorded without stopping the test, so the pointer returned can be null and
// the caller's next line would then use it.
ComPtr<IPixelBlock> NewBlock() {
  ComPtr<IPixelBlock> b;
  EXPECT_EQ(CreateObject(CLSID_PixelBlock, &b), S_OK);
  return b;
}

using tessiktest::Refs;

}  // namespace

// Init takes bands, width and height in that order; the unequal 5 and 3 would expose swapped
// extents.
TEST(PixelBlock, FreshBlockIsZeroAndInvalidWithTheFirstExtentAsWidth) {
  auto b = NewBlock();
  ASSERT_EQ(b->Init(1, 5, 3, PT_FLOAT), S_OK);
  LONG w = 0, h = 0, bytes = 0;
  b->get_Width(&w);
  b->get_Height(&h);
  b->get_BytesPerSample(&bytes);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(bytes, 4);
  BYTE* bits = nullptr;
  ASSERT_EQ(b->get_ValidityBits(&bits), S_OK);
  // One bit for each of the 15 samples takes two bytes, so these two checks cover the whole mask.
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[1], 0);
  Variant v;
  // Column 4, row 2 is the last sample, index 2 × 5 + 4 = 14. Reading an invalid sample succeeds
  // and gives an empty value, so callers have to look at vt and not only at the result code.
  EXPECT_EQ(b->GetVal(0, 4, 2, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY) << "invalid";
  Variant samples;
  ASSERT_EQ(b->get_SampleArray(0, &samples), S_OK);
  const auto* f = static_cast<const float*>(samples.parray->pvData);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(f[i], 0.0f) << i;
}

// The limit is on bands × width × height: 2 × 8192 × 4097 = 67,125,248 samples, which is 16,384
// more than 64 Mi (67,108,864). The wrapping case needs a check that does not rely on the finished
// product, since a product of 0 would look small enough.
TEST(PixelBlock, InitRefusesBadShapesAndComesOnce) {
  struct Case {
    const char* name;
    LONG bands, width, height;
    rstPixelType type;
    HRESULT expected;
  } cases[] = {
      {"no band", 0, 4, 4, PT_FLOAT, E_INVALIDARG},
      {"no width", 1, 0, 4, PT_FLOAT, E_INVALIDARG},
      {"negative height", 1, 4, -1, PT_FLOAT, E_INVALIDARG},
      {"unknown type", 1, 4, 4, PT_UNKNOWN, E_INVALIDARG},
      {"beyond 64 Mi samples", 2, 8192, 4097, PT_UCHAR, E_INVALIDARG},
      // 2^30 bands of 2^17 x 2^17: the sample count is 2^64, which wraps to 0 in 64 bits.
      {"a sample count past 64 bits", 1 << 30, 1 << 17, 1 << 17, PT_UCHAR, E_INVALIDARG},
      {"a side beyond 64 Mi samples", 1, 1 << 27, 1, PT_UCHAR, E_INVALIDARG},
      {"bit-packed keeps a byte per sample", 1, 4, 4, PT_U1, S_OK},
  };
  for (const auto& c : cases) {
    // Each case needs its own block, because a block that took one Init refuses the next.
    auto b = NewBlock();
    EXPECT_EQ(b->Init(c.bands, c.width, c.height, c.type), c.expected) << c.name;
  }
  auto b = NewBlock();
  Variant samples;
  // Starts as a non-null value, so the null seen below must have been written by the failing call.
  BYTE* bits = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(b->get_SampleArray(0, &samples), E_UNEXPECTED) << "before Init";
  EXPECT_EQ(b->get_ValidityBits(&bits), E_UNEXPECTED);
  EXPECT_EQ(bits, nullptr);
  ASSERT_EQ(b->Init(1, 2, 2, PT_SHORT), S_OK);
  // The shape is the one just accepted, so the refusal comes from the repetition and not from the
  // arguments.
  EXPECT_EQ(b->Init(1, 2, 2, PT_SHORT), E_UNEXPECTED) << "arrays and masks may lie over its memory";
  EXPECT_EQ(b->get_SampleArray(1, &samples), E_INVALIDARG) << "one band";
}

// Types narrower than a byte are still stored one sample to a byte and come out as VT_UI1, like
// PT_UCHAR; only PT_CHAR is signed among the one-byte types.
TEST(PixelBlock, EachTypeHasItsSampleSizeAndArrayType) {
  struct Case {
    rstPixelType type;
    LONG bytes;
    VARTYPE element;
  } cases[] = {{PT_U1, 1, VT_UI1},    {PT_U4, 1, VT_UI1},   {PT_UCHAR, 1, VT_UI1}, {PT_CHAR, 1, VT_I1},
               {PT_SHORT, 2, VT_I2},  {PT_USHORT, 2, VT_UI2}, {PT_LONG, 4, VT_I4}, {PT_ULONG, 4, VT_UI4},
               {PT_FLOAT, 4, VT_R4},  {PT_DOUBLE, 8, VT_R8}};
  for (const auto& c : cases) {
    auto b = NewBlock();
    ASSERT_EQ(b->Init(1, 3, 2, c.type), S_OK) << c.type;
    LONG bytes = 0;
    b->get_BytesPerSample(&bytes);
    EXPECT_EQ(bytes, c.bytes) << c.type;
    Variant samples;
    ASSERT_EQ(b->get_SampleArray(0, &samples), S_OK);
    EXPECT_EQ(samples.vt, VT_ARRAY | c.element) << c.type;
    EXPECT_EQ(SafeArrayGetElemsize(samples.parray), static_cast<UINT>(c.bytes));
    LONG upper = 0;
    SafeArrayGetUBound(samples.parray, 1, &upper);
    // The bound is inclusive: 3 × 2 = 6 elements counted from 0 end at 5.
    EXPECT_EQ(upper, 5) << "width × height elements";
  }
}

// The array lies over the block: writes reach it, and neither clearing the array nor releasing
// the block first frees the other's memory (run under ASan to see the difference).
TEST(PixelBlock, SampleArrayIsAViewThatKeepsTheBlock) {
  auto b = NewBlock();
  ASSERT_EQ(b->Init(1, 4, 2, PT_SHORT), S_OK);
  // Later counts are compared with this one, so the test does not depend on how many references a
  // new block starts with.
  const ULONG before = Refs(b.Get());
  {
    Variant samples;
    ASSERT_EQ(b->get_SampleArray(0, &samples), S_OK);
    EXPECT_EQ(Refs(b.Get()), before + 1);
    // Samples lie row by row, so row 1, column 2 of a block 4 wide is index 1 × 4 + 2 = 6.
    static_cast<SHORT*>(samples.parray->pvData)[6] = -1234;  // row 1, column 2
  }
  EXPECT_EQ(Refs(b.Get()), before) << "clearing the array gives the reference back";
  BYTE* bits = nullptr;
  b->get_ValidityBits(&bits);
  // Writing a sample does not make it valid. Without this bit, which is 0x80 >> 6, GetVal would
  // give an empty value instead of the number.
  bits[0] |= 0x02;  // sample 6: the seventh bit from the top
  Variant v;
  ASSERT_EQ(b->GetVal(0, 2, 1, &v), S_OK);
  ASSERT_EQ(v.vt, VT_I2);
  EXPECT_EQ(v.iVal, -1234);

  Variant samples;
  ASSERT_EQ(b->get_SampleArray(0, &samples), S_OK);
  Variant copy(samples);
  ASSERT_NE(copy.parray->pvData, samples.parray->pvData) << "a copy of the view owns its samples";
  // Changes only the copy; the view has to show -1234 still when it is read at the end.
  static_cast<SHORT*>(copy.parray->pvData)[6] = 7;
  b = nullptr;  // the array still holds the block
  EXPECT_EQ(static_cast<SHORT*>(samples.parray->pvData)[6], -1234);
}

// Bits follow the sample index y × width + x with no padding at the end of a row, so with three
// columns the first byte reaches into row 2.
TEST(PixelBlock, ValidityBitsRunAcrossRowsMostSignificantFirst) {
  auto b = NewBlock();
  ASSERT_EQ(b->Init(1, 3, 3, PT_UCHAR), S_OK);
  BYTE* bits = nullptr;
  ASSERT_EQ(b->get_ValidityBits(&bits), S_OK);
  bits[0] = 0x80 | 0x01;  // samples 0 and 7
  bits[1] = 0x80;         // sample 8, the last
  Variant samples;
  b->get_SampleArray(0, &samples);
  // All nine samples get a nonzero value, so each 0 read below is due to the mask and not to
  // untouched memory.
  for (int i = 0; i < 9; ++i) static_cast<BYTE*>(samples.parray->pvData)[i] = static_cast<BYTE>(10 + i);
  std::vector<SHORT> row(3);
  std::string seen;
  for (LONG y = 0; y < 3; ++y) {
    // QueryRow hands the byte samples out as SHORT, so the buffer's element type differs from the
    // block's.
    ASSERT_EQ(b->QueryRow(0, y, 3, row.data()), S_OK);
    for (SHORT s : row) seen += std::to_string(s) + " ";
  }
  EXPECT_EQ(seen, "10 0 0 0 0 0 0 17 18 ") << "row 2 column 1 is sample 7; no-data reads 0";
}
