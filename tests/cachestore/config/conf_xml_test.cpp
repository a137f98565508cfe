// conf.xml, conf.cdi and conf.properties.
#include <gtest/gtest.h>

#include <filesystem>

#include "cachestore/config/support/ConfigFixture.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/servercontext/ServerContext.h"
#include "platform/model/xml/Xml.h"
#include "tessik/CacheConfig.h"

using namespace config_test;

namespace {

// Writes cache descriptions into a folder and reads them back, checking the scheme, the status
// code and the files left on disk. ReadCacheConfiguration takes the scheme from conf.xml and, when
// asked, a property set from conf.properties. The InSOC reader also takes the dataset extent from
// conf.cdi, which StoredExtent uses to see what AppendExtentToCDI stored. The helpers report
// failed calls as non-fatal, except WriteWithProperties, whose callers must check for a fatal
// failure themselves.
class ConfXmlTest : public CacheFolderTest {
 protected:
  String ConfXml() const { return dir_.Path("conf.xml"); }
  ComPtr<IServerContext> Context() {
    ComPtr<IServerContext> ctx;
    EXPECT_EQ(S_OK, CreateObject(CLSID_ServerContext, &ctx));
    return ctx;
  }
  ComPtr<ICacheDatasetInfo> Dataset(double x0, double y0, double x1, double y1) {
    ComPtr<ICacheDatasetInfo> d;
    EXPECT_EQ(S_OK, CreateObject(kCacheDatasetInfoClass, &d));
    d->put_Extent(MakeEnvelope(x0, y0, x1, y1).Get());
    return d;
  }
  // conf.xml of the scheme and a conf.properties holding CacheTileContentType = "Map".
  void WriteWithProperties(const Scheme& s) {
    ComPtr<IPropertySet> props;
    // A fatal assertion here only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
    ASSERT_EQ(S_OK, CreateObject(CLSID_PropertySet, &props));
    props->SetProperty(BString(u"CacheTileContentType"), Variant(u"Map"));
    ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get(), props.Get()));
  }
  // The extent stored in conf.cdi, read back through the InSOC reader.
  std::array<double, 4> StoredExtent() {
    FileSystemPath p(ConfXml());
    ComPtr<ITileCacheInfo> tci;
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    ComPtr<ICacheDatasetInfo> dsi;
    EXPECT_EQ(S_OK, CacheUtils::ReadCacheConfigurationInSOC(Context().Get(), p, &tci, &tii, &csi, &dsi, true));
    // Zeros stand for a missing dataset info or extent, so a caller that expects a real extent
    // sees a mismatch even when the read handed out nothing.
    std::array<double, 4> c{};
    ComPtr<IEnvelope> e;
    if (dsi) dsi->get_Extent(&e);
    if (e) e->QueryCoords(&c[0], &c[1], &c[2], &c[3]);
    return c;
  }
};

TEST_F(ConfXmlTest, RoundTripKeepsTheWholeScheme) {
  Scheme s = MakeScheme();
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  FileSystemPath p(ConfXml());
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi));
  ExpectSameScheme(s, tci.Get(), tii.Get(), csi.Get());
  ASSERT_TRUE(csi);
  // Band count, LERC error and antialiasing sit on the later interfaces of the same tile image
  // info, and the numbers below must stay in step with what MakeScheme sets.
  ComPtr<ITileImageInfo2> t2 = tii.As<ITileImageInfo2>();
  ComPtr<ITileImageInfo3> t3 = tii.As<ITileImageInfo3>();
  LONG bands = 0;
  double lerc = 0;
  VARIANT_BOOL aa = VARIANT_FALSE;
  t2->get_BandCount(&bands);
  t2->get_LERCError(&lerc);
  t3->get_Antialiasing(&aa);
  EXPECT_EQ(3, bands);
  EXPECT_EQ(0.25, lerc);
  EXPECT_EQ(VARIANT_TRUE, aa);
  // Only conf.xml: no temporary file is left beside it.
  EXPECT_EQ(std::vector<std::string>{"conf.xml"}, dir_.Names());
}

