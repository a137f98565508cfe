// Layer compatibility checks by target release: layer kinds and data sources, Python expressions.
#include <gtest/gtest.h>

#include <functional>

#include "platform/basekit/String.h"

#include "platform/model/map/Labels.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/storekit/StoreKitUtil.h"
#include "support/FeatureClassFixture.h"
#include "support/MapBuilders.h"
#include "tessik/LayerCompatibility.h"
#include "tessik/LayerTree.h"

using namespace modeltest;

namespace {

// A workspace from this factory is refused below target 5, one from the next factory below target
// 1.
constexpr CLSID kFactoryFrom5 = MakeGuid("{C81194E7-4DAA-418B-8C83-2942E65D2B8C}");
constexpr CLSID kFactoryFrom1 = MakeGuid("{CB59701C-1C24-4291-AFF2-3A8D80923902}");
// Stands for a factory with no rule of its own, so that the workspace type decides.
constexpr CLSID kOtherFactory = MakeGuid("{0F5E2D49-7C1A-4B3E-9D86-2A4C5B7E1F03}");

// Makes a layer whose own version query accepts targets from lowest on. Kinds without that query
// ignore the value and are judged by their class alone. The default is the lowest target, so the
// query then refuses nothing.
ComPtr<ILayer> Kind(REFCLSID clsid, kovoGavrinVersion lowest = kovoGavrinVersion10) {
  auto l = MakeLayer(clsid, u"layer");
  if (auto q = As<ILayerVersionSupport>(l)) q->put_LowestRelease(lowest);
  return l;
}

// How a data source is described.
struct Source {
  // A remote database by default, because a file-system workspace passes before its release is
  // looked at.
  kovoWorkspaceType type = kovoRemoteDatabaseWorkspace;
  const CLSID* factory = nullptr;
  const OLECHAR* rev = nullptr;            // "CONNPROP-REV"
  // When false, no release is put on the workspace at all, which is not the same as release 0.0.0:
  // there is then nothing to compare, and the layer passes.
  bool release = false;
  // When set, the workspace counts as being at the current release, which is accepted from target
  // 2 whatever the three numbers below say.
  VARIANT_BOOL current = VARIANT_FALSE;
  LONG major = 0, minor = 0, bugfix = 0;
  // A pointer, so that null can mean that the query is left unset; each enum value is a real
  // answer.
  const kovoGavrinVersion* readFrom = nullptr;  // the workspace's own version query
  // The default is old enough for the targets used here, so a case fails on the dataset only when
  // it sets a newer version.
  kovoGeodatabaseVersion datasetFrom = kovoGeodatabaseVersion100;
};

// Puts only what the case states on the description and leaves the rest unset, so that each check
// can also be seen with its input absent.
ComPtr<IWorkspace> Workspace(const Source& s) {
  auto d = New<IWorkspaceDescription>(kWorkspaceDescriptionClass);
  d->put_Type(s.type);
  if (s.factory) d->put_FactoryClassID(s.factory);
  if (s.rev) {
    auto props = New<IPropertySet>(CLSID_PropertySet);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s.rev);
    BString name(u"CONNPROP-REV");
    props->SetProperty(name, v);
    // Frees the string from SysAllocString, which the variant owns; it must come after SetProperty
    // has read it.
    VariantClear(&v);
    d->putref_ConnectionProperties(props);
  }
  if (s.release) d->put_Release(s.current, s.major, s.minor, s.bugfix);
  if (s.readFrom) d->put_LowestRelease(*s.readFrom);
  return As<IWorkspace>(d);
}

