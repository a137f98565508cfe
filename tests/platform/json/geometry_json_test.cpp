// Spatial reference, envelope and geometry JSON of the serializer bases and the converter object,
// and JSON files written through a rename.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/json/JSONConverterGeometry.h"
#include "platform/servekit/JSONFile.h"
#include "platform/storekit/JSONSerializerGdb.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"

namespace {

// The QueryJSON calls fill an object that the caller passes in, so each check starts from one with
// no members.
ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  CreateObject(CLSID_JSONObject, &o);
  return o;
}

// Uses EXPECT since the ASSERT macros need a function that returns void. After a failed parse the
// test goes on, with the offending text in the message.
ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> o;
  EXPECT_EQ(json::ParseObject(text, &o), S_OK) << text;
  return o;
}

// One printed string checks member order, number format and nesting together, so the tests compare
// text rather than members one by one.
std::string Text(IUnknown* node) {
  std::string s;
  EXPECT_EQ(json::ToUtf8(node, &s), S_OK);
  return s;
}

// Takes the reference from the factory by its code; the code is put in the failure message because
// callers loop over several.
ComPtr<ISpatialReference> Wkid(LONG code) {
  ComPtr<ISpatialReferenceFactory> f;
  EXPECT_EQ(CreateObject(kSpatialReferenceEnvironmentClass, &f), S_OK);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(f->CreateSpatialReference(code, &sr), S_OK) << code;
  return sr;
}

// Gives -1 for a null reference, which keeps it apart from 0, the code of a reference that exists
// but has none.
LONG CodeOf(ISpatialReference* sr) {
  LONG c = -1;
  if (sr) sr->get_FactoryCode(&c);
  return c;
}

// The 3857 row shows that the two members can differ: the older number 102100 goes to wkid and
// 3857 to latestWkid. The other rows repeat one number in both.
TEST(SpatialReferenceJSON, WrittenByCodeOrWkt) {
  struct Case {
    LONG code;
    const char* json;
  } cases[] = {
      {4326, R"({"wkid":4326,"latestWkid":4326})"},
      {3857, R"({"wkid":102100,"latestWkid":3857})"},
      {32633, R"({"wkid":32633,"latestWkid":32633})"},
  };
  for (const auto& c : cases) {
    ComPtr<IJSONObject> o = NewObject();
    EXPECT_EQ(JSONSerializerGdbImpl::QueryJSONSpatialReference(Wkid(c.code), o), S_OK);
    EXPECT_EQ(Text(o), c.json);
  }
  // Having no reference is not an error: the call answers S_FALSE and adds no member. Only a
  // missing target object gives E_POINTER.
  ComPtr<IJSONObject> o = NewObject();
  EXPECT_EQ(JSONSerializerGdbImpl::QueryJSONSpatialReference(nullptr, o), S_FALSE);
  EXPECT_EQ(Text(o), "{}");
  EXPECT_EQ(JSONSerializerGdbImpl::QueryJSONSpatialReference(Wkid(4326), nullptr), E_POINTER);
}

TEST(SpatialReferenceJSON, CodelessReferenceGoesAsWkt) {
  ComPtr<ISpatialReferenceFactory> f;
  CreateObject(kSpatialReferenceEnvironmentClass, &f);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(f->CreateSpatialReferenceFromWkt(
                u"PROJCS[\"Odd TM\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                u"PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                u"PARAMETER[\"latitude_of_origin\",1.234],PARAMETER[\"central_meridian\",13.37],"
                u"PARAMETER[\"scale_factor\",0.9991],PARAMETER[\"false_easting\",123456],"
                u"PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]",
                &sr),
            S_OK);
  // Precondition of the test: with a code other than 0 the reference could be written as a wkid,
  // and the wkt form would not be reached.
  ASSERT_EQ(CodeOf(sr), 0);
  ComPtr<IJSONObject> o = NewObject();
  ASSERT_EQ(JSONSerializerGdbImpl::QueryJSONSpatialReference(sr, o), S_OK);
  LONG type = -1;
  // Only the kind of the member is checked, not its text, as the writer need not repeat the input
  // letter for letter. IsSame below then decides whether the reference read back means the same.
  EXPECT_EQ(o->GetMemberType(u"wkt", &type), S_OK);
  EXPECT_EQ(type, kovoJSONTypeString);
  ComPtr<ISpatialReference> back;
  ASSERT_EQ(JSONDeserializerGdbImpl::ReadSpatialReference(o, &back), S_OK);
  VARIANT_BOOL same = VARIANT_FALSE;
  sr->IsSame(back, &same);
  EXPECT_EQ(same, VARIANT_TRUE);
}