TEST_F(ConfXmlTest, PropertySetGoesToConfPropertiesAndNullLeavesItAlone) {
  Scheme s = MakeScheme(2);
  ASSERT_NO_FATAL_FAILURE(WriteWithProperties(s));
  std::string before = dir_.Read("conf.properties");
  ASSERT_FALSE(before.empty());

  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), nullptr, nullptr));
  EXPECT_EQ(before, dir_.Read("conf.properties"));

  FileSystemPath p(ConfXml());
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<IPropertySet> back;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi, &back));
  ASSERT_TRUE(back);
  Variant v;
  ASSERT_EQ(S_OK, back->GetProperty(BString(u"CacheTileContentType"), &v));
  EXPECT_EQ(u"Map", BString(v.bstrVal).view());

  // Without conf.properties the property set is not set.
  std::filesystem::remove(dir_ / "conf.properties");
  // back still holds the set from the read above, so the null check also shows that an earlier
  // result does not outlive a read that finds no properties. A missing conf.properties is no
  // error.
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi, &back));
  EXPECT_FALSE(back);
}

TEST_F(ConfXmlTest, BareTileCacheInfoAndCacheInfoWithoutStorage) {
  Scheme s = MakeScheme(3);
  // A bare tile cache info, as the serializer writes it.
  ComPtr<IXMLWriter> w;
  ComPtr<IXMLSerializer> ser;
  ComPtr<IFileStream> f;
  CreateObject(CLSID_XMLWriter, &w);
  CreateObject(CLSID_XMLSerializer, &ser);
  CreateObject(CLSID_FileStream, &f);
  ASSERT_EQ(S_OK, f->Open(BString(ConfXml()), kovoFileStreamModeWrite));
  w->WriteTo(ComPtr<IStream>::QueryFrom(f.Get()));
  ASSERT_EQ(S_OK, ser->WriteObject(w.Get(), s.tci.Get(), BString(u""), nullptr, nullptr));
  f->Close();

  FileSystemPath p(ConfXml());
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi));
  EXPECT_EQ(Levels(s.tci.Get()), Levels(tci.Get()));
  ASSERT_TRUE(tii);
  BString format;
  tii->get_Format(&format);
  EXPECT_EQ(u"PNG8", format.view());  // the component's default
  EXPECT_FALSE(csi);
  // Through a server context a bare tile cache info gives only a tile image info.
  ASSERT_EQ(S_OK, CacheUtils::AppendExtentToCDI(dir_.Path("conf.cdi"), MakeEnvelope(0, 0, 1, 1).Get()));
  for (bool local : {false, true}) {
    ComPtr<ICacheDatasetInfo> dsi;
    // tci still holds the info from the plain read, so its null check below shows that no earlier
    // value stays behind. conf.cdi was appended above because this reader fails without one.
    ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfigurationInSOC(Context().Get(), p, &tci, &tii, &csi, &dsi, local));
    EXPECT_FALSE(tci);
    EXPECT_TRUE(tii);
    EXPECT_FALSE(csi);
    EXPECT_TRUE(dsi);
  }

  // A cache info whose file has no storage part reads with a default storage info.
  dir_.Write("conf.xml",
        "<CacheInfo class=\"kovoCarto.CacheInfo\" version=\"1\">"
        "<Property name=\"TileImageInfo\" type=\"object\"><TileImageInfo class=\"kovoCarto.TileImageInfo\">"
        "<Property name=\"Format\" type=\"string\">JPEG</Property></TileImageInfo></Property>"
        "</CacheInfo>");
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi));
  ASSERT_TRUE(csi);
  kovoMapCacheStorageFormat sf;
  LONG packet = 0;
  csi->get_StorageFormat(&sf);
  csi->get_PacketSize(&packet);
  // CompactV2 and 128 are the defaults for a cache info with no storage part; a bare tile cache
  // info, above, gives no storage info at all.
  EXPECT_EQ(kovoMapCacheStorageModeCompactV2, sf);
  EXPECT_EQ(128, packet);
  tii->get_Format(&format);
  EXPECT_EQ(u"JPEG", format.view());
}

