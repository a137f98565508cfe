/*
 * Checks how level scales are converted and added to an array: each is multiplied by d2 / d1, and
 * the new ones are appended largest first. Levels builds the input from plain numbers, and Of
 * copies the result into a vector for comparison. Null levels are refused and leave the array as
 * it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "tessik/ScaleList.h"

namespace {

ComPtr<ILODInfos> Levels(const std::vector<double>& scales) {
  ComPtr<ILODInfos> levels;
  CreateObject(kLODInfosClass, &levels);
  for (double s : scales) {
    ComPtr<ILODInfo> lod;
    CreateObject(kLODInfoClass, &lod);
    lod->put_Scale(s);
    levels->Add(lod.Get());
  }
  return levels;
}

std::vector<double> Of(const BaseArray<double>& a) { return std::vector<double>(a.elements, a.elements + a.count); }

TEST(ScaleListTest, ConvertedAndSortedLargestFirst) {
  // With d1 96 and d2 192, 1000 becomes 2000. With 2 and 1, the values 5, 5, 7 become 3.5, 2.5,
  // 2.5: equal scales are all kept.
  struct Case {
    std::vector<double> in;
    double d1, d2;
    std::vector<double> out;
  } cases[] = {
      {{1000, 4000, 2000}, 96, 192, {8000, 4000, 2000}},
      {{4000, 2000, 1000}, 1, 1, {4000, 2000, 1000}},
      {{1000, 2000, 4000}, 1, 1, {4000, 2000, 1000}},
      {{3000, 1000, 2000}, 1, 1, {3000, 2000, 1000}},
      {{5, 5, 7}, 2, 1, {3.5, 2.5, 2.5}},
      {{}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    BaseArray<double> scales;
    EXPECT_EQ(ExtractConvertAndSortScalesFromLODInfos(Levels(c.in).Get(), scales, c.d1, c.d2), S_OK);
    EXPECT_EQ(Of(scales), c.out);
  }
}

TEST(ScaleListTest, OnlyTheNewEntriesAreSorted) {
  BaseArray<double> scales;
  scales.Add(1.0);
  scales.Add(9.0);
  // 2 and 8 arrive as 8, 2 behind the untouched 1, 9; sorting the whole array would give 9, 8, 2,
  // 1.
  EXPECT_EQ(ExtractConvertAndSortScalesFromLODInfos(Levels({2, 8}).Get(), scales, 1, 1), S_OK);
  EXPECT_EQ(Of(scales), (std::vector<double>{1, 9, 8, 2}));
}

TEST(ScaleListTest, NullLevelsLeaveTheArray) {
  BaseArray<double> scales;
  scales.Add(3.0);
  EXPECT_EQ(ExtractConvertAndSortScalesFromLODInfos(nullptr, scales, 1, 1), E_POINTER);
  EXPECT_EQ(Of(scales), std::vector<double>{3.0});
}

}  // namespace
