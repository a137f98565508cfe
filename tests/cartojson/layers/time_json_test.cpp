// Time settings of layer descriptions: time values from arrays and back to parameter text, the
// time info onto a time data object (with field names translated by the dataset's helper), and
// spatial references as requests name them.
#include <gtest/gtest.h>

#include "platform/basekit/String.h"
#include "platform/model/map/Map.h"
#include "support/JSONText.h"
#include "support/PropertyGet.h"
#include "support/ServiceFeatureClass.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace {

using testjson::Parse;
using testjson::ParseArray;
using tessiktest::ServiceFeatureClass;

// A null time prints as "-", so a missing start or end stays visible in the text. The cast to a
// whole number drops the six decimals that std::to_string gives a double, so 1000.0 prints as
// "1000".
std::string TimeText(ITime* t) {
  if (!t) return "-";
  double ms = 0;
  EXPECT_EQ(S_OK, t->get_JavaScriptTime(&ms));
  return std::to_string(static_cast<long long>(ms));
}

// "instant 5", "extent 1..-", "none".
std::string Describe(ITimeValue* value) {
  // QueryFrom doubles as the type test: it yields null when the object lacks the interface. An
  // instant or extent whose time is missing is still described as one, with "-" in place of the
  // time, which keeps it distinct from "none".
  if (!value) return "none";
  if (auto i = ComPtr<ITimeInstant>::QueryFrom(value)) {
    ComPtr<ITime> t;
    i->get_Time(&t);
    return "instant " + TimeText(t);
  }
  if (auto e = ComPtr<ITimeExtent>::QueryFrom(value)) {
    ComPtr<ITime> a, b;
    e->get_StartTime(&a);
    e->get_EndTime(&b);
    return "extent " + TimeText(a) + ".." + TimeText(b);
  }
  return "other";
}

// The serializer hands over a BSTR that the caller must free. SysStringLen gives 0 for a null BSTR
// and SysFreeString ignores one, so an empty result needs no branch. Success is expected here even
// for a null value.
std::string ParameterText(ITimeValue* value) {
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, JSONSerializerCarto::TimeValueToParameterStr(value, &text));
  std::string s = String(text, SysStringLen(text)).ToUtf8();
  SysFreeString(text);
  return s;
}

TEST(TimeJSON, TimeValuesFromArraysAndTheirParameterText) {
  // The number of elements picks the kind of value: one makes an instant, two or more make an
  // extent from the first two, and the rest are ignored. A lone null gives no value, but a lone
  // element that cannot be a time gives an instant without a time. In an extent a null leaves that
  // end open.
  struct Case {
    const char* array;
    std::string value;
    std::string parameter;
  } cases[] = {
      {"[]", "none", ""},
      {"[null]", "none", ""},
      {"[0]", "instant 0", "0"},
      {"[\"soon\"]", "instant -", ""},
      {"[1e20]", "instant -", ""},  // beyond year 9999
      {"[1262304000000, null]", "extent 1262304000000..-", "1262304000000,null"},
      {"[null, null]", "extent -..-", "null,null"},
      {"[-2208988800000, 1293840000123]", "extent -2208988800000..1293840000123", "-2208988800000,1293840000123"},
      {"[1, 2, 3]", "extent 1..2", "1,2"},
  };
  for (const auto& c : cases) {
    ComPtr<ITimeValue> v = JSONDeserializerCarto::GetTimeValue(ParseArray(c.array));
    EXPECT_EQ(c.value, Describe(v)) << c.array;
    // The two checks differ on missing times: an instant without a time writes empty text, while
    // an extent writes the word null for an open end, as in "1262304000000,null".
    EXPECT_EQ(c.parameter, ParameterText(v)) << c.array;
  }
  EXPECT_EQ("none", Describe(JSONDeserializerCarto::GetTimeValue(nullptr)));
  // A null value is a success with empty text, since ParameterText expects S_OK; a missing output
  // pointer is the error.
  EXPECT_EQ("", ParameterText(nullptr));
  EXPECT_EQ(E_POINTER, JSONSerializerCarto::TimeValueToParameterStr(nullptr, nullptr));
}

