/*
 * Checks how an image format number and a vector flag lead to an exporter, a file extension and a
 * new file name. An ExporterUtil makes and configures an exporter when it is first asked for, then
 * hands out the same object again, and its copies share the exporters already made. The tests
 * therefore compare object identities and read settings back through each exporter's own
 * interface. Extensions and file names come from static methods and need no exporter.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/TempFolder.h"
#include "tessik/ExporterUtil.h"

namespace {

// COM promises one IUnknown pointer per object, while pointers to its other interfaces may differ,
// so only this one can show that two exporters are the same object. A missing exporter gives null.
ComPtr<IUnknown> Identity(const ComPtr<IExport>& e) { return e ? e.As<IUnknown>() : nullptr; }

// Format, vector flag -> which exporter comes back (the slot's class and extension; "" for none).
struct SlotCase {
  int format;
  bool vector;
  const char* kind;  // extension the exporter writes, "" for no exporter
  // What the exporter says of itself, not the flag that was asked for: format 10 with the flag set
  // still gives the gif exporter, which is not a vector one.
  bool isVector;
};

// The flag can decide whether there is an exporter at all: formats 6 and 12 have one only with the
// flag set, while 10 ignores it. Number -1 gives the png exporter, but -2 and 14 give none.
TEST(ExporterUtilTest, FormatsMapToTheirExporters) {
  const SlotCase cases[] = {
      {-1, false, "png", false}, {0, false, "bmp", false},   {1, false, "jpg", false}, {2, false, "bmp", false},
      {3, false, "tif", false},  {4, false, "png", false},   {5, false, "png", false}, {6, false, "", false},
      {6, true, "emf", true},    {7, true, "eps", true},     {8, true, "pdf", true},   {9, true, "ai", true},
      {10, false, "gif", false}, {10, true, "gif", false},   {11, true, "svg", true},  {12, true, "svgz", true},
      {12, false, "", false},    {13, false, "png", false},  {14, true, "", false},    {-2, true, "", false},
  };
  // One object serves all the cases, so later ones run while the exporters of earlier ones are
  // already held.
  ExporterUtil util;
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " vector " << c.vector);
    ComPtr<IExport> e = util.GetExporter(kovoImageFormat(c.format), c.vector);
    if (!*c.kind) {
      EXPECT_FALSE(e);
      continue;
    }
    // An assertion rather than an expectation, because the lines below call through the pointer.
    ASSERT_TRUE(e);
    BString ext;
    e->get_Extension(&ext);
    EXPECT_EQ(ext.ToString().ToUtf8(), c.kind);
    VARIANT_BOOL vector = VARIANT_FALSE;
    e->get_IsVector(&vector);
    // VARIANT_TRUE is -1, so the value is compared with 0 before it meets a bool.
    EXPECT_EQ(vector != 0, c.isVector);
  }
  // PNG 8 and 24 bits are two objects; 5 and 13 (and -1) one.
  EXPECT_NE(Identity(util.GetExporter(kovoImageFormat(4), false)), Identity(util.GetExporter(kovoImageFormat(5), false)));
  EXPECT_EQ(Identity(util.GetExporter(kovoImageFormat(5), false)), Identity(util.GetExporter(kovoImageFormat(13), false)));
  EXPECT_EQ(Identity(util.GetExporter(kovoImageFormat(-1), false)), Identity(util.GetExporter(kovoImageFormat(5), false)));
  EXPECT_EQ(Identity(util.GetExporter(kovoImageFormat(0), false)), Identity(util.GetExporter(kovoImageFormat(2), false)));
  // Compression is a setting on the exporter, so svg and svgz cannot share one object.
  EXPECT_NE(Identity(util.GetExporter(kovoImageFormat(11), true)), Identity(util.GetExporter(kovoImageFormat(12), true)));
}

// Each number gets an extension, also those without an exporter: -2 and 14 fall back to png.
// Number -1 gives bmp here, although GetExporter answers it with the png exporter.
TEST(ExporterUtilTest, ExtensionsByFormat) {
  const std::pair<int, const char*> cases[] = {{-2, "png"}, {-1, "bmp"}, {0, "bmp"},  {1, "jpg"},  {2, "bmp"},
                                               {3, "tif"},  {4, "png"},  {5, "png"},  {6, "emf"},  {7, "eps"},
                                               {8, "pdf"},  {9, "ai"},   {10, "gif"}, {11, "svg"}, {12, "svgz"},
                                               {13, "png"}, {14, "png"}};
  for (auto [format, ext] : cases) EXPECT_EQ(ExporterUtil::GetFileExtension(kovoImageFormat(format)).ToUtf8(), ext) << format;
  ComPtr<IImageType> type;
  ASSERT_EQ(CreateObject(kImageTypeClass, &type), S_OK);
  type->put_Format(kovoImageFormatSVGZ);
  EXPECT_EQ(ExporterUtil::GetFileExtension(type.Get()).ToUtf8(), "svgz");
  EXPECT_EQ(ExporterUtil::GetFileExtension(static_cast<IImageType*>(nullptr)).ToUtf8(), "bmp");  // -1
  ExporterUtil util;
  // Asking by image type leads to the same kept object as asking by its format number.
  EXPECT_EQ(Identity(util.GetExporter(type.Get(), true)), Identity(util.GetExporter(kovoImageFormatSVGZ, true)));
}

TEST(ExporterUtilTest, SettingsAreAppliedOnceAndCopiesShare) {
  ExporterUtil util;
  ComPtr<IExport> jpeg = util.GetExporter(kovoImageFormatJPEG, false);
  ASSERT_TRUE(jpeg);
  SHORT quality = 0;
  jpeg.As<IExportJPEG>()->get_Quality(&quality);
  EXPECT_EQ(quality, 85);
  // The value 40 serves as a mark: if the next GetExporter configured the object again, the
  // quality would be back at 85.
  jpeg.As<IExportJPEG>()->put_Quality(40);
  EXPECT_EQ(Identity(util.GetExporter(kovoImageFormatJPEG, false)), Identity(jpeg));
  jpeg.As<IExportJPEG>()->get_Quality(&quality);
  EXPECT_EQ(quality, 40);  // not configured again

  // The other exporters must also carry their settings when they are handed out, without a further
  // call by the user.
  SHORT bits = 0;
  util.GetExporter(kovoImageFormatPNG, false).As<IExportColorDepth>()->get_BitsPerPixel(&bits);
  EXPECT_EQ(bits, 8);
  kovoTIFFCompression c{};
  util.GetExporter(kovoImageFormatTIFF, false).As<IExportTIFF>()->get_CompressionType(&c);
  EXPECT_EQ(c, kovoTIFFCompressionDeflate);
  VARIANT_BOOL compressed = VARIANT_FALSE;
  util.GetExporter(kovoImageFormatSVGZ, true).As<IExportSVG>()->get_Compressed(&compressed);
  EXPECT_TRUE(compressed);
  LONG level = 0;
  util.GetExporter(kovoImageFormatEPS, true).As<IExportPS>()->get_LanguageLevel(&level);
  EXPECT_EQ(level, 3);

  ExporterUtil copy(util);
  EXPECT_EQ(Identity(copy.GetExporter(kovoImageFormatJPEG, false)), Identity(jpeg));
  ExporterUtil assigned;
  assigned = copy;
  // The EPS exporter was made in util before the first copy, so finding it here shows that it came
  // through both the copy and the assignment.
  EXPECT_EQ(Identity(assigned.GetExporter(kovoImageFormatEPS, true)), Identity(util.GetExporter(kovoImageFormatEPS, true)));
  ExporterUtil moved(std::move(copy));
  EXPECT_EQ(Identity(moved.GetExporter(kovoImageFormatJPEG, false)), Identity(jpeg));
  // A fresh object makes its own exporters.
  ExporterUtil other;
  EXPECT_NE(Identity(other.GetExporter(kovoImageFormatJPEG, false)), Identity(jpeg));
}

TEST(ExporterUtilTest, GeneratedNamesAreNewInTheFolder) {
  tessiktest::TempFolder dir;
  const String path = ExporterUtil::GenerateFileName(dir.Path(), u"tile_", u"png");
  const std::string p = path.ToUtf8();
  // The folder prefix must be there before the next line cuts it off: substr throws when the start
  // lies past the end of the text.
  ASSERT_EQ(p.rfind(dir.Utf8() + "/", 0), 0u) << p;
  EXPECT_TRUE(std::regex_match(p.substr(dir.Utf8().size() + 1), std::regex("tile_[0-9a-f]{32}\\.png"))) << p;
  // Many names, each created before the next is chosen: never an existing one.
  for (int i = 0; i < 200; ++i) {
    const std::string name = ExporterUtil::GenerateFileName(dir.Path(), u"t", u"jpg").ToUtf8();
    ASSERT_FALSE(std::filesystem::exists(name)) << name;
    dir.Write(name.substr(dir.Utf8().size() + 1), "x");
  }
  // A name given twice would overwrite a file and leave fewer than 200.
  EXPECT_EQ(dir.Names().size(), 200u);
}

}  // namespace
