// Thumbnails of views and their descriptions. The views are small fixtures that paint a known
// pattern (the map model's own views draw nothing yet) and note how they were asked to draw; the
// screen display, page, picture, PNG coder and GDI are the platform's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/encodekit/PngIO.h"
#include "platform/model/map/PageLayout.h"
#include "platform/paintkit/QzBitmap.h"
#include "support/ModelObjects.h"
#include "tessik/ImageDataSinks.h"
#include "tessik/Thumbnails.h"

namespace {

using modeltest::New;

// OLE_HANDLE is a 32-bit integer, so it is widened to pointer size before the cast to a handle
// type.
HDC ToDC(OLE_HANDLE h) { return reinterpret_cast<HDC>(static_cast<uintptr_t>(h)); }

// A page layout view that paints blue, with a red stripe on every third column of the left half,
// so each thumbnail pixel there averages one red and two blue columns.
class PaintedView final : public ComObject<IActiveView, IPageLayout> {
 public:
  // Extent and screen display come from a real map view, so the code under test gets a working
  // display transformation while the painting stays under the fixture's control.
  HRESULT get_Extent(IEnvelope** extent) override { return view->get_Extent(extent); }
  HRESULT put_Extent(IEnvelope* extent) override { return view->put_Extent(extent); }
  HRESULT get_ScreenDisplay(IScreenDisplay** out) override { return view->get_ScreenDisplay(out); }
  HRESULT Refresh() override { return S_OK; }
  // Notes the arguments before painting, so a test can check them after the call. The frame is
  // copied by value because the pointer need not outlive the call.
  HRESULT Output(OLE_HANDLE dc, LONG dpiAsked, RECT* frameAsked, IEnvelope* boundsAsked, ITrackCancel* cancelAsked) override {
    ++outputs;
    dpi = dpiAsked;
    frame = *frameAsked;
    bounds = boundsAsked;
    cancel = cancelAsked;
    // The context kind has to be asked here, while the context is still alive; the tests expect it
    // to be released by the time AddThumbnail returns.
    contextKind = GetObjectType(reinterpret_cast<HGDIOBJ>(ToDC(dc)));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(ToDC(dc), frameAsked, blue);
    // For a frame 600 wide, x runs 0, 3, ... 297. FillRect leaves out the right and bottom edges,
    // so a stripe from x to x + 1 is one column wide.
    for (LONG x = 0; x < frameAsked->right / 2; x += 3) {
      RECT stripe{x, 0, x + 1, frameAsked->bottom};
      FillRect(ToDC(dc), &stripe, red);
    }
    // The brushes must go, since a test compares the number of live GDI objects before and after a
    // thumbnail is made.
    DeleteObject(blue);
    DeleteObject(red);
    return S_OK;
  }
  HRESULT get_Page(IPage** out) override { return page ? page.CopyTo(out) : E_NOTIMPL; }

  ComPtr<IActiveView> view = New<IActiveView>(kMapClass);  // lends its screen display
  ComPtr<IPage> page;
  int outputs = 0;
  LONG dpi = 0;
  RECT frame{};
  ComPtr<IEnvelope> bounds;
  ComPtr<ITrackCancel> cancel;
  DWORD contextKind = 0;
};

// The same painting as a view that is no page layout.
class MapView final : public ComObject<IActiveView> {
 public:
  // Offers no IPageLayout, so the resolution cannot come from a page and has to come from the
  // display. Calls are passed to the painter, which therefore holds the notes for both kinds of
  // view.
  explicit MapView(PaintedView* painter) : painter_(painter) {}
  HRESULT get_Extent(IEnvelope** e) override { return painter_->get_Extent(e); }
  HRESULT put_Extent(IEnvelope* e) override { return painter_->put_Extent(e); }
  HRESULT get_ScreenDisplay(IScreenDisplay** d) override { return painter_->get_ScreenDisplay(d); }
  HRESULT Refresh() override { return S_OK; }
  HRESULT Output(OLE_HANDLE dc, LONG dpi, RECT* frame, IEnvelope* bounds, ITrackCancel* cancel) override {
    return painter_->Output(dc, dpi, frame, bounds, cancel);
  }

