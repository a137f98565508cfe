// Display, selection and spatial reference helpers over the map model.
#include "platform/basekit/Variant.h"
#include "tessik/MapUtilities.h"

// Goes from the map through its view and screen display; the result is null as soon as one step
// fails.
ComPtr<IDisplayTransformation> GetTransform(IMap* map) {
  ComPtr<IActiveView> view = ComPtr<IActiveView>::QueryFrom(map);
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransformation> transformation;
  if (view && SUCCEEDED(view->get_ScreenDisplay(&display)) && display) display->get_DisplayTransformation(&transformation);
  return transformation;
}

// Clears feature selections that exist but hold nothing. Layers that are not selectable are left
// alone.
void ClearZeroSelections(IBasicMap* map, bool refresh) {
  if (!map) return;
  ComPtr<IUID> filter = MakeUID(IFeatureSelection::iid);
  ComPtr<IEnumLayer> layers;
  if (!filter || FAILED(map->get_Layers(filter, VARIANT_TRUE, &layers)) || !layers) return;
  bool cleared = false;
  ComPtr<ILayer> layer;
  while (layers->Next(&layer) == S_OK) {
    ComPtr<IFeatureLayer> featureLayer = ComPtr<IFeatureLayer>::QueryFrom(layer);
    ComPtr<IFeatureSelection> selection = ComPtr<IFeatureSelection>::QueryFrom(layer);
    VARIANT_BOOL selectable = 0;
    if (!featureLayer || FAILED(featureLayer->get_Selectable(&selectable)) || !selectable || !selection) continue;
    ComPtr<ISelectionSet> set;
    // Starts at -1 so that only a count really read as 0 leads to a clear.
    LONGLONG count = -1;
    if (FAILED(selection->get_SelectionSet(&set)) || !set || FAILED(set->get_Count(&count)) || count != 0) continue;
    selection->Clear();
    selection->SelectionChanged();
    cleared = true;
  }
  // The map is redrawn once after the loop, however many selections were cleared, and not at all
  // if there were none.
  if (!refresh || !cleared) return;
  if (auto mapRefresh = ComPtr<IMapRefresh>::QueryFrom(map)) mapRefresh->RefreshMap();
}

void ClearZeroSelections(IMap* map, bool refresh) {
  if (auto basic = ComPtr<IBasicMap>::QueryFrom(map)) ClearZeroSelections(basic.Get(), refresh);
}

namespace {
// The geographic system of a reference: a projected one's own, a geographic one itself.
ComPtr<IGeographicCoordinateSystem> GeographicOf(ISpatialReference* sr) {
  ComPtr<IGeographicCoordinateSystem> gcs;
  // Projected is tried first; if that system cannot name its geographic one, the result is null.
  if (auto pcs = ComPtr<IProjectedCoordinateSystem>::QueryFrom(sr)) {
    pcs->get_GeographicCoordinateSystem(&gcs);
  } else {
    gcs = ComPtr<IGeographicCoordinateSystem>::QueryFrom(sr);
  }
  return gcs;
}

// Tells whether an extent could be in degrees, with room to spare. An extent of -180 to 180 by -90
// to 90 passes; one x value of 500000 fails, as does exactly 400. A missing or unreadable extent
// also fails.
bool InsideDegreeBox(IEnvelope* e) {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!e || FAILED(e->QueryCoords(&xmin, &ymin, &xmax, &ymax))) return false;
  auto inX = [](double v) { return v > -400 && v < 400; };
  auto inY = [](double v) { return v > -200 && v < 200; };
  return inX(xmin) && inX(xmax) && inY(ymin) && inY(ymax);
}
}  // namespace

void ChangeSpatialReference(IGeometry* geometry, ISpatialReference* from, ISpatialReference* to, IEnvelope* extent) {
  // Compares pointers only, so two equal references held in different objects still lead to a
  // projection. Two nulls end here too.
  if (!geometry || from == to) return;
  if (from && to) {
    geometry->Project(to);
  } else if (from) {
    // With no target, the extent decides. If it looks like degrees, the geometry is projected to
    // the geographic system of its old reference; otherwise the reference is removed and the
    // coordinates stay as they are.
    if (InsideDegreeBox(extent)) {
      geometry->Project(GeographicOf(from).Get());
    } else {
      geometry->putref_SpatialReference(nullptr);
    }
  } else {
    // A geometry of unknown reference is taken to be in the geographic system of the target. This
    // must be set before Project, which needs a system to start from.
    geometry->putref_SpatialReference(GeographicOf(to).Get());
    geometry->Project(to);
  }
}

void RefreshMapAndFireContentsChanged(IActiveView* view, kovoMapEventHint hint) {
  if (!view) return;
  view->Refresh();
  ComPtr<IViewEvents> events = ComPtr<IViewEvents>::QueryFrom(view);
  // A view without this interface has still been refreshed; only the event is left out.
  if (!events) return;
  // COM guarantees one IUnknown pointer per object, so a receiver can compare it to identify the
  // view.
  ComPtr<IUnknown> identity = ComPtr<IUnknown>::QueryFrom(view);
  Variant detail(identity.Get());
  events->FireContentsChanged(hint, detail);
}