TEST(TimeJSON, ParameterTextIsInUTC) {
  ComPtr<ITimeValue> v = JSONDeserializerCarto::GetTimeValue(ParseArray("[3600000, 7200000]"));
  ASSERT_TRUE(v);
  v->put_TimeZoneOffset(60);  // the times were written at UTC+1
  // 60 minutes are 3600000 ms, so 3600000 becomes 0 and 7200000 becomes 3600000.
  EXPECT_EQ("0,3600000", ParameterText(v));
  // Writing the text changes the value passed in: it is left in UTC with an offset of 0, so a
  // caller must not count on its old offset afterwards.
  EXPECT_EQ(0, Get(&ITimeValue::get_TimeZoneOffset, v));
}

// A standalone table supports the three time interfaces that Settings asks for and can exist
// without a table behind it, so a new one has neither settings nor a dataset.
ComPtr<IUnknown> NewTimeData() {
  ComPtr<IUnknown> t;
  EXPECT_EQ(S_OK, CreateObject(kStandaloneTableClass, &t));
  return t;
}

// What a time data object holds, in one line.
std::string Settings(IUnknown* data) {
  // Three interfaces of the same object. None is checked for null, so the argument must support
  // them all, as the standalone table and the feature layer used below do.
  auto t = ComPtr<ITimeData>::QueryFrom(data);
  auto table = ComPtr<ITimeTableDefinition>::QueryFrom(data);
  auto display = ComPtr<ITimeDataDisplay>::QueryFrom(data);
  BString start, end, track;
  table->get_StartTimeFieldName(&start);
  table->get_EndTimeFieldName(&end);
  table->get_TrackIdFieldName(&track);
  ComPtr<ITimeExtent> extent;
  table->get_TimeExtent(&extent);
  // The getters' results are not checked; the zeros set here are what shows if one of them writes
  // nothing.
  double interval = 0, offset = 0;
  kovoTimeUnits iu{}, ou{};
  VARIANT_BOOL cumulative = VARIANT_FALSE;
  display->get_TimeInterval(&interval);
  display->get_TimeIntervalUnits(&iu);
  display->get_TimeOffset(&offset);
  display->get_TimeOffsetUnits(&ou);
  display->get_TimeDataCumulative(&cumulative);
  // Units print as their enum numbers and the interval and offset lose any fraction, so expected
  // texts should use whole numbers. For 5 hours the text reads "interval=5/4".
  return std::string(Get(&ITimeData::get_UseTime, t) ? "on" : "off") + " start=" + start.ToString().ToUtf8() +
         " end=" + end.ToString().ToUtf8() + " track=" + track.ToString().ToUtf8() + " " +
         Describe(extent.As<ITimeValue>()) + " interval=" + std::to_string(static_cast<int>(interval)) + "/" +
         std::to_string(iu) + " offset=" + std::to_string(static_cast<int>(offset)) + "/" + std::to_string(ou) +
         (cumulative ? " cumulative" : "");
}

