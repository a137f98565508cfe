#pragma once
// A feature class for map tests: what a layer reads of its class (name, spatial reference and
// extent, dataset with workspace and name, expression items), set by the test. It holds no rows:
// the geodatabase's own classes store them, and take its place once they answer these
// interfaces too.
#include "platform/com/ObjectHelpers.h"
#include "platform/model/geodatabase/DataSources.h"

namespace modeltest {

class FixtureFeatureClass final
    : public ComObject<IFeatureClass, ITable, IGeoDataset, IDataset, IClassExpressionItems> {
 public:
  HRESULT get_Name(BSTR* out) override { return OutText(name, out); }
  HRESULT get_Fields(IFields** out) override { return None(out); }
  HRESULT FindField(const OLECHAR*, LONG* position) override { return OutValue(-1, position) == S_OK ? S_FALSE : E_POINTER; }
  HRESULT get_ShapeFieldName(BSTR* out) override { return OutText(u"", out); }
  HRESULT get_ShapeType(kovoGeometryType* type) override { return OutValue(kovoGeometryPolygon, type); }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT AddIndex(IIndex*) override { return E_NOTIMPL; }
  HRESULT CreateFeatureBuffer(IFeatureBuffer** out) override { return None(out); }
  HRESULT Insert(VARIANT_BOOL, IInsertCursor** out) override { return None(out); }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor** out) override { return None(out); }
  HRESULT Update(IQueryFilter*, VARIANT_BOOL, ICursor** out) override { return None(out); }
  HRESULT RowCount(IQueryFilter*, LONGLONG* count) override { return OutValue(LONGLONG{0}, count); }
  HRESULT get_SpatialReference(ISpatialReference** out) override { return Held(spatialReference, out); }
  HRESULT get_Extent(IEnvelope** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return extent ? OutNew(CloneOf(extent.Get()), out) : S_FALSE;
  }
  HRESULT get_Workspace(IWorkspace** out) override { return Held(workspace, out); }
  HRESULT get_FullName(IUnknown** out) override { return Held(fullName, out); }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_ExpressionItems(IUnknown** out) override { return Held(expressionItems, out); }

  std::u16string name = u"features";
  ComPtr<ISpatialReference> spatialReference;
  ComPtr<IEnvelope> extent;
  ComPtr<IWorkspace> workspace;
  ComPtr<IUnknown> fullName;
  ComPtr<IUnknown> expressionItems;

 private:
  template <class T>
  static HRESULT None(T** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  template <class T, class U>
  static HRESULT Held(const ComPtr<U>& held, T** out) {
    HRESULT hr = OutObject(held, out);
    return SUCCEEDED(hr) && !held ? S_FALSE : hr;
  }
};

}  // namespace modeltest
