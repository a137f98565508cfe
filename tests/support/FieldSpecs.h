/*
 * Turns a table of field specs into a field collection through the geodatabase's own edit
 * interfaces, one new field object per row, in table order.
 */
#pragma once
// Fields of a new geodatabase class from a table of names and types, for the tests that make one.
#include <gtest/gtest.h>

#include <vector>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"

namespace modeltest {

struct FieldSpec {
  const char16_t* name;
  kovoFieldType type;
  LONG length = 0;
  LONG precision = 0;
  Variant defaultValue = Variant();
};

inline ComPtr<IFields> MakeFields(const std::vector<FieldSpec>& specs, ISpatialReference* sr) {
  ComPtr<IFieldsEdit> fields;
  EXPECT_EQ(S_OK, CreateObject(kFieldsClass, &fields));
  for (const FieldSpec& s : specs) {
    ComPtr<IFieldEdit> f;
    EXPECT_EQ(S_OK, CreateObject(kFieldClass, &f));
    f->put_Name(s.name);
    f->put_Type(s.type);
    // Zero length or precision and an empty default mean "not given": the setter is skipped and
    // the new field keeps its own value.
    if (s.length) f->put_Length(s.length);
    if (s.precision) f->put_Precision(s.precision);
    if (s.defaultValue.vt != VT_EMPTY) f->put_DefaultValue(&s.defaultValue);
    // Only a geometry field uses sr, so a table without one can pass null. The shape type is
    // polygon for each.
    if (s.type == kovoFieldTypeGeometry) {
      ComPtr<IGeometryDefEdit> g;
      EXPECT_EQ(S_OK, CreateObject(kGeometryDefClass, &g));
      g->put_GeometryType(kovoGeometryPolygon);
      g->putref_SpatialReference(sr);
      f->putref_GeometryDef(g.As<IGeometryDef>().Get());
    }
    fields->AddField(f.As<IField>().Get());
  }
  return fields.As<IFields>();
}

}  // namespace modeltest