TEST_F(ConfXmlTest, MalformedConfXmlFailsWithNothingHandedOut) {
  FileSystemPath p(ConfXml());
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  // With no file yet, the caller gets the file system's own error; the malformed cases below are
  // not pinned to one code.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi));
  // In order: an empty file, XML cut off in the middle of a tag, and a scheme with zero tile
  // columns, then the two cases with their own notes. 3e9 is above 2147483647, the largest signed
  // 32-bit value.
  const char* bad[] = {"", "<CacheInfo class=\"kovoCarto.CacheInfo\"><Property name=\"TileCacheInfo\"",
                       "<CacheInfo class=\"kovoCarto.CacheInfo\"><Property name=\"TileCacheInfo\" type=\"object\">"
                       "<TileCacheInfo class=\"kovoCarto.TileCacheInfo\"><Property name=\"TileCols\" type=\"int\">0"
                       "</Property></TileCacheInfo></Property></CacheInfo>",
                       // A cache info whose tiling scheme is null describes nothing.
                       "<CacheInfo class=\"kovoCarto.CacheInfo\"><Property name=\"TileCacheInfo\" type=\"null\">"
                       "</Property></CacheInfo>",
                       // A DPI whose whole value leaves 32 bits would be written back as 0 or negative.
                       "<CacheInfo class=\"kovoCarto.CacheInfo\"><Property name=\"TileCacheInfo\" type=\"object\">"
                       "<TileCacheInfo class=\"kovoCarto.TileCacheInfo\"><Property name=\"PreciseDPI\" "
                       "type=\"double\">3e9</Property></TileCacheInfo></Property></CacheInfo>"};
  for (const char* text : bad) {
    dir_.Write("conf.xml", text);
    EXPECT_TRUE(FAILED(CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi))) << text;
    EXPECT_FALSE(tci);
    EXPECT_FALSE(tii);
    EXPECT_FALSE(csi);
  }
}

// Files that hold another kind of object than asked for: every output stays null.
TEST_F(ConfXmlTest, OtherKindsOfObjectHandOutNothing) {
  Scheme s = MakeScheme(2);
  // Real files from the writer serve as the raw material: swapping their text between the two
  // names gives readable XML that holds the wrong kind of object.
  ASSERT_NO_FATAL_FAILURE(WriteWithProperties(s));
  const std::string confXml = dir_.Read("conf.xml"), confProperties = dir_.Read("conf.properties");
  FileSystemPath p(ConfXml());
  struct Case {
    const char* what;
    std::string confXml, confProperties;
    bool withProperties;
    bool otherKind;  // E_NOINTERFACE, else the reader's own failure
  } cases[] = {
      {"a property set as conf.xml", confProperties, confProperties, false, true},
      {"a property set as conf.xml, with properties", confProperties, confProperties, true, true},
      {"a cache info as conf.properties", confXml, confXml, true, true},
      {"a damaged conf.properties", confXml, confProperties.substr(0, confProperties.size() / 2), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("conf.xml", c.confXml);
    dir_.Write("conf.properties", c.confProperties);
    ComPtr<ITileCacheInfo> tci;
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    ComPtr<IPropertySet> back;
    const HRESULT hr = c.withProperties ? CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi, &back)
                                        : CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi);
    EXPECT_TRUE(FAILED(hr));
    // Only a wrong kind has a fixed code; cutting the file in half makes the reader fail with a
    // code of its own.
    if (c.otherKind) {
      EXPECT_EQ(E_NOINTERFACE, hr);
    }
    // The last two cases have a good conf.xml, so the scheme could be read; the failure in
    // conf.properties must still hold back all four outputs.
    EXPECT_FALSE(tci);
    EXPECT_FALSE(tii);
    EXPECT_FALSE(csi);
    EXPECT_FALSE(back);
  }
}