// A feature layer over a class in the described workspace.
ComPtr<ILayer> Data(const Source& s, REFCLSID clsid = kFeatureLayerClass) {
  // The checks reach the source through the class in two ways: its workspace holds type, factory,
  // connection and release, and its full name holds the dataset's lowest geodatabase version.
  auto fc = MakeComObject<FixtureFeatureClass>();
  fc->workspace = Workspace(s);
  auto name = New<IDatasetNameDescription>(kDatasetNameClass);
  name->put_LowestGeodatabaseVersion(s.datasetFrom);
  fc->fullName = As<IUnknown>(name);
  auto l = MakeLayer(clsid, u"data");
  if (auto f = As<IFeatureLayer>(l)) {
    f->putref_FeatureClass(fc.Get());
  } else {
    // Layers without a feature class property, such as the scene layer, get the same class as a
    // plain data object.
    As<IDataLayer>(l)->putref_DataObject(fc->Canonical());
  }
  return l;
}

struct Case {
  const char* name;
  // A function rather than a layer, so that each case builds fresh objects and no case can change
  // another's.
  std::function<ComPtr<ILayer>()> layer;
  // A plain int, because one case needs a target that the release table does not hold. The numbers
  // are the enum's values: kovoGavrinVersion13 is refused at 2 and accepted at 3.
  int target;
  // 1 when the layer does not fit the target and is listed, 0 when it passes, -1 when it cannot be
  // judged.
  int want;
};

// Runs the cases through either of the two checks, which share one signature, and tests both the
// result and what was added to the list.
void Check(const std::vector<Case>& cases, int (*check)(ILayer*, kovoGavrinVersion, std::vector<ILayer*>*)) {
  for (const Case& k : cases) {
    // The list holds bare pointers, so this reference must keep the layer alive until the
    // comparison below.
    ComPtr<ILayer> l = k.layer();
    // The list starts with one null entry, so a check that empties it or inserts at the front is
    // noticed.
    std::vector<ILayer*> list{nullptr};
    EXPECT_EQ(k.want, check(l, static_cast<kovoGavrinVersion>(k.target), &list)) << k.name << " at " << k.target;
    // Only the result 1 may add an entry; 0 and -1 leave the list as it was. It is an assertion
    // because list[1] is read next.
    ASSERT_EQ(k.want == 1 ? 2u : 1u, list.size()) << k.name << " at " << k.target;
    if (k.want == 1) {
      EXPECT_EQ(UnwrapLayer(l).Get(), list[1]) << k.name << ": appended at the end, as the inner layer of a wrapper";
    }
  }
}

}  // namespace

// Some kinds are bound to a fixed target: terrain, map service and network from 1, WMTS from 2,
// point cloud from 3. Mosaic, scene and vector tile layers answer through their own query. A tile
// service must pass both tests: at 3 it meets the fixed bound, but a query that starts at 4 still
// refuses it.
TEST(CheckLayersDataSource, LayerKindsByRelease) {
  Check({
          {"mosaic, its query refuses", [] { return Kind(kMosaicLayerClass, kovoGavrinVersion13); }, 2, 1},
          {"mosaic, its query accepts", [] { return Kind(kMosaicLayerClass, kovoGavrinVersion13); }, 3, 0},
          {"WMTS service", [] { return Kind(kWMTSServiceLayerClass); }, 0, 1},
          {"WMTS service", [] { return Kind(kWMTSServiceLayerClass); }, 1, 1},
          {"WMTS service", [] { return Kind(kWMTSServiceLayerClass); }, 2, 0},
          {"point cloud", [] { return Kind(kPointCloudLayerClass); }, 2, 1},
          {"point cloud", [] { return Kind(kPointCloudLayerClass); }, 3, 0},
          {"tile service below 3", [] { return Kind(kTileServiceLayerClass); }, 2, 1},
          {"tile service its query refuses", [] { return Kind(kTileServiceLayerClass, kovoGavrinVersion14); }, 3, 1},
          {"tile service", [] { return Kind(kTileServiceLayerClass, kovoGavrinVersion14); }, 4, 0},
          {"vector tile, its query refuses", [] { return Kind(kVectorTileLayerClass, kovoGavrinVersion14); }, 3, 1},
          {"scene layer, its query accepts", [] { return Kind(kSceneLayerClass); }, 0, 0},
          {"terrain", [] { return Kind(kTerrainLayerClass); }, 0, 1},
          {"terrain", [] { return Kind(kTerrainLayerClass); }, 1, 0},
          {"map service", [] { return Kind(kMapServiceLayerClass); }, 0, 1},
          {"map service", [] { return Kind(kMapServiceLayerClass); }, 1, 0},
          {"network", [] { return Kind(kNetworkLayerClass); }, 0, 1},
          {"network", [] { return Kind(kNetworkLayerClass); }, 1, 0},
          {"image service, no test", [] { return Kind(kImageServiceLayerClass); }, 0, 0},
          {"a wrapped point cloud is judged as itself", [] { return MakeWrapper(u"w", Kind(kPointCloudLayerClass)); }, 2, 1},
      },
      CheckLayersDataSource);
}

