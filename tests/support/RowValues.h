#pragma once
// What a search of a geodatabase class yields, as plain values: one vector per row, one value
// per field in field order. A failed search yields no rows.
#include <vector>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"

namespace tessiktest {

inline std::vector<std::vector<Variant>> SearchValues(IFeatureClass* fc, IQueryFilter* filter = nullptr) {
  std::vector<std::vector<Variant>> rows;
  ComPtr<ICursor> cur;
  if (!fc || FAILED(fc->Search(filter, VARIANT_FALSE, &cur))) return rows;
  ComPtr<IFields> fields;
  fc->get_Fields(&fields);
  LONG n = 0;
  fields->get_FieldCount(&n);
  ComPtr<IRow> row;
  while (cur->NextRow(&row) == S_OK) {
    std::vector<Variant> values;
    for (LONG i = 0; i < n; ++i) {
      Variant v;
      row->get_Value(i, &v);
      values.push_back(v);
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

}  // namespace tessiktest