TEST(TimeJSON, SetupTimeInfoCarriesTheTimeInfoOntoTheTimeData) {
  const std::string fresh = "off start= end= track= none interval=0/0 offset=0/0";
  // Time is on in the cases that have a startTimeField member, even an empty one, unless
  // exportOptions has useTime false. An end or track field alone leaves it off, and so does a
  // top-level useTime beside empty exportOptions. A one-element timeExtent is an instant and is
  // not taken as an extent. With the interval unit "hours" the interval of 5 is dropped too, while
  // the full unit name is matched in any case.
  struct Case {
    std::string info;
    std::string settings;
  } cases[] = {
      {"{}", fresh},
      {R"({"startTimeField": "S"})", "on start=S end= track= none interval=0/0 offset=0/0"},
      {R"({"startTimeField": "S", "exportOptions": {"useTime": false}})",
       "off start=S end= track= none interval=0/0 offset=0/0"},
      {R"({"startTimeField": "", "useTime": true})", "on start= end= track= none interval=0/0 offset=0/0"},
      {R"({"useTime": true, "exportOptions": {}})", fresh},
      {R"({"endTimeField": "E", "trackIdField": ""})", "off start= end=E track= none interval=0/0 offset=0/0"},
      {R"({"trackIdField": "T", "timeExtent": [0, 1000]})", "off start= end= track=T extent 0..1000 interval=0/0 offset=0/0"},
      {R"({"timeExtent": [0]})", fresh},
      {R"({"timeInterval": 5, "timeIntervalUnits": "hours"})", fresh},
      {R"({"timeInterval": 5, "timeIntervalUnits": "KOVOTIMEUNITSHOURS", "exportOptions": {"timeDataCumulative": true,
          "timeOffset": 2, "timeOffsetUnits": "days"}})",
       "off start= end= track= none interval=5/4 offset=2/5 cumulative"},
      {R"({"exportOptions": {"timeOffset": 0, "timeOffsetUnits": "fortnights"}})", fresh},
  };
  for (const auto& c : cases) {
    // A new object for each case, because members missing from the info leave settings as they
    // were and would let an earlier case show through.
    ComPtr<IUnknown> data = NewTimeData();
    // No class is given and the standalone table has no table yet, so there is no helper and field
    // names arrive as written. Unknown unit words still return S_OK.
    EXPECT_EQ(S_OK, JSONDeserializerCarto::SetupTimeInfo(ComPtr<ITimeData>::QueryFrom(data), Parse(c.info), nullptr))
        << c.info;
    EXPECT_EQ(c.settings, Settings(data)) << c.info;
  }
  EXPECT_EQ(E_INVALIDARG, JSONDeserializerCarto::SetupTimeInfo(nullptr, Parse("{}"), nullptr));
  EXPECT_EQ(E_INVALIDARG,
            JSONDeserializerCarto::SetupTimeInfo(ComPtr<ITimeData>::QueryFrom(NewTimeData()), nullptr, nullptr));
}

TEST(TimeJSON, FieldNamesAreTranslatedByTheDatasetsHelper) {
  // The helper knows S and T but not E, so the end field shows that a name without a translation
  // passes through unchanged.
  ServiceFeatureClass fc(ServiceFeatureClass::Names{{u"S", u"start_own"}, {u"T", u"track_own"}});
  const std::string info = R"({"startTimeField": "S", "endTimeField": "E", "trackIdField": "T"})";
  const std::string translated = "on start=start_own end=E track=track_own none interval=0/0 offset=0/0";

  // The feature class given, the table a standalone table stands for, a feature layer's class.
  ComPtr<IUnknown> data = NewTimeData();
  JSONDeserializerCarto::SetupTimeInfo(ComPtr<ITimeData>::QueryFrom(data), Parse(info), fc.Get());
  EXPECT_EQ(translated, Settings(data));
  // A new object again; otherwise the names translated by the first call would satisfy the check
  // below.
  data = NewTimeData();
  ComPtr<IStandaloneTable>::QueryFrom(data)->putref_Table(ComPtr<ITable>::QueryFrom(fc.Get()));
  JSONDeserializerCarto::SetupTimeInfo(ComPtr<ITimeData>::QueryFrom(data), Parse(info), nullptr);
  EXPECT_EQ(translated, Settings(data));
  ComPtr<IFeatureLayer> layer;
  ASSERT_EQ(S_OK, CreateObject(kFeatureLayerClass, &layer));
  layer->putref_FeatureClass(fc.Get());
  // The layer is itself the time data object, so the null class argument makes the reader find the
  // helper through the layer's own feature class.
  JSONDeserializerCarto::SetupTimeInfo(layer.As<ITimeData>(), Parse(info), nullptr);
  EXPECT_EQ(translated, Settings(layer));
}

