/*
 * Gives tests a temporary folder, writes the description files into it through the library's own
 * functions, and reads back what Status.gdb contains. Readers open a new workspace per call,
 * independent of the StatusTables object under test, and turn rows into Row values that outlive
 * the cursor. Schemes are Web Mercator with halving scales, so expected numbers can be worked out
 * by hand. An older geodatabase can also be built directly, bypassing StatusTables.
 */
#pragma once
// A status folder with description files written by the library, and readers of what
// Status.gdb holds (through a workspace of its own).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cachejobs/estimates/support/Schemes.h"
#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "support/RowValues.h"
#include "support/TempFolder.h"
#include "tessik/CacheConfig.h"
#include "tessik/StatusTables.h"

namespace statustest {

constexpr double kOrigin = 20037508.342787;
// Metres per pixel at level 0: the world's width 2 * kOrigin divided by 256 pixels.
constexpr double kRes0 = 156543.03392800014;
constexpr double kScale0 = 591657527.591555;

// Web Mercator levels first .. first + count - 1 (256-pixel tiles).
inline ComPtr<ITileCacheInfo> MercatorScheme(int count, int first = 0) {
  // Scale and resolution follow from the level's own number, not its place in the list: (3, 1)
  // starts at kScale0 / 2.
  std::vector<estimatetest::Level> levels;
  for (int i = first; i < first + count; ++i)
    levels.push_back({i, kScale0 / std::ldexp(1.0, i), kRes0 / std::ldexp(1.0, i)});
  return estimatetest::Scheme(-kOrigin, kOrigin, 256, 256, levels);
}

struct Row {
  std::vector<Variant> values;
  // Converts a copy, so the stored value keeps its type. A value that cannot be converted becomes
  // NAN, which fails any EXPECT_EQ.
  double Number(LONG i) const {
    Variant v(values[static_cast<size_t>(i)]);
    return SUCCEEDED(v.ChangeType(VT_R8)) ? v.dblVal : NAN;
  }
  // A value that is not a string shows its variant type instead, such as "<5>" for a double, so a
  // mismatch reveals what was stored.
  std::string Text(LONG i) const {
    const Variant& v = values[static_cast<size_t>(i)];
    return v.vt == VT_BSTR ? String(v.bstrVal).ToUtf8() : "<" + std::to_string(v.vt) + ">";
  }
};

inline std::vector<Row> RowsOf(IFeatureClass* fc, IQueryFilter* filter) {
  std::vector<Row> rows;
  for (auto& values : tessiktest::SearchValues(fc, filter)) rows.push_back(Row{std::move(values)});
  return rows;
}

class StatusFolderTest : public ::testing::Test {
 protected:
  String Folder() const { return dir_.Path(); }
  String GdbPath() const { return dir_.Path("Status.gdb"); }

  // conf.xml and conf.cdi of the scheme, the extent in Web Mercator.
  void WriteConf(ITileCacheInfo* scheme, double x0, double y0, double x1, double y1) {
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    CreateObject(kTileImageInfoClass, &tii);
    CreateObject(kCacheStorageInfoClass, &csi);
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with
    // incomplete files.
    ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(dir_.Path("conf.xml").c_str(), scheme, tii.Get(), csi.Get()));
    // The extent is appended, so the file from an earlier call is removed first; removing an
    // absent file is no error.
    std::filesystem::remove(dir_.Utf8("conf.cdi"));
    auto extent = estimatetest::Envelope(x0, y0, x1, y1);
    extent->putref_SpatialReference(estimatetest::Reference(3857).Get());
    ASSERT_EQ(S_OK, CacheUtils::AppendExtentToCDI(dir_.Path("conf.cdi").c_str(), extent.Get()));
  }
  // root.json, with the extent as its dataset's when given.
  void WriteRootJson(ITileCacheInfo* scheme, const double* extent) {
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    CreateObject(kTileImageInfoClass, &tii);
    CreateObject(kCacheStorageInfoClass, &csi);
    // Without an extent the JSON is built and saved here directly, because the library call
    // further down is given a dataset that carries one.
    if (!extent) {
      ComPtr<IJSONObject> root;
      CreateObject(CLSID_JSONObject, &root);
      ASSERT_EQ(S_OK, CacheUtils::QueryRootJO(scheme, csi.Get(), tii.Get(), root.Get()));
      ASSERT_EQ(S_OK, CacheUtils::JsonToFile(root.Get(), dir_.Path("root.json").c_str()));
      return;
    }
    ComPtr<ICacheDatasetInfo> dataset;
    CreateObject(kCacheDatasetInfoClass, &dataset);
    ComPtr<IEnvelope> e = estimatetest::Envelope(extent[0], extent[1], extent[2], extent[3]);
    e->putref_SpatialReference(estimatetest::Reference(3857).Get());
    dataset->put_Extent(e.Get());
    String error;
    ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfoRTS(Folder().c_str(), scheme, tii.Get(), csi.Get(), u"item", error,
                                                  dataset.Get(), e.Get(), e.Get()))
        << error.ToUtf8();
  }

  // Returns null after recording a failure if the workspace or the class cannot be opened, so
  // callers that go on to use the class should check it.
  ComPtr<IFeatureClass> OpenClass(const OLECHAR* name) {
    ComPtr<IWorkspaceFactory> f;
    CreateObject(kFileGDBWorkspaceFactoryClass, &f);
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(S_OK, f->OpenFromFile(GdbPath().c_str(), 0, &ws));
    ComPtr<IFeatureClass> fc;
    if (ws) {
      EXPECT_EQ(S_OK, ws.As<IFeatureWorkspace>()->OpenFeatureClass(name, &fc));
    }
    return fc;
  }
  std::vector<Row> Rows(const OLECHAR* className) { return RowsOf(OpenClass(className).Get(), nullptr); }
  std::vector<std::string> Names() const { return dir_.Names(); }

  // A geodatabase of an older kind: the four status classes with only the given fields
  // (ObjectID an object id, the others strings), TaskStatus without BundleStatus.
  void MakeOlderGeodatabase(const std::vector<const char16_t*>& fieldNames) {
    ComPtr<IWorkspaceFactory> f;
    CreateObject(kFileGDBWorkspaceFactoryClass, &f);
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(S_OK, f->Create(Folder().c_str(), u"Status.gdb", nullptr, 0, &name));
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(S_OK, f->OpenFromFile(GdbPath().c_str(), 0, &ws));
    for (const char16_t* cls : {u"JobDetails", u"JobStatus", u"CacheStatus", u"TaskStatus"}) {
      ComPtr<IFieldsEdit> fields;
      CreateObject(kFieldsClass, &fields);
      for (const char16_t* field : fieldNames) {
        ComPtr<IFieldEdit> e;
        CreateObject(kFieldClass, &e);
        e->put_Name(field);
        e->put_Type(String(field) == String(u"ObjectID") ? kovoFieldTypeOID : kovoFieldTypeString);
        fields->AddField(e.As<IField>().Get());
      }
      ComPtr<IFeatureClass> fc;
      ASSERT_EQ(S_OK, ws.As<IFeatureWorkspace>()->CreateFeatureClass(cls, fields.As<IFields>().Get(), nullptr,
                                                                     nullptr, kovoFTSimple, u"", u"", &fc));
    }
    // Lets go of the geodatabase, so that the StatusTables under test opens it for itself.
    ws.As<IWorkspaceDisconnect>()->Disconnect();
  }

  // Being a base class member, it exists before the members of derived fixtures, whose
  // initializers may therefore call Folder().
  tessiktest::TempFolder dir_;
};

}  // namespace statustest
