// Memory contexts and their bitmaps: blocks copied between them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/win/Gdi.h"

namespace {

// A 3 x 2 bitmap of 32-bit pixels selected into a memory context of its own.
class Surface {
 public:
  // The vector must hold at least six pixels, row by row from the top, as six are copied whatever
  // its size.
  explicit Surface(std::vector<uint32_t> pixels) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // top-down
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    std::memcpy(bits_, pixels.data(), 6 * sizeof(uint32_t));
    dc_ = CreateCompatibleDC(nullptr);
    // The bitmap selected before is kept, because the destructor has to put it back.
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Surface() {
    // The order matters: GDI does not delete a bitmap that is still selected into a context.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  HDC dc() const { return dc_; }
  // Reads the section's own memory, which lives as long as bitmap_.
  std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(bits_, bits_ + 6); }

 private:
  HBITMAP bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

}  // namespace

TEST(GdiBitBlt, CopiesOnlyWhatLiesInsideBothBitmapsHoweverLargeTheBlock) {
  struct Case {
    int x, y, width, height, sx, sy;
    std::vector<uint32_t> expected;
  };
  // Source column -2 puts source column 0 at target column 2, hence 0, 0, 1 and 0, 0, 4. With the
  // target at -1, -1 just source pixel 5 lands inside. Sums such as 1 + INT_MAX do not fit in an
  // int.
  const Case cases[] = {
      {0, 0, INT_MAX, INT_MAX, 0, 0, {1, 2, 3, 4, 5, 6}},
      {1, 0, INT_MAX, 1, 0, 1, {0, 4, 5, 0, 0, 0}},
      {-1, -1, 2, 2, 0, 0, {5, 0, 0, 0, 0, 0}},
      {0, 0, 1 << 30, 1 << 30, -2, 0, {0, 0, 1, 0, 0, 4}},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, {0, 0, 0, 0, 0, 0}},
      {100, 100, 5, 5, 0, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " from " << c.sx
                                    << "," << c.sy);
    Surface source({1, 2, 3, 4, 5, 6}), target({0, 0, 0, 0, 0, 0});
    // A block that misses the bitmap entirely still counts as success.
    EXPECT_TRUE(BitBlt(target.dc(), c.x, c.y, c.width, c.height, source.dc(), c.sx, c.sy, SRCCOPY));
    EXPECT_EQ(target.Pixels(), c.expected);
    EXPECT_EQ(source.Pixels(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  }
  // Within one bitmap the block moves as a whole, as if copied out first.
  Surface one({1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(BitBlt(one.dc(), 1, 0, INT_MAX, INT_MAX, one.dc(), 0, 0, SRCCOPY));
  // Copying in place from left to right would smear the first row to 1, 1, 1.
  EXPECT_EQ(one.Pixels(), (std::vector<uint32_t>{1, 1, 2, 4, 4, 5}));
}