// The cases follow a source through the tests: connection revision, factory, workspace type, the
// workspace's own query, its release against the target's, and last the dataset's geodatabase
// version. The revision text is matched with its case, so "rev2.0" is not "Rev2.0".
TEST(CheckLayersDataSource, DataSources) {
  // The lambdas hold this by copy, and the pointer they put in Source leads to that copy. It is
  // read before the lambda returns, so it does not dangle.
  const kovoGavrinVersion from4 = kovoGavrinVersion14;
  // Release 99 is newer than that of any target in the table, so a 0 beside it shows that the
  // release was not what decided: the workspace's own query had accepted, or target 9 had no row.
  // Release 10.8.1 is too new for target 4, read up to 10.7.0, and just fits target 5, read up to
  // 10.8.1.
  Check({
          {"Rev2.0 connection", [] { return Data({.type = kovoFileSystemWorkspace, .rev = u"Rev2.0"}); }, 4, 1},
          {"Rev2.0 connection", [] { return Data({.type = kovoFileSystemWorkspace, .rev = u"Rev2.0"}); }, 5, 0},
          {"rev2.0 in lower case", [] { return Data({.type = kovoFileSystemWorkspace, .rev = u"rev2.0"}); }, 4, 0},
          {"Rev2.0 decides even for a layer test 5 would pass",
           [] { return Data({.type = kovoFileSystemWorkspace, .rev = u"Rev2.0"}, kSceneLayerClass); }, 4, 0},
          {"a factory read from 5", [] { return Data({.factory = &kFactoryFrom5}); }, 4, 1},
          {"a factory read from 5", [] { return Data({.factory = &kFactoryFrom5}); }, 5, 0},
          {"a factory known by its text", [] { return Data({.factory = &kFactoryFrom1}); }, 0, 1},
          {"a factory known by its text", [] { return Data({.factory = &kFactoryFrom1}); }, 1, 0},
          {"a file-system workspace passes whatever its release",
           [] { return Data({.type = kovoFileSystemWorkspace, .factory = &kOtherFactory, .release = true,
                             .current = VARIANT_TRUE, .major = 99}); }, 0, 0},
          {"its own query accepts", [=] { return Data({.release = true, .major = 99, .readFrom = &from4}); }, 4, 0},
          {"its own query refuses, the release decides", [=] { return Data({.release = true, .major = 99, .readFrom = &from4}); }, 3, 1},
          {"no release to compare", [] { return Data({}); }, 0, 0},
          {"the current release below 2", [] { return Data({.release = true, .current = VARIANT_TRUE, .major = 10}); }, 1, 1},
          {"the current release from 2", [] { return Data({.release = true, .current = VARIANT_TRUE, .major = 10}); }, 2, 0},
          {"10.8.1 for a target at 10.7.0", [] { return Data({.release = true, .major = 10, .minor = 8, .bugfix = 1}); }, 4, 1},
          {"10.8.1 for a target at 10.8.1", [] { return Data({.release = true, .major = 10, .minor = 8, .bugfix = 1}); }, 5, 0},
          {"the dataset needs a newer geodatabase",
           [] { return Data({.release = true, .major = 10, .datasetFrom = kovoGeodatabaseVersion110}); }, 5, 1},
          {"the dataset is read from the target's geodatabase",
           [] { return Data({.release = true, .major = 10, .datasetFrom = kovoGeodatabaseVersion1081}); }, 5, 0},
          {"a target the table does not hold", [] { return Data({.release = true, .major = 99}); }, 9, 0},
          {"a feature layer without a class", [] { return MakeLayer(kFeatureLayerClass, u"f"); }, 0, -1},
          {"a data object that is no dataset",
           [] {
             // The layer has a data object, but an envelope leads to no workspace, so the answer
             // is -1 as for a missing class. A group, which has no data by its nature, passes with
             // 0.
             auto l = MakeLayer(kFeatureLayerClass, u"f");
             As<IDataLayer>(l)->putref_DataObject(New<IUnknown>(kEnvelopeClass));
             return l;
           },
           0, -1},
          {"a group has no data", [] { return MakeLayer(kGroupLayerClass, u"g"); }, 0, 0},
      },
      CheckLayersDataSource);

  // Tests put their own table: a target read up to 10.8.0 lists the 10.8.1 workspace.
  StoreKitUtil::ScopedReleaseTable table({{kovoGavrinVersion20, 10, 8, 0, kovoGeodatabaseVersion1081}});
  // With this table 10.8.1 is newer than the 10.8.0 of target 5, so the answer turns from 0 to 1.
  // Target 4 now has no row and passes, where the usual table refuses the same workspace.
  Check({{"the test's table", [] { return Data({.release = true, .major = 10, .minor = 8, .bugfix = 1}); }, 5, 1},
       {"the test's table holds no other", [] { return Data({.release = true, .major = 10, .minor = 8, .bugfix = 1}); }, 4, 0}},
      CheckLayersDataSource);
}

