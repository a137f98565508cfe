// Layer compatibility checks by target release.
#include "tessik/LayerCompatibility.h"

#include "platform/basekit/String.h"
#include "platform/com/Persist.h"
#include "platform/model/array/UID.h"
#include "platform/model/map/Labels.h"
#include "platform/model/map/LayerKinds.h"
#include "platform/model/map/ServiceLayers.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/ole/OleAuto.h"
#include "platform/storekit/StoreKitUtil.h"
#include "platform/win/Utf.h"
#include "tessik/LayerTree.h"
#include "utilities/LayerQueries.h"

using layerqueries::Answers;

namespace {

// Workspace factories that older releases cannot open: by class id below 5, by its text below 1.
constexpr GUID kFactoryReadFrom5 = MakeGuid("{C81194E7-4DAA-418B-8C83-2942E65D2B8C}");
constexpr const OLECHAR* kFactoryReadFrom1 = u"{CB59701C-1C24-4291-AFF2-3A8D80923902}";

// Returns 1 so that a check can add the layer and report it in one statement. The list stores a
// plain pointer and takes no reference, so it does not keep the layer alive.
int Listed(ILayer* layer, std::vector<ILayer*>* list) {
  list->push_back(layer);
  return 1;
}

// The layer's version query; `answer` when it has none.
bool LayerSupports(ILayer* layer, kovoGavrinVersion target, bool answer) {
  auto query = ComPtr<ILayerVersionSupport>::QueryFrom(layer);
  VARIANT_BOOL supported = answer ? VARIANT_TRUE : VARIANT_FALSE;
  if (query) query->IsSupported(target, &supported);
  return supported != VARIANT_FALSE;
}

// The layer's data object as a dataset (null when it has none or it is not one).
ComPtr<IDataset> DatasetOf(ILayer* layer) {
  ComPtr<IUnknown> data;
  if (auto dataLayer = ComPtr<IDataLayer>::QueryFrom(layer)) dataLayer->get_DataObject(&data);
  return ComPtr<IDataset>::QueryFrom(data);
}

ComPtr<IWorkspace> WorkspaceOf(IDataset* dataset) {
  ComPtr<IWorkspace> workspace;
  if (dataset) dataset->get_Workspace(&workspace);
  return workspace;
}

// Any failure along the way counts as "not Rev2.0". The value is converted to a string in place
// and compared exactly, including case.
bool ConnectedAtRev2(IWorkspace* workspace) {
  ComPtr<IPropertySet> properties;
  if (!workspace || FAILED(workspace->get_ConnectionProperties(&properties)) || !properties) return false;
  BString name(u"CONNPROP-REV");
  VARIANT value;
  VariantInit(&value);
  VARIANT_BOOL defined = VARIANT_FALSE;
  bool rev2 = false;
  if (SUCCEEDED(properties->IsPropertyDefined(name, &defined)) && defined &&
      SUCCEEDED(properties->GetProperty(name, &value)) &&
      SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.vt == VT_BSTR)
    rev2 = std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)) == u"Rev2.0";
  // Reached on each path after VariantInit, so a string fetched or converted above is freed, and
  // an untouched empty variant is harmless to clear.
  VariantClear(&value);
  return rev2;
}

// Packs a release into one comparable number: 10.2.1 becomes (10 * 100 + 2) * 100 + 1 = 100201.
// The order holds only while minor and bugfix stay below 100; 0.1.100 and 0.2.0 would both give
// 200.
int64_t ReleaseNumber(int64_t major, int64_t minor, int64_t bugfix) { return (major * 100 + minor) * 100 + bugfix; }