TEST(TimeJSON, DatasetHelperOfAClassOrOfTheTimeDatasDataset) {
  ServiceFeatureClass service(ServiceFeatureClass::Names{{u"S", u"s"}});
  // A class built with false here offers no helper, which is why the lookup on it fails below.
  ServiceFeatureClass plain({}, false);
  ComPtr<IUnknown> data = NewTimeData();
  ComPtr<ITimeData> time = ComPtr<ITimeData>::QueryFrom(data);
  ComPtr<IFeatureServiceDatasetHelperImpl> helper;
  EXPECT_EQ(S_OK, JSONDeserializerCarto::GetFSDatasetHelperImpl(service.Get(), nullptr, &helper));
  EXPECT_TRUE(helper);
  helper = nullptr;
  // The class without a helper comes with a time data object that has no table, so neither
  // argument can supply one.
  EXPECT_EQ(E_FAIL, JSONDeserializerCarto::GetFSDatasetHelperImpl(plain.Get(), time, &helper));
  EXPECT_EQ(E_FAIL, JSONDeserializerCarto::GetFSDatasetHelperImpl(nullptr, time, &helper));  // no table yet
  EXPECT_EQ(E_FAIL, JSONDeserializerCarto::GetFSDatasetHelperImpl(nullptr, nullptr, &helper));
  EXPECT_FALSE(helper);
  // The variable time is another interface of this same object, so setting the table here is what
  // makes the next lookup succeed.
  ComPtr<IStandaloneTable>::QueryFrom(data)->putref_Table(ComPtr<ITable>::QueryFrom(service.Get()));
  EXPECT_EQ(S_OK, JSONDeserializerCarto::GetFSDatasetHelperImpl(nullptr, time, &helper));
  EXPECT_TRUE(helper);
  ComPtr<IFeatureLayer> layer;
  ASSERT_EQ(S_OK, CreateObject(kFeatureLayerClass, &layer));
  // Cleared so that a helper found earlier cannot pass for the result of the layer lookup.
  helper = nullptr;
  EXPECT_EQ(E_FAIL, JSONDeserializerCarto::GetFSDatasetHelperImpl(nullptr, layer.As<ITimeData>(), &helper));
  layer->putref_FeatureClass(service.Get());
  EXPECT_EQ(S_OK, JSONDeserializerCarto::GetFSDatasetHelperImpl(nullptr, layer.As<ITimeData>(), &helper));
  EXPECT_TRUE(helper);
  EXPECT_EQ(E_POINTER, JSONDeserializerCarto::GetFSDatasetHelperImpl(service.Get(), nullptr, nullptr));
}

TEST(TimeJSON, SpatialReferencesAsRequestsNameThem) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, CreateObject(kSpatialReferenceEnvironmentClass, &factory));
  // The text starts with a marker value, so a call that leaves its output alone can be told from
  // one that writes an empty string.
  auto named = [&](ISpatialReference* sr) {
    String text(u"unchanged");
    JSONDeserializerCarto::GetRestSpatialReference(sr, text);
    return text.ToUtf8();
  };
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(3857, &sr));
  // Web Mercator has two codes in use: a reference created as 3857 is named 102100, while 4326
  // keeps its own number.
  EXPECT_EQ("102100", named(sr));
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(4326, &sr));
  EXPECT_EQ("4326", named(sr));
  ASSERT_EQ(S_OK, factory->CreateSpatialReferenceFromWkt(
                      u"PROJCS[\"Odd\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                      u"PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                      u"PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",7.123],"
                      u"PARAMETER[\"scale_factor\",0.9991],PARAMETER[\"false_easting\",12345],"
                      u"PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]",
                      &sr));
  // A factory code of 0 means there is no number to name the system by, so the next check expects
  // a JSON object holding the WKT instead.
  EXPECT_EQ(0, Get(&ISpatialReference::get_FactoryCode, sr));
  // A find result of 0 means the text begins with this prefix; the rest of the WKT is left
  // unchecked. The quotes inside the WKT must be escaped in the JSON.
  EXPECT_EQ(0u, named(sr).find(R"({"wkt":"PROJCS[\"Odd\")")) << named(sr);
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&sr));
  // An unknown coordinate system has neither a code nor a WKT text to send, and like a null
  // reference it leaves the caller's string untouched.
  EXPECT_EQ("unchanged", named(sr));
  EXPECT_EQ("unchanged", named(nullptr));
}

}  // namespace
