/*
 * Checks the constant strings that name status fields and classes: an accessor must return a
 * length-prefixed UTF-16 string, and the same pointer on a second call. The table pairs each
 * accessor with its text and byte length, and the first test walks it. The second test checks the
 * layout on a constant of its own, where a 4-byte count stands directly before the text.
 */
#include "tessik/StatusFieldNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {
struct NameCase {
  BSTR (*accessor)();
  const char16_t* text;
  // Length in bytes without the terminator, two per UTF-16 unit: "Shape" has 5 units, so 10.
  UINT byteCount;
};

const NameCase kNames[] = {
    {ShapeFieldName, u"Shape", 10},
    {StatusFieldName, u"Status", 12},
    {PercentFieldName, u"percent", 14},
    {BundleNameFieldName, u"bundleName", 20},
    {WorkerJobIDFieldName, u"WorkerJobID", 22},
    {LevelScaleFieldName, u"scale", 10},
    {TileCountFieldName, u"tileCount", 18},
    {ObjectIDFieldName, u"ObjectID", 16},
    {ScaleFieldName, u"Scale", 10},
    {JobIDFieldName, u"JobID", 10},
    {ExpectedTilesFieldName, u"ExpectedTiles", 26},
    {ActualTilesFieldName, u"ActualTiles", 22},
    {StartTimeFieldName, u"StartTime", 18},
    {EndTimeFieldName, u"EndTime", 14},
    {CacheStatusClassName, u"CacheStatus", 22},
    {BundleStatusFieldName, u"BundleStatus", 24},
    {TaskStatusClassName, u"TaskStatus", 20},
};
}  // namespace

TEST(StatusFieldNames, EachConstantIsAValidBstrOfItsName) {
  for (const NameCase& c : kNames) {
    const std::string name = Utf16ToUtf8(c.text);
    SCOPED_TRACE(name);
    BSTR b = c.accessor();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::u16string(b), c.text);
    EXPECT_EQ(SysStringByteLen(b), c.byteCount);
    EXPECT_EQ(SysStringLen(b), c.byteCount / 2);
    // The terminator is not counted, so this index is one past the last counted unit.
    EXPECT_EQ(b[SysStringLen(b)], u'\0');
    EXPECT_EQ(c.accessor(), b) << "handed out without a copy";
  }
}

TEST(StatusFieldNames, TextAccessorSkipsTheByteCount) {
  static constexpr auto kConstant = MakeStaticBstr(u"ab");
  static_assert(kConstant.byteCount == 4);
  BSTR text = StaticBstrText(&kConstant.byteCount);
  EXPECT_EQ(reinterpret_cast<const char*>(text), reinterpret_cast<const char*>(&kConstant) + 4);
  EXPECT_EQ(SysStringLen(text), 2u);
}