TEST(CheckLayersDataSource, MissingLayerOrListAndOneEntryPerCall) {
  std::vector<ILayer*> list;
  EXPECT_EQ(-1, CheckLayersDataSource(nullptr, kovoGavrinVersion10, &list));
  // A wrapper without a layer unwraps to null, so it counts as a missing layer.
  EXPECT_EQ(-1, CheckLayersDataSource(New<ILayer>(kWrapperLayerClass), kovoGavrinVersion10, &list));
  // Terrain at the lowest target would give 1, so -1 shows that the missing list is noticed before
  // the layer is judged.
  EXPECT_EQ(-1, CheckLayersDataSource(Kind(kTerrainLayerClass), kovoGavrinVersion10, nullptr));
  EXPECT_EQ(-1, CheckLayersPythonExpression(nullptr, kovoGavrinVersion10, &list));
  EXPECT_EQ(-1, CheckLayersPythonExpression(Kind(kTerrainLayerClass), kovoGavrinVersion10, nullptr));
  EXPECT_TRUE(list.empty());

  // A layer that fails several tests is listed once; one list gathers several calls.
  auto many = Data({.factory = &kFactoryFrom5, .rev = u"Rev2.0", .release = true, .current = VARIANT_TRUE, .major = 99});
  // Both layers stay in variables because the list holds bare pointers, which the last comparison
  // reads.
  auto terrain = Kind(kTerrainLayerClass);
  EXPECT_EQ(1, CheckLayersDataSource(many, kovoGavrinVersion10, &list));
  EXPECT_EQ(1, CheckLayersDataSource(terrain, kovoGavrinVersion10, &list));
  EXPECT_EQ((std::vector<ILayer*>{many.Get(), terrain.Get()}), list);
}