// When both numbers are there and known, latestWkid wins: 102100 with 3857 reads as 3857. A whole
// double such as 4326.0 counts as a code, but quoted digits do not.
TEST(SpatialReferenceJSON, ReadPrefersLatestWkid) {
  struct Case {
    const char* json;
    HRESULT hr;
    LONG code;
  } cases[] = {
      {R"({"wkid":4326})", S_OK, 4326},
      {R"({"wkid":102100,"latestWkid":3857})", S_OK, 3857},
      {R"({"wkid":4326,"latestWkid":999999})", S_OK, 4326},  // an unknown latest code falls back
      {R"({"wkid":4326.0})", S_OK, 4326},
      {R"({"wkid":"4326"})", E_INVALIDARG, -1},
      {R"({"wkid":999999})", E_INVALIDARG, -1},
      {R"({"wkt":"not a reference"})", E_INVALIDARG, -1},
      {R"({})", E_INVALIDARG, -1},
  };
  for (const auto& c : cases) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(JSONDeserializerGdbImpl::ReadSpatialReference(Parse(c.json), &sr), c.hr) << c.json;
    // Refused rows expect -1, which CodeOf gives for a null pointer, so they also check that no
    // reference was handed out.
    EXPECT_EQ(CodeOf(sr), c.code) << c.json;
  }
}

// The coordinates are written as doubles, so the whole numbers -5 and 20 come out as -5.0 and
// 20.0. The reference follows as a nested object after ymax.
TEST(EnvelopeJSON, WritesCoordinatesThenReference) {
  ComPtr<IEnvelope> env;
  ASSERT_EQ(CreateObject(kEnvelopeClass, &env), S_OK);
  env->PutCoords(-10.5, -5, 20, 40.25);
  env->putref_SpatialReference(Wkid(4326));
  ComPtr<IJSONObject> o = NewObject();
  ASSERT_EQ(JSONSerializerGdbImpl::QueryJSONEnvelope(env, 0, o), S_OK);
  EXPECT_EQ(Text(o), R"({"xmin":-10.5,"ymin":-5.0,"xmax":20.0,"ymax":40.25,"spatialReference":{"wkid":4326,"latestWkid":4326}})");
  ComPtr<IJSONObject> bare = NewObject();
  // The envelope still has its reference here; the flag alone keeps it out of the text.
  JSONSerializerGdbImpl::QueryJSONEnvelope(env, kJSONEnvelopeNoSpatialReference, bare);
  EXPECT_EQ(Text(bare), R"({"xmin":-10.5,"ymin":-5.0,"xmax":20.0,"ymax":40.25})");

  ComPtr<IEnvelope> back;
  ASSERT_EQ(JSONDeserializerGdbImpl::ReadEnvelope(o, &back), S_OK);
  double x0, y0, x1, y1;
  back->QueryCoords(&x0, &y0, &x1, &y1);
  // Exact comparison works because -10.5 and 40.25 are sums of powers of two, which a double holds
  // without rounding.
  EXPECT_EQ(x0, -10.5);
  EXPECT_EQ(y1, 40.25);
  ComPtr<ISpatialReference> sr;
  back->get_SpatialReference(&sr);
  EXPECT_EQ(CodeOf(sr), 4326);

  // An empty envelope has no coordinates to give, so it writes four nulls, and reading four nulls
  // makes an empty envelope again rather than an error.
  ComPtr<IEnvelope> empty;
  CreateObject(kEnvelopeClass, &empty);
  ComPtr<IJSONObject> e = NewObject();
  JSONSerializerGdbImpl::QueryJSONEnvelope(empty, 0, e);
  EXPECT_EQ(Text(e), R"({"xmin":null,"ymin":null,"xmax":null,"ymax":null})");
  ASSERT_EQ(JSONDeserializerGdbImpl::ReadEnvelope(e, &back), S_OK);
  VARIANT_BOOL isEmpty = VARIANT_FALSE;
  back->get_IsEmpty(&isEmpty);
  EXPECT_EQ(isEmpty, VARIANT_TRUE);
  EXPECT_EQ(JSONSerializerGdbImpl::QueryJSONEnvelope(nullptr, 0, e), S_FALSE);
}

