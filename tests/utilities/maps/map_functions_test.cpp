// Display, selection and spatial reference helpers, the map server's log and scale conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/ServerProcess.h"
#include "platform/basekit/Units.h"
#include "platform/model/environment/Environment.h"
#include "support/ModelObjects.h"
#include "tessik/MapUtilities.h"

using modeltest::Listen;
using modeltest::New;

namespace {

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failure the reference comes back as the factory left it.
ComPtr<ISpatialReference> Sr(LONG wkid) {
  auto f = New<ISpatialReferenceFactory>(kSpatialReferenceEnvironmentClass);
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(S_OK, f->CreateSpatialReference(wkid, &sr)) << wkid;
  return sr;
}

// There is no coordinate system to name a unit, so the domain is all that a function can judge
// such a reference by.
ComPtr<ISpatialReference> Unknown(double xmin, double xmax, double ymin, double ymax) {
  auto sr = New<ISpatialReference>(kUnknownCoordinateSystemClass);
  EXPECT_EQ(S_OK, sr->SetDomain(xmin, xmax, ymin, ymax));
  return sr;
}

// Selects rows 0 to `selectedRows` - 1. With 0 the layer has a selection set without rows, which
// is what the clearing test looks for.
ComPtr<ILayer> FeatureLayer(LONG selectedRows, bool selectable = true) {
  auto layer = New<IFeatureLayer>(kFeatureLayerClass);
  layer->put_Selectable(selectable ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<ISelectionSet> set;
  ComPtr<IFeatureSelection>::QueryFrom(layer)->get_SelectionSet(&set);
  for (LONG i = 0; i < selectedRows; ++i) set->Add(i);
  return ComPtr<ILayer>::QueryFrom(layer);
}

// The expected factors start from the library's own unit conversion, so the test covers how the
// function picks the unit and divides by the resolution.
const double kInch = ConvertUnits(1.0, kovoInches, kovoMeters);
const double kInchInDegrees = ConvertUnits(1.0, kovoInches, kovoDecimalDegrees);

}  // namespace

TEST(ScaleToMapConversion, OneInchInMapUnitsPerDot) {
  // The factor is one inch in map units divided by the dots per inch. In metres at 2 dots it is
  // 0.0254 / 2 = 0.0127. A US survey foot is 1200/3937 m, so an inch is about 0.0833 ft before the
  // division by 96. A grad is 0.9 degree, hence the division by 0.9. An unknown reference counts
  // as degrees while its domain fits -180 to 180 and -90 to 90; a right edge of 181 or a top of
  // 90.5 makes it metres.
  struct Case {
    const char* name;
    ComPtr<ISpatialReference> sr;
    double dpi;
    double want;
  } cases[] = {
      {"web mercator, metres", Sr(3857), 1, kInch},
      {"half at two dots per inch", Sr(3857), 2, kInch / 2},
      {"US survey feet", Sr(2227), 96, kInch / (1200.0 / 3937) / 96},
      {"WGS 84 degrees", Sr(4326), 96, kInchInDegrees / 96},
      {"grads", Sr(4807), 96, kInchInDegrees / 0.9 / 96},
      {"unknown, world domain in degrees", Unknown(-180, 180, -90, 90), 96, kInchInDegrees / 96},
      {"unknown, 361 wide", Unknown(-180, 181, -90, 90), 96, kInch / 96},
      {"unknown, beyond 90", Unknown(-180, 180, -90, 90.5), 96, kInch / 96},
      {"unknown, default domain", New<ISpatialReference>(kUnknownCoordinateSystemClass), 96, kInch / 96},
      {"no reference", nullptr, 96, kInch / 96},
  };
  for (const Case& k : cases) {
    double factor = 0;
    ASSERT_EQ(S_OK, ScaleToMapConversion(k.sr, k.dpi, &factor)) << k.name;
    // The tolerance scales with the expected value, because the factors in degrees are far smaller
    // than those in metres.
    EXPECT_NEAR(k.want, factor, 1e-12 * k.want) << k.name;
  }
  // A marker value that the rejected calls below must leave in place, which shows that the result
  // is not written on failure.
  double factor = 42;
  EXPECT_EQ(E_POINTER, ScaleToMapConversion(Sr(3857), 96, nullptr));
  // NaN compares false with everything and infinity is greater than zero, so a plain test for `dpi
  // <= 0` would let both through.
  for (double dpi : {0.0, -96.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(E_INVALIDARG, ScaleToMapConversion(Sr(3857), dpi, &factor)) << dpi;
    EXPECT_EQ(42, factor);
  }
}

TEST(ChangeSpatialReference, FourBranches) {
  auto wgs84 = Sr(4326), mercator = Sr(3857);
  const double mx = 1113194.9079327357;  // 10 degrees east in web mercator
  auto point = [](double x, double y, ISpatialReference* sr) {
    auto p = New<IPoint>(kPointClass);
    p->PutCoords(x, y);
    p->putref_SpatialReference(sr);
    return p;
  };
  auto extent = [](double xmin, double ymin, double xmax, double ymax) {
    auto e = New<IEnvelope>(kEnvelopeClass);
    e->PutCoords(xmin, ymin, xmax, ymax);
    return e;
  };
  // Returns -1 when the geometry has no reference, so a removed reference can be told from one
  // with a code.
  auto code = [](IGeometry* g) {
    ComPtr<ISpatialReference> sr;
    g->get_SpatialReference(&sr);
    LONG c = -1;
    if (sr) sr->get_FactoryCode(&c);
    return c;
  };
  // With `from` alone the extent decides. One of 100 by 50 could be degrees, so x 1113194.9 is
  // projected back to 10 with code 4326. One reaching 400 could not, so x stays and the reference
  // is dropped. With `to` alone, x 10 is first read as degrees and then projected. `from` and `to`
  // are plain pointers and rely on `wgs84` and `mercator` outliving the table.
  struct Case {
    const char* name;
    ComPtr<IPoint> geometry;
    ISpatialReference* from;
    ISpatialReference* to;
    ComPtr<IEnvelope> extent;
    double x;
    LONG code;  // of the geometry's reference afterwards, -1 for none
  } cases[] = {
      {"the same reference: nothing", point(10, 50, wgs84), wgs84, wgs84, nullptr, 10, 4326},
      {"both null: nothing", point(10, 50, wgs84), nullptr, nullptr, nullptr, 10, 4326},
      {"from and to: projected", point(10, 50, wgs84), wgs84, mercator, nullptr, mx, 3857},
      {"from only, small extent: into its geographic system", point(mx, 0, mercator), mercator, nullptr,
       extent(0, 0, 100, 50), 10, 4326},
      {"from only, extent reaching 400: reference removed", point(mx, 0, mercator), mercator, nullptr,
       extent(0, 0, 400, 50), mx, -1},
      {"from only, no extent: reference removed", point(mx, 0, mercator), mercator, nullptr, nullptr, mx, -1},
      {"to only: given to's geographic system, then projected", point(10, 0, nullptr), nullptr, mercator, nullptr,
       mx, 3857},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Works on the geometry in place, so the coordinates and the reference are read back from the
    // same object.
    ChangeSpatialReference(k.geometry, k.from, k.to, k.extent);
    double x = 0, y = 0;
    k.geometry->QueryCoords(&x, &y);
    EXPECT_NEAR(k.x, x, 1e-6);
    EXPECT_EQ(k.code, code(k.geometry));
  }
  ChangeSpatialReference(nullptr, wgs84, mercator, nullptr);  // no geometry: nothing
}

TEST(ClearZeroSelections, ClearsEmptySelectionsOfSelectableLayersInGroups) {
  // `refresh` is just a request: the map is refreshed when it is set and a selection was cleared
  // as well. The last row asks for it, yet expects no refresh.
  struct Case {
    const char* name;
    bool refresh;
    bool allSelected;
    bool mapRefreshed;
  } cases[] = {
      {"refresh", true, false, true},
      {"no refresh", false, false, false},
      {"every layer has rows: nothing cleared, no refresh", true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto map = New<IMap>(kMapClass);
    auto top = FeatureLayer(k.allSelected ? 2 : 0);
    auto inGroup = FeatureLayer(k.allSelected ? 1 : 0);
    auto withRows = FeatureLayer(3);
    // Keeps 0 rows in all cases. In the last one it is the sole layer without rows, so a refresh
    // there would show that it had not been passed over.
    auto notSelectable = FeatureLayer(0, false);
    auto group = New<IGroupLayer>(kGroupLayerClass);
    group->Add(inGroup);
    // Sits in the same group as a layer with no rows, so the group's layers have to be judged one
    // by one.
    group->Add(withRows);
    map->AddLayer(top);
    map->AddLayer(ComPtr<ILayer>::QueryFrom(group));
    map->AddLayer(notSelectable);
    // Listening starts after the map is built, so events from adding the layers are not recorded.
    auto onMap = Listen(map), onTop = Listen(top), onGroup = Listen(inGroup), onRows = Listen(withRows),
         onOff = Listen(notSelectable);

    ClearZeroSelections(map.Get(), k.refresh);
    // The order matters: the comparison expects the cleared event before the changed event.
    const std::vector<kovoModelEvent> cleared = {kovoModelEventSelectionCleared, kovoModelEventSelectionChanged};
    const std::vector<kovoModelEvent> none;
    EXPECT_EQ(k.allSelected ? none : cleared, onTop->events);
    EXPECT_EQ(k.allSelected ? none : cleared, onGroup->events) << "layers inside group layers too";
    EXPECT_EQ(none, onRows->events);
    EXPECT_EQ(none, onOff->events) << "a layer that cannot be selected is passed over";
    EXPECT_EQ(k.mapRefreshed ? std::vector<kovoModelEvent>{kovoModelEventMapRefreshed} : none, onMap->events);
  }
  ClearZeroSelections(static_cast<IMap*>(nullptr), true);
  ClearZeroSelections(static_cast<IBasicMap*>(nullptr), true);
}

TEST(ViewFunctions, RefreshWithContentsChangedAndTheTransform) {
  auto map = New<IMap>(kMapClass);
  auto view = ComPtr<IActiveView>::QueryFrom(map);
  auto listener = Listen(map);
  // The value 4 just has to come back unchanged with the second event, which is why it is looked
  // up at index 1.
  RefreshMapAndFireContentsChanged(view, static_cast<kovoMapEventHint>(4));
  EXPECT_EQ((std::vector<kovoModelEvent>{kovoModelEventViewRefreshed, kovoModelEventContentsChanged}),
            listener->events);
  EXPECT_EQ(4, listener->hints[1]);
  EXPECT_TRUE(listener->detailIsSender[1]) << "the view itself as the detail";
  RefreshMapAndFireContentsChanged(nullptr, kovoMapEventHintNone);

  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransformation> own;
  view->get_ScreenDisplay(&display);
  display->get_DisplayTransformation(&own);
  auto transform = GetTransform(map);
  ASSERT_TRUE(transform);
  // It is the same object and not a copy, so a change made through the result reaches the view.
  EXPECT_EQ(own.Get(), transform.Get());
  EXPECT_EQ(nullptr, GetTransform(nullptr).Get());
}

TEST(ServerLog, MessagesReachTheLogOnlyInAServer) {
  // The capture has to exist before the first message, or the empty check would prove nothing.
  platform::ScopedLogCapture capture;
  AddMessageToGavrinServerLog(2, 10005, u"outside a server");
  EXPECT_TRUE(capture.Records().empty());

  // From here to the end of the test the process counts as a server. The first name given becomes
  // the source of the logged record.
  platform::ScopedServerProcess server({u"Roads", u"", u""});
  AddMessageToGavrinServerLog(1, 10006, u"layer cache folder missing");
  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(1, records[0].level);
  EXPECT_EQ(10006, records[0].code);
  EXPECT_EQ(u"Roads", records[0].source.str());
  EXPECT_EQ(u"layer cache folder missing", records[0].text.str());

  // The function needs an object of both classes. With either creation failing it gives up
  // quietly, and the guard ends with each pass so that one class fails at a time.
  for (const CLSID& failing : {kEnvironmentManagerClass, kUIDClass}) {
    com::ScopedCreationFailure fail(failing, E_OUTOFMEMORY);
    AddMessageToGavrinServerLog(2, 10005, u"no object, no message");
  }
  // Still the one record from before the loop, so neither failing call wrote anything.
  EXPECT_EQ(1u, capture.Records().size());
}