TEST_F(ConfXmlTest, FailedWriteKeepsThePreviousFile) {
  Scheme s = MakeScheme(2);
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  std::string before = dir_.Read("conf.xml");
  {
    // The serializer can't be created while fail is in scope, and its error reaches the caller
    // unchanged. The block ends the forced failure before the next one begins.
    com::ScopedCreationFailure fail(CLSID_XMLSerializer, E_OUTOFMEMORY);
    EXPECT_EQ(E_OUTOFMEMORY, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  }
  {
    com::ScopedCreationFailure fail(CLSID_FileStream, E_OUTOFMEMORY);
    // A stream that can't be created comes out as E_FAIL, not as the creation error, unlike the
    // serializer above.
    EXPECT_EQ(E_FAIL, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  }
  EXPECT_EQ(before, dir_.Read("conf.xml"));
  EXPECT_EQ(std::vector<std::string>{"conf.xml"}, dir_.Names());
  EXPECT_EQ(E_POINTER, CacheUtils::WriteCacheInfo(ConfXml(), nullptr, s.tii.Get(), nullptr));
}

// 251 letters and the four characters of .xml make exactly 255 bytes, so a writer that adds even
// one character to the name for its temporary file can't create it.
TEST_F(ConfXmlTest, TheLongestFileNameIsWrittenAndRead) {
  // A temporary name built from the whole name passed the 255-byte limit (0x800700CE).
  const std::string name = std::string(251, 'c') + ".xml";
  Scheme s = MakeScheme(2);
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(dir_.Path(name), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  FileSystemPath p(dir_.Path(name));
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfiguration(p, &tci, &tii, &csi));
  ExpectSameScheme(s, tci.Get(), tii.Get(), csi.Get());
  EXPECT_EQ(std::vector<std::string>{name}, dir_.Names());
}

TEST_F(ConfXmlTest, InServerContextWithAndWithoutLocalCopies) {
  Scheme s = MakeScheme(4);
  ComPtr<IServerContext> ctx = Context();
  // A dataset info makes this writer store the extent in conf.cdi as well; the lock file it leaves
  // beside it is part of the expected folder.
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfoInSOC(ctx.Get(), ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get(),
                                                  Dataset(1, 2, 3, 4).Get()));
  EXPECT_EQ((std::vector<std::string>{"conf.cdi", "conf.cdi.lock", "conf.xml"}), dir_.Names());
  for (bool local : {false, true}) {
    FileSystemPath p(ConfXml());
    ComPtr<ITileCacheInfo> tci;
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    ComPtr<ICacheDatasetInfo> dsi;
    ASSERT_EQ(S_OK, CacheUtils::ReadCacheConfigurationInSOC(ctx.Get(), p, &tci, &tii, &csi, &dsi, local));
    ExpectSameScheme(s, tci.Get(), tii.Get(), csi.Get());
    ASSERT_TRUE(dsi);
    ComPtr<IEnvelope> e;
    dsi->get_Extent(&e);
    ASSERT_TRUE(e);
    double c[4];
    e->QueryCoords(&c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ((std::array<double, 4>{1, 2, 3, 4}), (std::array<double, 4>{c[0], c[1], c[2], c[3]}));
  }
}

// Writing with a null dataset info makes no conf.cdi. The reader takes conf.xml first and reaches
// conf.cdi last, so it returns the error with the three scheme outputs already set. That differs
// from ReadCacheConfiguration, which hands out nothing on failure: a caller here can't read
// non-null outputs as success.
TEST_F(ConfXmlTest, InServerContextWithoutConfCdiFailsAfterHandingOutTheScheme) {
  Scheme s = MakeScheme(2);
  ComPtr<IServerContext> ctx = Context();
  ASSERT_EQ(S_OK,
            CacheUtils::WriteCacheInfoInSOC(ctx.Get(), ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get(), nullptr));
  FileSystemPath p(ConfXml());
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<ICacheDatasetInfo> dsi;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            CacheUtils::ReadCacheConfigurationInSOC(ctx.Get(), p, &tci, &tii, &csi, &dsi, false));
  EXPECT_TRUE(tci);
  EXPECT_TRUE(tii);
  EXPECT_TRUE(csi);
  EXPECT_FALSE(dsi);
}

TEST_F(ConfXmlTest, AppendExtentGrowsTheStoredExtent) {
  Scheme s = MakeScheme(1);
  // StoredExtent reads conf.cdi by way of conf.xml, so the scheme has to be there first.
  ASSERT_EQ(S_OK, CacheUtils::WriteCacheInfo(ConfXml(), s.tci.Get(), s.tii.Get(), s.csi.Get()));
  String cdi = dir_.Path("conf.cdi");
  ASSERT_EQ(S_OK, CacheUtils::AppendExtentToCDI(cdi, MakeEnvelope(0, 0, 10, 10).Get()));
  EXPECT_EQ((std::array<double, 4>{0, 0, 10, 10}), StoredExtent());
  // The result is the union of both, taken side by side: the minimums of 0 and -5 and of 0 and 2
  // give -5 and 0, the maximums of 10 and 3 and of 10 and 20 give 10 and 20.
  ASSERT_EQ(S_OK, CacheUtils::AppendExtentToCDI(cdi, MakeEnvelope(-5, 2, 3, 20).Get()));
  EXPECT_EQ((std::array<double, 4>{-5, 0, 10, 20}), StoredExtent());
  EXPECT_EQ(E_POINTER, CacheUtils::AppendExtentToCDI(cdi, nullptr));

  // A conf.cdi that holds something else is left as it is.
  dir_.Write("conf.cdi", "<PropertySet class=\"kovoSystem.PropertySet\"/>");
  // Appending has to merge with what is there, so a file of another kind stops it before it
  // writes, and the old text stays byte for byte.
  EXPECT_EQ(E_FAIL, CacheUtils::AppendExtentToCDI(cdi, MakeEnvelope(0, 0, 1, 1).Get()));
  EXPECT_EQ("<PropertySet class=\"kovoSystem.PropertySet\"/>", dir_.Read("conf.cdi"));
}

}  // namespace