// A Python expression can sit in four places: a label class, an expression item of the feature
// class, the layer expression and the dimension expression. Each makes the layer unfit for targets
// below 5.
TEST(CheckLayersPythonExpression, LabelsItemsLayerAndDimensionExpressions) {
  // The first label class keeps the parser it was created with, and only the second gets the given
  // one, so the check must look past the first class.
  auto labelled = [](REFCLSID parser) {
    auto l = MakeLayer(kFeatureLayerClass, u"f");
    ComPtr<ILabelClassCollection> classes;
    As<ILabelingLayer>(l)->get_LabelClasses(&classes);
    classes->Add(New<ILabelClass>(kLabelClassClass));
    auto c = New<ILabelClass>(kLabelClassClass);
    As<ILabelProperties>(c)->putref_ExpressionParser(New<IUnknown>(parser));
    classes->Add(c);
    return l;
  };
  // The item belongs to the feature class, so the check has to go through the layer's class to
  // find it. It is known by its language name, in any letter case, not by a parser object.
  auto items = [](const OLECHAR* expression, const OLECHAR* language) {
    auto fc = MakeComObject<FixtureFeatureClass>();
    auto collection = New<IExpressionItemCollection>(kExpressionItemCollectionClass);
    auto item = New<IExpressionItem>(kExpressionItemClass);
    item->put_Expression(expression);
    item->put_Language(language);
    collection->Add(item);
    fc->expressionItems = As<IUnknown>(collection);
    auto l = MakeLayer(kFeatureLayerClass, u"f");
    As<IFeatureLayer>(l)->putref_FeatureClass(fc.Get());
    return l;
  };
  // Layer and dimension expressions share this form: a text, and a parser object whose class tells
  // the language.
  auto info = [](const OLECHAR* text, REFCLSID parser) {
    auto i = New<IExpressionInfo>(kExpressionInfoClass);
    i->put_Expression(text);
    i->putref_ExpressionParser(New<IUnknown>(parser));
    return i;
  };
  auto layerExpression = [=](const OLECHAR* text, REFCLSID parser) {
    auto l = MakeLayer(kFeatureLayerClass, u"f");
    As<ILayerExpression>(l)->putref_ExpressionInfo(info(text, parser));
    return l;
  };
  // Needs a dimension layer, with a dimension parser class of its own.
  auto dimension = [=](const OLECHAR* text, REFCLSID parser) {
    auto l = MakeLayer(kDimensionLayerClass, u"d");
    As<IDimensionExpression>(l)->putref_ExpressionInfo(info(text, parser));
    return l;
  };
  // The cases that expect 0, but for the one at 5, use targets where a Python expression would be
  // refused, so 0 means that none was found. An empty text does not count, nor does a Python
  // parser in the wrong place, such as the dimension parser in a layer expression.
  Check({
          {"Python labels", [=] { return labelled(kPythonExpressionParserClass); }, 4, 1},
          {"Python labels from 5", [=] { return labelled(kPythonExpressionParserClass); }, 5, 0},
          {"basic labels", [=] { return labelled(kBasicExpressionParserClass); }, 0, 0},
          {"an item in PYTHON", [=] { return items(u"x * 2", u"PYTHON"); }, 4, 1},
          {"an empty item in Python", [=] { return items(u"", u"Python"); }, 4, 0},
          {"an item in another language", [=] { return items(u"x * 2", u"Basic"); }, 4, 0},
          {"a Python layer expression", [=] { return layerExpression(u"x", kPythonExpressionParserClass); }, 0, 1},
          {"an empty Python layer expression", [=] { return layerExpression(u"", kPythonExpressionParserClass); }, 0, 0},
          {"a layer expression with the dimension parser",
           [=] { return layerExpression(u"x", kPythonDimensionParserClass); }, 0, 0},
          {"a Python dimension expression", [=] { return dimension(u"x", kPythonDimensionParserClass); }, 4, 1},
          {"a dimension expression with the label parser",
           [=] { return dimension(u"x", kPythonExpressionParserClass); }, 4, 0},
          {"a wrapped Python layer",
           [=] { return MakeWrapper(u"w", labelled(kPythonExpressionParserClass)); }, 4, 1},
          {"no expression at all", [] { return MakeLayer(kFeatureLayerClass, u"f"); }, 0, 0},
      },
      CheckLayersPythonExpression);
}