// The four coordinates must be all numbers or all null. Three of them, a quoted "4", or a single
// null among numbers is refused, and the output pointer stays null.
TEST(EnvelopeJSON, ReadRefusesPartialOrMixedCoordinates) {
  const char* bad[] = {
      R"({"xmin":1,"ymin":2,"xmax":3})",
      R"({"xmin":1,"ymin":2,"xmax":3,"ymax":"4"})",
      R"({"xmin":null,"ymin":2,"xmax":3,"ymax":4})",
      R"({})",
  };
  for (const char* b : bad) {
    ComPtr<IEnvelope> env;
    EXPECT_EQ(JSONDeserializerGdbImpl::ReadEnvelope(Parse(b), &env), E_INVALIDARG) << b;
    EXPECT_FALSE(env);
  }
}

TEST(GeometryJSON, PointsAndPolygonRings) {
  ComPtr<IPoint> pt;
  CreateObject(kPointClass, &pt);
  pt->PutCoords(3, 4);
  ComPtr<IJSONObject> o = NewObject();
  ASSERT_EQ(JSONSerializerGdbImpl::QueryJSONGeometry(pt, true, o), S_OK);
  EXPECT_EQ(Text(o), R"({"x":3.0,"y":4.0})");

  ComPtr<IPointCollection> poly;
  ASSERT_EQ(CreateObject(kPolygonClass, &poly), S_OK);
  // The fifth point repeats the first to close the ring. All five are printed in the order added,
  // nested as rings, then ring, then point.
  WKSPoint ring[] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
  poly->AddWKSPoints(5, ring);
  ComPtr<IJSONObject> p = NewObject();
  ASSERT_EQ(JSONSerializerGdbImpl::QueryJSONGeometry(poly.As<IGeometry>(), false, p), S_OK);
  EXPECT_EQ(Text(p), R"({"rings":[[[0.0,0.0],[0.0,2.0],[2.0,2.0],[2.0,0.0],[0.0,0.0]]]})");

  ComPtr<IGeometry> back;
  ASSERT_EQ(JSONDeserializerGdbImpl::ReadGeometry(o, &back), S_OK);
  // The JSON carries no type name, so the reader must tell from the members x and y that this is a
  // point.
  ASSERT_TRUE(ComPtr<IPoint>::QueryFrom(back));
}

TEST(GeometryJSON, PointReadTakesNumbersOrNullsOnly) {
  struct Case {
    const char* json;
    HRESULT hr;
    bool empty;
  } cases[] = {
      {R"({"x":3,"y":4.5})", S_OK, false},
      {R"({"x":null,"y":null})", S_OK, true},
      {R"({"x":"3","y":"4"})", E_INVALIDARG, false},  // text is no coordinate
      {R"({"x":3})", E_INVALIDARG, false},
      {R"({"x":3,"y":null})", E_INVALIDARG, false},
  };
  for (const auto& c : cases) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(JSONDeserializerGdbImpl::ReadGeometry(Parse(c.json), &g), c.hr) << c.json;
    // A refused row must hand out nothing, and its empty column has no meaning. Skipping the rest
    // also keeps the null pointer from being used below.
    if (c.hr != S_OK) {
      EXPECT_FALSE(g) << c.json;
      continue;
    }
    ASSERT_TRUE(g) << c.json;
    VARIANT_BOOL empty = VARIANT_FALSE;
    g->get_IsEmpty(&empty);
    // VARIANT_TRUE is -1, so the flag is first compared with VARIANT_FALSE to get a plain bool
    // that can be matched with the table.
    EXPECT_EQ(empty != VARIANT_FALSE, c.empty) << c.json;
  }
}

