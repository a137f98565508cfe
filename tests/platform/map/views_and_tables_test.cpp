// What thumbnails and the table functions read of the map model: pages, a display's window,
// drawing a view into a device context, standalone tables, display fields and workspace
// properties.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/basekit/Variant.h"
#include "platform/model/geodatabase/DataSources.h"
#include "platform/model/map/PageLayout.h"
#include "platform/paintkit/QzBitmap.h"
#include "support/ModelObjects.h"

namespace {

using modeltest::New;

// Checks the parts of the map model that callers read without a window: page size, drawing into a
// memory device context, tables kept beside the layers, and optional workspace properties. Each
// test creates what it needs by class id and moves between interfaces with a query helper that
// gives null when an interface is missing. The tests are independent of one another, but each one
// builds up state step by step, so its expectations hold only in the order written.
template <class I>
ComPtr<I> As(IUnknown* o) {
  return ComPtr<I>::QueryFrom(o);
}

TEST(Page, StartsAsLetterInInchesAndRefusesSizesThatAreNone) {
  auto layout = New<IPageLayout>(kPageLayoutClass);
  ComPtr<IPage> page, again;
  ASSERT_EQ(layout->get_Page(&page), S_OK);
  layout->get_Page(&again);
  EXPECT_EQ(page.Get(), again.Get());
  kovoUnits units = kovoUnknownUnits;
  double w = 0, h = 0;
  page->get_Units(&units);
  page->QuerySize(&w, &h);
  EXPECT_EQ(units, kovoInches);
  EXPECT_EQ(w, 8.5);
  EXPECT_EQ(h, 11.0);
  // Zero, negative, NaN and infinite values are refused for either dimension. None of the attempts
  // may alter the stored size, which still reads 8.5 below.
  for (auto [pw, ph] : {std::pair{0.0, 1.0}, {1.0, -2.0}, {std::nan(""), 1.0}, {1.0, HUGE_VAL}})
    EXPECT_EQ(page->PutSize(pw, ph), E_INVALIDARG);
  // Changing the unit does not convert: 8.5 inches becomes 8.5 centimetres. A caller who wants to
  // keep the same sheet has to put a new size as well.
  page->put_Units(kovoCentimeters);
  page->QuerySize(&w, &h);
  EXPECT_EQ(w, 8.5) << "units change no numbers";
}

TEST(ActiveView, OutputChecksItsContextAndStopsWhenCancelled) {
  const CLSID views[] = {kMapClass, kPageLayoutClass};
  // Maps and page layouts are both views and have to follow the same rules, so the body runs once
  // for each.
  for (const CLSID& clsid : views) {
    auto view = New<IActiveView>(clsid);
    ComPtr<IScreenDisplay> display;
    view->get_ScreenDisplay(&display);
    // Starts at 9 so that the expected 0 has to be written by the getter.
    OLE_HANDLE window = 9;
    display->get_hWnd(&window);
    EXPECT_EQ(window, 0u) << "a new display shows in no window";
    display->put_hWnd(42);
    display->get_hWnd(&window);
    EXPECT_EQ(window, 42u);

    QzBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(4, 4, 24));
    HDC dc = CreateCompatibleDC(nullptr);
    // A new memory context has only a 1 by 1 monochrome bitmap, so a real one is selected to give
    // the view something to draw on.
    SelectObject(dc, bitmap.GetHandle());
    // The interface takes the context as an integer of type OLE_HANDLE, so the pointer-like HDC
    // goes through uintptr_t before it is narrowed.
    const auto handle = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(dc));
    RECT frame{0, 0, 4, 4};
    EXPECT_EQ(view->Output(handle, 96, &frame, nullptr, nullptr), S_OK);
    // Each call differs from the accepted one above in a single argument: no resolution, no frame,
    // or a number that is not a device context.
    EXPECT_EQ(view->Output(handle, 0, &frame, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(view->Output(handle, 96, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(view->Output(12345, 96, &frame, nullptr, nullptr), E_INVALIDARG);
    auto cancel = New<ITrackCancel>(CLSID_CancelTracker);
    // Cancelled before drawing starts, so the view has to consult the tracker itself. Stopping is
    // reported as S_FALSE, which SUCCEEDED accepts; callers must compare with S_OK to know the
    // drawing is complete.
    cancel->Cancel();
    EXPECT_EQ(view->Output(handle, 96, &frame, nullptr, cancel), S_FALSE);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteDC(dc);
  }
}

TEST(StandaloneTables, AMapHoldsEachOnceInOrder) {
  auto tables = As<IStandaloneTableCollection>(New<IMap>(kMapClass));
  ASSERT_TRUE(tables);
  auto a = New<IStandaloneTable>(kStandaloneTableClass), b = New<IStandaloneTable>(kStandaloneTableClass);
  EXPECT_EQ(tables->AddStandaloneTable(a), S_OK);
  EXPECT_EQ(tables->AddStandaloneTable(b), S_OK);
  EXPECT_EQ(tables->AddStandaloneTable(a), E_INVALIDARG);
  EXPECT_EQ(tables->AddStandaloneTable(nullptr), E_INVALIDARG);
  LONG n = 0;
  tables->get_StandaloneTableCount(&n);
  EXPECT_EQ(n, 2);
  ComPtr<IStandaloneTable> second;
  tables->get_StandaloneTable(1, &second);
  EXPECT_EQ(second.Get(), b.Get());
  EXPECT_EQ(tables->RemoveStandaloneTable(a), S_OK);
  EXPECT_EQ(tables->RemoveStandaloneTable(a), S_FALSE);
  // Removing the first table moves the second down to index 0, so index 1, which gave b before, is
  // now out of range.
  EXPECT_EQ(tables->get_StandaloneTable(1, &second), E_INVALIDARG);

  ComPtr<ITable> none;
  // The table is out of the map but still usable through the test's own reference. With no data
  // behind it, it answers S_FALSE.
  EXPECT_EQ(a->get_Table(&none), S_FALSE);
  auto display = As<IDisplayFieldName>(a);
  ASSERT_TRUE(display);
  display->put_DisplayField(u"NAME");
  EXPECT_EQ(modeltest::Take([&] {
              BSTR s = nullptr;
              display->get_DisplayField(&s);
              return s;
            }()),
            u"NAME");
  EXPECT_TRUE(As<IDisplayFieldName>(New<ILayer>(kFeatureLayerClass)));
}

TEST(WorkspaceProperties, AnsweredOnceOneIsPutAndUnsupportedOtherwise) {
  auto description = New<IWorkspaceDescription>(kWorkspaceDescriptionClass);
  // The interface is answered only once a property has been put, so a caller that got null before
  // must query again afterwards.
  EXPECT_FALSE(As<IWorkspaceProperties>(description));
  ASSERT_EQ(description->put_Property(2, 1, Variant(true)), S_OK);
  auto properties = As<IWorkspaceProperties>(description);
  ASSERT_TRUE(properties);
  struct Case {
    LONG group, property;
    VARIANT_BOOL supported;
    VARTYPE type;
  };
  // Tries the pair that was put, then another property in the same group, then another group,
  // since both numbers have to match. An unknown pair still yields a property object; it says it
  // is unsupported and holds an empty value.
  for (const Case& c : {Case{2, 1, VARIANT_TRUE, VT_BOOL}, Case{2, 2, VARIANT_FALSE, VT_EMPTY}, Case{1, 1, VARIANT_FALSE, VT_EMPTY}}) {
    ComPtr<IWorkspaceProperty> p;
    ASSERT_EQ(properties->get_Property(c.group, c.property, &p), S_OK);
    VARIANT_BOOL supported = VARIANT_FALSE;
    Variant value;
    p->get_IsSupported(&supported);
    p->get_Value(&value);
    EXPECT_EQ(supported, c.supported) << c.group << "/" << c.property;
    EXPECT_EQ(value.vt, c.type);
  }
}

}  // namespace
