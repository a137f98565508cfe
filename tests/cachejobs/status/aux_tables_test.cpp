// Auxiliary bundle classes of the status workspace: the measure field's type by its name, rows
// clipped to the domain, null names, and inserts through an object that is not opened.
#include <gtest/gtest.h>

#include "cachejobs/status/support/StatusRowsFixture.h"

namespace {

using namespace statustest;

class AuxTablesTest : public StatusRowsTest {};

TEST_F(AuxTablesTest, TheMeasureFieldIsTypedByItsName) {
  // The whole name decides, whatever its case. BUNDLE_SIZES has one letter too many and falls back
  // to a string, like any name without a type of its own.
  const struct {
    const char16_t* measure;
    kovoFieldType type;
  } cases[] = {
      {u"BUNDLE_SIZE", kovoFieldTypeInteger}, {u"bundle_time", kovoFieldTypeDate}, {u"Bundle_Slack", kovoFieldTypeInteger},
      {u"BUNDLE_SIZES", kovoFieldTypeString}, {u"note", kovoFieldTypeString},
  };
  int n = 0;
  for (const auto& c : cases) {
    const String name = String::FromUtf8("Aux" + std::to_string(n++));
    ComPtr<IFeatureClass> fc;
    ASSERT_EQ(S_OK, tables_.CreateAuxTable(c.measure, name.c_str(), estimatetest::Reference(3857).Get(), &fc));
    ComPtr<IFields> fields;
    fc->get_Fields(&fields);
    LONG count = 0;
    fields->get_FieldCount(&count);
    ASSERT_EQ(5, count);
    ComPtr<IField> measure;
    // The measure is the last of the five fields, at index 4; the row test below reads its values
    // at the same position.
    fields->get_Field(4, &measure);
    BString fieldName;
    kovoFieldType type;
    measure->get_Name(&fieldName);
    measure->get_Type(&type);
    EXPECT_EQ(String(c.measure), fieldName.ToString()) << "named as written";
    EXPECT_EQ(c.type, type) << fieldName.ToString().ToUtf8();
  }
  ComPtr<IFeatureClass> fc;
  // "aux0" collides with the "Aux0" made in the loop, because class names are compared without
  // regard to case.
  EXPECT_EQ(GDB_E_EXISTS, tables_.CreateAuxTable(u"BUNDLE_SIZE", u"aux0", nullptr, &fc));
  for (const char16_t* bad : {u"../Escape", u"a/b", u""})
    EXPECT_EQ(E_INVALIDARG, tables_.CreateAuxTable(u"BUNDLE_SIZE", bad, nullptr, &fc)) << String(bad).ToUtf8();
  EXPECT_EQ(E_INVALIDARG, tables_.CreateAuxTable(u"x\ty", u"Fine", nullptr, &fc)) << "a control character in the field";
  EXPECT_EQ(E_INVALIDARG, tables_.CreateAuxTable(u"Scale", u"Fine", nullptr, &fc)) << "a field twice";
}

TEST_F(AuxTablesTest, RowsAreClippedToTheDomainAndWrittenAtOnce) {
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, tables_.CreateAuxTable(u"BUNDLE_TIME", u"Times", estimatetest::Reference(3857).Get(), &fc));
  ComPtr<IInsertCursor> cursor;
  ASSERT_EQ(S_OK, fc->Insert(VARIANT_TRUE, &cursor));
  ComPtr<IGeometry> shape = Square(kOrigin, 0, 2 * kOrigin);  // reaching beyond the domain's top
  // An automation date counts days, so the fraction .5 is noon. Reading it back exactly shows that
  // the time of day is kept.
  Variant when = Variant::FromDate(43831.5);
  // The object's own state is not needed.
  CacheUtils::StatusTables unopened;
  // The insert works from the class and cursor it is given, so an object that was not opened will
  // do. The null bundle name is accepted and reads back as empty text.
  ASSERT_EQ(S_OK, unopened.InsertAuxFeature(fc.Get(), cursor.Get(), 591657527, nullptr, shape.Get(), when));
  ASSERT_EQ(S_OK, tables_.InsertAuxFeature(fc.Get(), cursor.Get(), 42, u"R0000C0080", Square(10).Get(), when));
  EXPECT_EQ(E_POINTER, tables_.InsertAuxFeature(fc.Get(), cursor.Get(), 1, u"x", nullptr, when));
  auto rows = Rows(u"Times");
  // The cursor is still open and was not flushed, and the call without a shape added nothing, so
  // exactly two rows are visible.
  ASSERT_EQ(2u, rows.size()) << "each row is in before the call returns";
  EXPECT_EQ(591657527.0, rows[0].Number(2));
  EXPECT_EQ("", rows[0].Text(3)) << "no bundle name";
  EXPECT_EQ(VT_DATE, rows[0].values[4].vt);
  EXPECT_EQ(43831.5, rows[0].Number(4));
  EXPECT_EQ("R0000C0080", rows[1].Text(3));
  ComPtr<IEnvelope> env;
  shape->get_Envelope(&env);
  double ymax = 0, dxmin, dxmax, dymin, dymax;
  env->get_YMax(&ymax);
  estimatetest::Reference(3857)->GetDomain(&dxmin, &dxmax, &dymin, &dymax);
  // The insert changes the shape it is handed and not a copy, so a caller that needs the full
  // outline afterwards must clone it first.
  EXPECT_EQ(dymax, ymax) << "the caller's geometry is clipped";
  // A value the class refuses is told.
  ComPtr<IFeatureClass> sizes;
  ASSERT_EQ(S_OK, tables_.CreateAuxTable(u"BUNDLE_SIZE", u"Sizes", estimatetest::Reference(3857).Get(), &sizes));
  ComPtr<IInsertCursor> sizeCursor;
  sizes->Insert(VARIANT_TRUE, &sizeCursor);
  // BUNDLE_SIZE makes an integer field, and the text "big" cannot be turned into a number. The
  // error of the row store reaches the caller.
  EXPECT_EQ(DISP_E_TYPEMISMATCH,
            tables_.InsertAuxFeature(sizes.Get(), sizeCursor.Get(), 1, u"b", Square(1).Get(), Variant(u"big")));
}

}  // namespace