 private:
  ComPtr<PaintedView> painter_;
};

// The units are set before the size, so that the width is given in them. The height is 11 in
// whichever unit is chosen, as only the width matters to the expected resolution.
ComPtr<IPage> NewPage(double width, kovoUnits units) {
  ComPtr<IPage> page;
  EXPECT_EQ(New<IPageLayout>(kPageLayoutClass)->get_Page(&page), S_OK);
  page->put_Units(units);
  EXPECT_EQ(page->PutSize(width, 11), S_OK);
  return page;
}

struct Pixels {
  LONG width = 0, height = 0;
  std::vector<uint32_t> words;
  // The top byte of a 32-bit pixel is masked off, so comparisons see colour only. There is no
  // range check: x and y must lie inside the size that Read found.
  uint32_t At(LONG x, LONG y) const { return words[size_t(y) * width + x] & 0xFFFFFFu; }
};

// Gives back an empty 0 by 0 result when the bitmap cannot be read or is not 32-bit, so check the
// size before calling At.
Pixels Read(IPicture* picture) {
  Pixels p;
  OLE_HANDLE h = 0;
  EXPECT_EQ(picture->get_Handle(&h), S_OK);
  QzBitmap b;
  if (!b.Create(reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(h)), 0) || b.GetBitsPerPixel() != 32) return p;
  p.width = b.GetWidth();
  p.height = b.GetHeight();
  // The stride is in bytes and the pixels are 4-byte words, hence the division by 4. Rows are
  // copied one after another, which leaves the words without any row padding.
  for (LONG y = 0; y < p.height; ++y)
    for (LONG x = 0; x < p.width; ++x) p.words.push_back(b.GetPixels()[size_t(y) * b.GetStride() / 4 + x]);
  return p;
}