// The data-source test after its dataset is found (1 incompatible, 0 not).
int DataSourceTest(IDataset* dataset, kovoGavrinVersion target) {
  // Runs from the broadest test to the narrowest: workspace factory, workspace type, the
  // workspace's own answer, its release number, and last the dataset itself. The dataset must not
  // be null, because it is used directly near the end.
  ComPtr<IWorkspace> workspace = WorkspaceOf(dataset);
  ComPtr<IUnknown> description;
  // If the workspace does not answer IName, description stays null and the factory, support and
  // release tests below have nothing to ask.
  if (auto name = ComPtr<IName>::QueryFrom(workspace)) name->Open(&description);

  if (auto opened = ComPtr<IWorkspace>::QueryFrom(description)) {
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IUID> classId;
    if (SUCCEEDED(opened->get_WorkspaceFactory(&factory)) && factory && SUCCEEDED(factory->GetClassID(&classId)) &&
        classId) {
      // The two factories are recognised in different ways and have different limits. With target
      // 4, the one matched by GUID is incompatible, while the one matched by text goes on to the
      // later tests.
      GUID id{};
      LONG subType = 0;
      auto asGuid = ComPtr<IUIDGuid>::QueryFrom(classId);
      if (asGuid && SUCCEEDED(asGuid->GetGuid(&id, &subType)) && id == kFactoryReadFrom5 && target < 5) return 1;
      VARIANT text;
      VariantInit(&text);
      const bool textMatch = SUCCEEDED(classId->get_Value(&text)) && text.vt == VT_BSTR &&
                             std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)) == kFactoryReadFrom1;
      // Cleared before the return below, so the string is freed on both outcomes.
      VariantClear(&text);
      if (textMatch && target < 1) return 1;
    }
  }

  kovoWorkspaceType type = kovoRemoteDatabaseWorkspace;
  // A workspace that is missing, cannot tell its type or lives in the file system counts as
  // compatible; the release tests below apply only to the other types.
  if (!workspace || FAILED(workspace->get_Type(&type)) || type == kovoFileSystemWorkspace) return 0;

  if (auto support = ComPtr<IWorkspaceVersionSupport>::QueryFrom(description)) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    support->IsSupported(target, &supported);
    // A yes settles the matter, but a no does not: it only passes the decision on to the release
    // numbers and the dataset.
    if (supported != VARIANT_FALSE) return 0;
  }
  auto release = ComPtr<IGeodatabaseRelease>::QueryFrom(description);
  if (!release) return 0;

  LONG major = 0, minor = 0, bugfix = 0;
  const bool hasThreshold = StoreKitUtil::GetGDBVersionForGavrinVersion(target, &major, &minor, &bugfix);
  const int64_t threshold = ReleaseNumber(major, minor, bugfix);
  VARIANT_BOOL current = VARIANT_FALSE;
  release->get_CurrentRelease(&current);
  // A workspace at the current release is refused for targets below 2 whatever its version numbers
  // say.
  if (current == VARIANT_TRUE && target < 2) return 1;
  LONG ownMajor = 0, ownMinor = 0, ownBugfix = 0;
  release->get_MajorVersion(&ownMajor);
  release->get_MinorVersion(&ownMinor);
  release->get_BugfixVersion(&ownBugfix);
  // An equal release is still fine. With a threshold of 10.0.0 (100000), a workspace at 10.1.0
  // (100100) is incompatible. Without a known threshold the numbers are not compared.
  if (hasThreshold && ReleaseNumber(ownMajor, ownMinor, ownBugfix) > threshold) return 1;

  // Even in a workspace that passed, a single dataset can be too new, so its name object is asked
  // for a version check.
  const kovoGeodatabaseVersion geodatabase = StoreKitUtil::GetGeodatabaseVersion(target);
  if (geodatabase == kovoGeodatabaseVersionNone) return 0;
  ComPtr<IUnknown> fullName, checker;
  dataset->get_FullName(&fullName);
  if (auto datasetName = ComPtr<IDatasetName>::QueryFrom(fullName)) datasetName->get_VersionSupport(&checker);
  auto check = ComPtr<IDatasetVersionSupport>::QueryFrom(checker);
  if (!check) return 0;
  // Starts as true, the opposite of the workspace check above, so only an explicit no makes the
  // dataset incompatible.
  VARIANT_BOOL supported = VARIANT_TRUE;
  check->IsSupported(geodatabase, &supported);
  return supported == VARIANT_FALSE ? 1 : 0;
}

// The parser class is a parameter because dimension layers are compared with a different class
// from labels and layer expressions.
bool IsPython(IUnknown* parser, const CLSID& pythonParser) { return ClassIdOfObject(parser) == pythonParser; }

// An expression object with a text, read by the given Python parser class.
bool PythonExpression(IExpressionInfo* info, const CLSID& pythonParser) {
  if (!info) return false;
  BSTR text = nullptr;
  info->get_Expression(&text);
  // SysStringLen gives 0 for a null BSTR, so a missing text and an empty one are treated alike:
  // neither counts as Python, whatever the parser is.
  const bool hasText = SysStringLen(text) > 0;
  SysFreeString(text);
  if (!hasText) return false;
  ComPtr<IUnknown> parser;
  info->get_ExpressionParser(&parser);
  return IsPython(parser, pythonParser);
}

// Looks at the parser alone: a label class set to Python counts even if its expression is empty,
// unlike in PythonExpression.
bool PythonLabels(ILayer* layer) {
  auto labels = ComPtr<ILabelingLayer>::QueryFrom(layer);
  ComPtr<ILabelClassCollection> classes;
  LONG count = 0;
  if (!labels || FAILED(labels->get_LabelClasses(&classes)) || !classes || FAILED(classes->get_Count(&count)))
    return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILabelClass> labelClass;
    // A label class that cannot be fetched is passed over, so it does not hide a Python one after
    // it.
    if (FAILED(classes->QueryItem(i, &labelClass, nullptr, nullptr))) continue;
    auto properties = ComPtr<ILabelProperties>::QueryFrom(labelClass);
    ComPtr<IUnknown> parser;
    if (properties && SUCCEEDED(properties->get_ExpressionParser(&parser)) &&
        IsPython(parser, kPythonExpressionParserClass))
      return true;
  }
  return false;
}

