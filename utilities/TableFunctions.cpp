/*
 * Answers questions about tables in a map: whether their rows can be counted, which layers and
 * standalone tables show a given one, and which field best names a row. Both row count checks end
 * in one test of the dataset's workspace. The searches read the map or the row's fields afresh on
 * each call, and no state is kept between calls.
 */
#include "tessik/TableFunctions.h"

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/map/LayerKinds.h"
#include "platform/stratakit/ExpressionHelper.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

namespace {

// Whether the dataset's workspace lets its rows be counted: yes unless it says otherwise.
bool Countable(IDataset* dataset) {
  ComPtr<IWorkspace> workspace;
  if (FAILED(dataset->get_Workspace(&workspace)) || !workspace) return true;
  auto properties = ComPtr<IWorkspaceProperties>::QueryFrom(workspace);
  ComPtr<IWorkspaceProperty> property;
  // A workspace without this property has declared no limit, so it passes as countable, as do the
  // failed reads below.
  if (!properties ||
      FAILED(properties->get_Property(kWorkspacePropertyGroupTable, kWorkspaceTablePropertyNoRowCount, &property)) ||
      !property)
    return true;
  VARIANT_BOOL supported = VARIANT_FALSE;
  if (FAILED(property->get_IsSupported(&supported)) || !supported) return true;
  Variant value, flag;
  if (FAILED(property->get_Value(&value))) return true;
  if (FAILED(VariantChangeType(&flag, &value, 0, VT_BOOL))) return true;
  // The property is a negative one, so a value that converts to true means the rows cannot be
  // counted.
  return flag.boolVal == VARIANT_FALSE;
}

// Takes over the string and frees it, so the caller must not use the BSTR afterwards; null gives
// an empty String.
String Text(BSTR b) {
  String s = b ? String(b, SysStringLen(b)) : String();
  SysFreeString(b);
  return s;
}

// A field that holds text, the only kind that names rows.
bool HoldsText(IField* field) {
  kovoFieldType type = kovoFieldTypeInteger;
  return SUCCEEDED(field->get_Type(&type)) && type == kovoFieldTypeString;
}

}  // namespace

bool CanGetRowCount(ILayer* layer) {
  auto source = ComPtr<IDataLayer>::QueryFrom(layer);
  ComPtr<IUnknown> data;
  // Here a failure means no: a layer without a data object has nothing to count, unlike a
  // workspace that merely lacks the property.
  if (!source || FAILED(source->get_DataObject(&data)) || !data) return false;
  auto dataset = ComPtr<IDataset>::QueryFrom(data);
  return dataset && Countable(dataset);
}

bool CanGetRowCount(ITable* table) {
  auto dataset = ComPtr<IDataset>::QueryFrom(table);
  return dataset && Countable(dataset);
}

bool FindTableInMap(IBasicMap* map, ITable* table, IArray** found) {
  if (!found || !table) return false;
  *found = nullptr;
  if (!map) return false;
  ComPtr<IArray> users;
  if (FAILED(CreateObject(kArrayClass, &users)) || !users) return false;

  ComPtr<IEnumLayer> layers;
  if (SUCCEEDED(map->get_Layers(MakeUID(__uuidof(IFeatureLayer)), VARIANT_TRUE, &layers)) && layers) {
    ComPtr<ILayer> layer;
    // Next ends with S_FALSE, which is a success code, so the test has to be for S_OK itself.
    while (layers->Next(&layer) == S_OK) {
      auto featureLayer = ComPtr<IFeatureLayer>::QueryFrom(layer);
      ComPtr<IFeatureClass> featureClass;
      if (featureLayer && SUCCEEDED(featureLayer->get_FeatureClass(&featureClass)) && featureClass &&
          IsSameObject(featureClass, table))
        users->Add(featureLayer);
    }
  }

  if (auto tables = ComPtr<IStandaloneTableCollection>::QueryFrom(map)) {
    LONG count = 0;
    if (FAILED(tables->get_StandaloneTableCount(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IStandaloneTable> standalone;
      ComPtr<ITable> shown;
      if (SUCCEEDED(tables->get_StandaloneTable(i, &standalone)) && standalone &&
          SUCCEEDED(standalone->get_Table(&shown)) && shown && IsSameObject(shown, table))
        users->Add(standalone);
    }
  }

  LONG n = 0;
  // No match returns false with *found still null. Otherwise Detach passes the array's reference
  // to the caller, who must release it.
  if (FAILED(users->get_Count(&n)) || n == 0) return false;
  *found = users.Detach();
  return true;
}

// Tries the display field of the layer or table first, then a text field whose name or alias
// equals the first resource string, then the first one containing the second string. With a
// partial match at 2 and an exact one at 5 the result is 5; with neither it is -1.
long FindRowName(IBasicMap*, IRow* row, IUnknown* layerOrTable) {
  ComPtr<IFields> fields;
  if (!row || FAILED(row->get_Fields(&fields)) || !fields) return -1;
  if (layerOrTable) {
    const String display = ExpressionHelper::GetDisplayField(layerOrTable);
    LONG index = -1;
    if (!display.IsEmpty() && SUCCEEDED(fields->FindField(display, &index)) && index >= 0) return index;
  }

  String exact(TessikMessages::IDS_ROW_NAME, g_hResModule);
  String partial(TessikMessages::IDS_ROW_NAME_ALT, g_hResModule);
  exact.MakeLower();
  partial.MakeLower();
  LONG count = 0;
  if (FAILED(fields->get_FieldCount(&count))) return -1;
  long firstPartial = -1;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, &field)) || !field || !HoldsText(field)) continue;
    BSTR b = nullptr;
    String name = SUCCEEDED(field->get_Name(&b)) ? Text(b) : String();
    // Text has already freed the name, so the stale pointer is cleared before the variable is used
    // again.
    b = nullptr;
    String alias = SUCCEEDED(field->get_AliasName(&b)) ? Text(b) : String();
    name.MakeLower();
    alias.MakeLower();
    // The empty checks keep a name that could not be read from equalling an empty resource string.
    if ((!name.IsEmpty() && name == exact) || (!alias.IsEmpty() && alias == exact)) return i;
    // Only the first partial match is remembered, and the loop goes on because a later exact match
    // still wins.
    if (firstPartial < 0 && !partial.IsEmpty() && (name.Find(partial) >= 0 || alias.Find(partial) >= 0))
      firstPartial = i;
  }
  return firstPartial;
}