// Red is in the high byte here, as in a 32-bit bitmap word. The RGB macro used for the brushes
// puts red in the low byte, so the two are not interchangeable.
constexpr uint32_t Word(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST(AddThumbnail, PageEightAndAHalfInchesWideDrawsAtSeventyAndAveragesColours) {
  auto painter = MakeComObject<PaintedView>();
  painter->page = NewPage(8.5, kovoInches);
  ComPtr<IDisplayTransformation> t;
  ComPtr<IScreenDisplay> display;
  painter->get_ScreenDisplay(&display);
  display->get_DisplayTransformation(&t);
  // Gives the transformation visible bounds, so that there is an envelope for the painter to
  // receive.
  t->put_VisibleBounds(modeltest::New<IEnvelope>(kEnvelopeClass));

  // Counted after the fixtures are set up, so a difference can only come from making the
  // thumbnail.
  const size_t contexts = gditest::LiveContexts();
  ComPtr<IPicture> picture = AddThumbnail(painter.Get());
  ASSERT_TRUE(picture);
  EXPECT_EQ(painter->dpi, 70) << "600 / 8.5 = 70.59, cut toward zero";
  EXPECT_EQ(painter->contextKind, DWORD(OBJ_MEMDC));
  // The frame is three times the 200 by 133 thumbnail in each direction, so one thumbnail pixel
  // averages a 3 by 3 block.
  EXPECT_EQ((std::vector<LONG>{painter->frame.left, painter->frame.top, painter->frame.right, painter->frame.bottom}),
            (std::vector<LONG>{0, 0, 600, 399}));
  EXPECT_TRUE(painter->bounds) << "the transformation's bounds";
  EXPECT_TRUE(painter->cancel);
  EXPECT_EQ(gditest::LiveContexts(), contexts) << "the window's and the memory context are released";

  Pixels p = Read(picture);
  ASSERT_EQ(p.width, 200);
  ASSERT_EQ(p.height, 133);
  // One red column in three gives 255 / 3 = 85 for red, and two blue ones give 510 / 3 = 170 for
  // blue.
  EXPECT_EQ(p.At(0, 0), Word(85, 0, 170)) << "one red and two blue columns";
  // Pixel 99 covers source columns 297 to 299, the last ones with a stripe; pixel 100 starts at
  // column 300, where the stripes have ended.
  EXPECT_EQ(p.At(99, 132), Word(85, 0, 170));
  EXPECT_EQ(p.At(100, 0), Word(0, 0, 255));
  EXPECT_EQ(p.At(199, 66), Word(0, 0, 255));
}

TEST(AddThumbnail, ResolutionFromThePageOrTheDisplay) {
  struct Case {
    const char* name;
    double pageWidth;  // 0: not a page layout
    kovoUnits units;
    double displayDpi;
    LONG dpi;  // 0: no picture
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  // 21.59 cm / 2.54 and 612 points / 72 both make 8.5 inches, hence 70 again. The failing widths
  // cover each way out of range: 600 / 1e6 = 0.0006 cuts to 0, 600 over the smallest double is
  // infinite, and 600 / 1e-9 = 6e11 does not fit a LONG.
  const Case cases[] = {
      {"letter page", 8.5, kovoInches, 96, 70},
      {"page in centimetres", 21.59, kovoCentimeters, 96, 70},
      {"page in points", 612, kovoPoints, 96, 70},
      {"map view", 0, kovoInches, 96.7, 96},
      {"page so wide it cuts to 0", 1e6, kovoInches, 96, 0},
      {"page so narrow the resolution is not finite", tiny, kovoInches, 96, 0},
      {"page beyond 32 bits", 1e-9, kovoInches, 96, 0},
  };
  for (const Case& c : cases) {
    auto painter = MakeComObject<PaintedView>();
    ComPtr<IScreenDisplay> display;
    ComPtr<IDisplayTransformation> t;
    painter->get_ScreenDisplay(&display);
    display->get_DisplayTransformation(&t);
    t->put_Resolution(c.displayDpi);
    ComPtr<IActiveView> view;
    if (c.pageWidth > 0) {
      painter->page = NewPage(c.pageWidth, c.units);
      view = static_cast<IActiveView*>(painter.Get());
    } else {
      view = MakeComObject<MapView, IActiveView>(painter.Get());
    }
    // The painter and view already exist at this point, so both counts cover AddThumbnail alone.
    const size_t contexts = gditest::LiveContexts(), objects = gditest::LiveObjects();
    ComPtr<IPicture> picture = AddThumbnail(view);
    EXPECT_EQ(bool(picture), c.dpi > 0) << c.name;
    // The painter's dpi starts at 0, so an expected 0 also shows that it was never asked to draw
    // at some other resolution.
    EXPECT_EQ(painter->dpi, c.dpi) << c.name;
    EXPECT_EQ(gditest::LiveContexts(), contexts) << c.name << ": every context released";
    // The picture has to be released first, since it keeps its bitmap alive and would be counted
    // as a leftover object.
    picture.Reset();
    EXPECT_EQ(gditest::LiveObjects(), objects) << c.name << ": every bitmap given back";
  }
}

TEST(AddThumbnail, NoViewOrDisplayGivesNothing) {
  EXPECT_FALSE(AddThumbnail(nullptr));
  // The map model's own view draws nothing: a white picture.
  ComPtr<IPicture> white = AddThumbnail(New<IActiveView>(kMapClass));
  ASSERT_TRUE(white);
  Pixels p = Read(white);
  EXPECT_EQ(p.At(0, 0), Word(255, 255, 255));
  EXPECT_EQ(p.At(199, 132), Word(255, 255, 255));
}

TEST(GetThumbnailInfoFromPicture, HoldsAPngThatDecodesToThePicture) {
  auto painter = MakeComObject<PaintedView>();
  painter->page = NewPage(8.5, kovoInches);
  ComPtr<IPicture> picture = AddThumbnail(painter.Get());
  ASSERT_TRUE(picture);
  ComPtr<IThumbnailInfo> info = GetThumbnailInfoFromPicture(picture);
  ASSERT_TRUE(info);

  SAFEARRAY* bytes = nullptr;
  ASSERT_EQ(info->get_Image(&bytes), S_OK);
  void* data = nullptr;
  // The array stays locked until Load has finished, because the source was given a pointer into
  // its data.
  ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
  LONG high = -1;
  SafeArrayGetUBound(bytes, 1, &high);
  // SafeArrayGetUBound reports the last index, not the length, so the byte count is one more.
  InMemoryIODataAccess source(static_cast<BYTE*>(data), ULONG(high + 1));
  PngIO png(0, 128);
  QzBitmap decoded;
  png.SetSurface(&decoded);
  EXPECT_EQ(png.Load(&source), kImageIOSuccess);
  SafeArrayUnaccessData(bytes);
  SafeArrayDestroy(bytes);
  ASSERT_EQ(decoded.GetWidth(), 200);
  ASSERT_EQ(decoded.GetHeight(), 133);
  // Both indexes lie in the first row: 0 falls in the striped half and 150 in the plain blue half.
  EXPECT_EQ(decoded.GetPixels()[0] & 0xFFFFFFu, Word(85, 0, 170));
  EXPECT_EQ(decoded.GetPixels()[150] & 0xFFFFFFu, Word(0, 0, 255));
}

TEST(GetThumbnailInfoFromPicture, NoPictureOrBitmapGivesNothing) {
  EXPECT_FALSE(GetThumbnailInfoFromPicture(nullptr));
  // A picture whose bitmap is gone.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 4;
  // A negative height makes the bitmap top-down.
  bi.bmiHeader.biHeight = -4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof(PICTDESC);
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = bitmap;
  ComPtr<IPicture> picture;
  // FALSE leaves ownership of the bitmap with the test. It can then delete the bitmap itself and
  // keep a picture whose handle no longer names anything.
  ASSERT_EQ(OleCreatePictureIndirect(&desc, __uuidof(IPicture), FALSE, reinterpret_cast<void**>(picture.GetAddressOf())),
            S_OK);
  ComPtr<IThumbnailInfo> fromTwentyFour = GetThumbnailInfoFromPicture(picture);
  ASSERT_TRUE(fromTwentyFour) << "a 24-bit bitmap is described too";
  LONG size = 0;
  fromTwentyFour->get_ImageSize(&size);
  EXPECT_GT(size, 8);
  DeleteObject(bitmap);
  EXPECT_FALSE(GetThumbnailInfoFromPicture(picture));
}

TEST(ThumbnailInfo, CopiesByteArraysAndRefusesOthers) {
  auto info = New<IThumbnailInfo>(kThumbnailInfoClass);
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(info->get_Image(&none), S_FALSE);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 3);
  // The arrays are destroyed before the image is read back, so the later get_Image succeeds only
  // if the bytes were copied.
  EXPECT_EQ(info->put_Image(&bytes), S_OK);
  EXPECT_EQ(info->put_Image(&longs), E_INVALIDARG);
  LONG size = 0;
  info->get_ImageSize(&size);
  EXPECT_EQ(size, 3) << "a refused array leaves the bytes";
  SafeArrayDestroy(bytes);
  SafeArrayDestroy(longs);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(info->get_Image(&copy), S_OK);
  SafeArrayDestroy(copy);
  // Putting a null array is accepted and empties the description, unlike an array of the wrong
  // element type.
  EXPECT_EQ(info->put_Image(&none), S_OK);
  info->get_ImageSize(&size);
  EXPECT_EQ(size, 0);
}

}  // namespace