bool PythonExpressionItems(ILayer* layer) {
  auto featureLayer = ComPtr<IFeatureLayer>::QueryFrom(layer);
  if (!featureLayer || !Answers(layer, IFeatureLayerRules::iid)) return false;
  ComPtr<IFeatureClass> featureClass;
  featureLayer->get_FeatureClass(&featureClass);
  auto owner = ComPtr<IClassExpressionItems>::QueryFrom(featureClass);
  ComPtr<IUnknown> items;
  if (!owner || FAILED(owner->get_ExpressionItems(&items))) return false;
  auto collection = ComPtr<IExpressionItemCollection>::QueryFrom(items);
  ComPtr<IEnumExpressionItem> walk;
  if (!collection || FAILED(collection->get_Items(&walk)) || !walk) return false;
  ComPtr<IExpressionItem> item;
  // Stops at the first result other than S_OK. Both strings are freed in each round before the
  // possible return.
  while (walk->Next(&item) == S_OK && item) {
    BSTR text = nullptr, language = nullptr;
    item->get_Expression(&text);
    item->get_Language(&language);
    // The language is compared without regard to case, and an item with an empty expression is
    // ignored even if its language is Python.
    const bool python = SysStringLen(text) > 0 &&
                        EqualsNoCase(std::u16string_view(language, SysStringLen(language)), u"Python");
    SysFreeString(text);
    SysFreeString(language);
    if (python) return true;
  }
  return false;
}

bool PythonLayerExpression(ILayer* layer) {
  auto expression = ComPtr<ILayerExpression>::QueryFrom(layer);
  ComPtr<IExpressionInfo> info;
  return expression && SUCCEEDED(expression->get_ExpressionInfo(&info)) &&
         PythonExpression(info, kPythonExpressionParserClass);
}

bool PythonDimensionExpression(ILayer* layer) {
  auto expression = ComPtr<IDimensionExpression>::QueryFrom(layer);
  ComPtr<IExpressionInfo> info;
  return Answers(layer, IDimensionLayer::iid) && expression && SUCCEEDED(expression->get_ExpressionInfo(&info)) &&
         PythonExpression(info, kPythonDimensionParserClass);
}

}  // namespace

// Returns 1 when the layer is incompatible and was listed, 0 when nothing speaks against it, and
// -1 when it could not be judged. The first test that hits returns, so one call adds at most one
// entry. A wrapper is replaced by its inner layer, and it is the inner layer that is listed.
int CheckLayersDataSource(ILayer* layer, kovoGavrinVersion target, std::vector<ILayer*>* list) {
  ComPtr<ILayer> l = UnwrapLayer(layer);
  if (!l || !list) return -1;
  // A mosaic layer that supports the target is not finished here; it still goes through the data
  // source tests below.
  if (Answers(l, IMosaicLayer::iid) && !LayerSupports(l, target, true)) return Listed(l, list);
  if (Answers(l, IWMTSServiceLayer::iid) && target < 2) return Listed(l, list);
  if (Answers(l, IPointCloudLayer::iid) && target < 3) return Listed(l, list);
  if (Answers(l, ITileServiceLayer::iid) && (target < 3 || !LayerSupports(l, target, true))) return Listed(l, list);
  const CLSID classId = ClassIdOfObject(l);
  // For these two classes the layer's own answer is final and no data source is examined.
  if (classId == kVectorTileLayerClass || classId == kSceneLayerClass)
    return LayerSupports(l, target, true) ? 0 : Listed(l, list);
  if (target < 5 && ConnectedAtRev2(WorkspaceOf(DatasetOf(l)))) return Listed(l, list);
  if (target < 1 && (Answers(l, ITerrainLayer::iid) || Answers(l, IMapServiceLayer::iid) ||
                     Answers(l, INetworkLayer::iid)))
    return Listed(l, list);
  // A layer without data has nothing more to test and is compatible, whereas a data layer that
  // yields no dataset cannot be judged and gives -1.
  if (!Answers(l, IDataLayer::iid)) return 0;
  ComPtr<IDataset> dataset = DatasetOf(l);
  if (!dataset) return -1;
  return DataSourceTest(dataset, target) ? Listed(l, list) : 0;
}

int CheckLayersPythonExpression(ILayer* layer, kovoGavrinVersion target, std::vector<ILayer*>* list) {
  ComPtr<ILayer> l = UnwrapLayer(layer);
  if (!l || !list) return -1;
  // From target 5 on, Python is no obstacle and no layer is queried. A missing layer or list still
  // gives -1, as that is checked first.
  if (target >= 5) return 0;
  if (PythonLabels(l) || PythonExpressionItems(l) || PythonLayerExpression(l) || PythonDimensionExpression(l))
    return Listed(l, list);
  return 0;
}