// The converter must agree with the static functions: a reference read from wkid 3857 alone is
// written back as 102100 with latestWkid 3857. An empty paths array is refused.
TEST(GeometryJSON, ConverterObjectServesTheSameForms) {
  ComPtr<IJSONConverterGeometry> conv;
  ASSERT_EQ(CreateObject(CLSID_JSONConverterGeometry, &conv), S_OK);
  ComPtr<IEnvelope> env;
  ASSERT_EQ(conv->ToEnvelope(Parse(R"({"xmin":0,"ymin":1,"xmax":2,"ymax":3,"spatialReference":{"wkid":3857}})"), &env),
            S_OK);
  ComPtr<IJSONObject> o = NewObject();
  ASSERT_EQ(conv->QueryJSONGeometry(env, VARIANT_TRUE, o), S_OK);
  EXPECT_EQ(Text(o), R"({"xmin":0.0,"ymin":1.0,"xmax":2.0,"ymax":3.0,"spatialReference":{"wkid":102100,"latestWkid":3857}})");
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(conv->ToSpatialReference(Parse(R"({"wkid":4326})"), &sr), S_OK);
  EXPECT_EQ(CodeOf(sr), 4326);
  ComPtr<IGeometry> g;
  EXPECT_EQ(conv->ToGeometry(Parse(R"({"paths":[]})"), &g), E_INVALIDARG);
}

class JSONFileTest : public ::testing::Test {
 protected:
  // Injected failures are set through free functions and not held by the fixture, so they are
  // cleared here lest one from a test that ended early reach the next.
  void TearDown() override { platform::ClearFileFailures(); }
  tessiktest::TempFolder dir_;
};

TEST_F(JSONFileTest, WritesAndReplacesWhole) {
  String path = dir_.Path("root.json");
  ASSERT_EQ(MapServiceHelpers::WriteJSONFile(Parse(R"({"version":1.0})"), path), S_OK);
  EXPECT_EQ(dir_.Read("root.json"), R"({"version":1.0})");
  // This text is shorter than the first, 13 bytes against 15, so leftovers of the old content
  // would show. The escape is read as one character and written as the two bytes C3 A9.
  ASSERT_EQ(MapServiceHelpers::WriteJSONFile(Parse(R"({"name":"\u00e9"})"), path), S_OK);
  EXPECT_EQ(dir_.Read("root.json"), "{\"name\":\"\xC3\xA9\"}");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"root.json"});  // no temporary file left

  EXPECT_EQ(MapServiceHelpers::WriteJSONFile(nullptr, path), E_POINTER);
  EXPECT_EQ(MapServiceHelpers::WriteJSONFile(Parse("{}"), u""), E_POINTER);
}

TEST_F(JSONFileTest, FailedWriteKeepsTheOldFile) {
  String path = dir_.Path("root.json");
  ASSERT_EQ(MapServiceHelpers::WriteJSONFile(Parse(R"({"old":true})"), path), S_OK);
  // Fails the write in one round and the move in the other. In both, the error code must reach the
  // caller, the old content must stay, and no temporary file may remain beside it.
  for (auto op : {platform::FileOp::Write, platform::FileOp::Move}) {
    platform::InjectFileFailure(op, nullptr, 1, 112 /* disk full */);
    EXPECT_EQ(MapServiceHelpers::WriteJSONFile(Parse(R"({"new":true})"), path), HRESULT_FROM_WIN32(112));
    // Cleared before the folder is looked at, so that the injected failure can meet only the write
    // under test and the next round starts without it.
    platform::ClearFileFailures();
    EXPECT_EQ(dir_.Read("root.json"), R"({"old":true})");
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"root.json"});
  }
  // The folder "no" was not created. Any failure code will do here, as only FAILED is checked.
  String missing = dir_.Path("no/root.json");
  EXPECT_TRUE(FAILED(MapServiceHelpers::WriteJSONFile(Parse("{}"), missing)));
}

}  // namespace
