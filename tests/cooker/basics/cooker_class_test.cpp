// The cooker base class: construction, the plain properties, put_Path, Delete, copies and Exit.
#include <gtest/gtest.h>

#include <string>

#include "cooker/support/TestCooker.h"
#include "platform/basekit/File.h"
#include "platform/drawkit/CacheUtils.h"
#include "platform/encodekit/JpgIO.h"
#include "platform/encodekit/PngIO.h"
#include "platform/model/environment/DirectorySettings.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/win/Heap.h"
#include "platform/win/Registry.h"
#include "support/CloudStores.h"
#include "support/TempFolder.h"

using cookertest::Cooker;
using cookertest::NewCooker;
using cookertest::Take;
using tessiktest::TempFolder;

namespace {

// The key below HKEY_CURRENT_USER under which SettingsItReads stores Directory2Disabled. A cooker
// looks at that value while it is constructed, so a test has to write it before it calls
// NewCooker.
constexpr const OLECHAR* kDirectories = u"Software\\KOVO\\Tessik\\Directories";

// A store object of the cloud kind, and one that is not.
// A real store (over a local folder) for the cooker to hold.
ComPtr<ICloudStorage> LocalStore() {
  ComPtr<ICloudStorage2> store = cloudtest::Open(cloudtest::FreshConnection(cloudtest::Kind::kLocal));
  return ComPtr<ICloudStorage>(store.Get());
}
// A COM object that offers IClone but neither ICloudStorage nor IMessageConnection. Handing it to
// the cooker shows what happens when the query for the wanted interface fails. Its methods answer
// E_NOTIMPL because the tests need nothing but its identity.
class NotAStore final : public ComObject<IClone> {
 public:
  HRESULT Clone(IClone**) override { return E_NOTIMPL; }
  HRESULT Assign(IClone*) override { return E_NOTIMPL; }
  HRESULT IsEqual(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Reads the reference count without changing it: AddRef raises it and Release returns the value
// after lowering it again. With one holder the count goes 1, 2, 1 and the result is 1. The caller
// must hold a reference of its own, which is part of the result, and no other thread may take or
// drop one meanwhile.
ULONG RefsOf(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// One flag for each helper object a cooker creates for itself during construction. False means
// that creation was made to fail, so the member is expected to be null while the construction as a
// whole still succeeds.
struct Defaults {
  bool blobStream, envelope, properties, tileCacheInfo, tileImageInfo, storageInfo;
};

// Checks a cooker nobody has touched yet. What depends on a created object follows `made`;
// everything else must be the same in each case. An ASSERT that fails in here leaves just this
// helper, and the caller's loop goes on with its next case.
void ExpectDefaults(Cooker& c, const Defaults& made) {
  const auto& m = c.M();
  EXPECT_EQ(made.blobStream, m.m_blobStream != nullptr);
  EXPECT_EQ(made.envelope, m.m_scratchEnvelope != nullptr);
  EXPECT_EQ(made.properties, m.m_cacheProperties != nullptr);
  EXPECT_EQ(made.tileCacheInfo, m.m_tileCacheInfo != nullptr);
  EXPECT_EQ(made.tileImageInfo, m.m_tileImageInfo != nullptr);
  EXPECT_EQ(made.storageInfo, m.m_cacheStorageInfo != nullptr);
  // The dataset info has no flag in Defaults because construction never makes one: it is null even
  // when nothing fails.
  EXPECT_EQ(nullptr, m.m_cacheDatasetInfo.Get());

  BSTR format = nullptr;
  EXPECT_EQ(S_OK, c.get_Format(&format));
  EXPECT_EQ(u"PNG8", Take(format));
  ASSERT_TRUE(m.m_writer);
  // The writer is held through a base type, while image mode and colour key are asked of PngIO,
  // hence the cast. It also proves that PNG8 is served by a PngIO and not by some other writer.
  auto* png = dynamic_cast<PngIO*>(m.m_writer.get());
  ASSERT_NE(nullptr, png);
  EXPECT_EQ(8, png->GetImageMode());
  EXPECT_EQ(0xFDFDFDu, png->GetColorKeyTransparency());
  // The writer draws from the cooker's own bitmap object and not from a copy of it. Copying a
  // cooker therefore has to point the new writers at the new bitmap, which the copy test below
  // checks.
  EXPECT_EQ(m.m_bitmap.get(), png->GetSurface());
  // These two form the pair a Mixed format uses. In a single format such as PNG8 they stay null
  // and m_writer does the work.
  EXPECT_FALSE(m.m_pngWriter);
  EXPECT_FALSE(m.m_jpegWriter);
  EXPECT_EQ(0, m.m_quality) << "PNG8 reads no quality";

  // Starting at -1 tells a getter that writes 0 from one that returns S_OK and writes nothing. The
  // tile position below starts at -1 for the same reason.
  LONG n = -1;
  EXPECT_EQ(S_OK, c.get_MaxTileCount(&n));
  EXPECT_EQ(0, n);
  ComPtr<IEnvelope> extent;
  // No extent is still S_OK with a null pointer, so callers have to test the pointer and not the
  // result. get_MapCookerProps behaves differently and reports S_FALSE.
  EXPECT_EQ(S_OK, c.get_Extent(&extent));
  EXPECT_EQ(nullptr, extent.Get());
  BSTR path = nullptr;
  EXPECT_EQ(S_OK, c.get_Path(&path));
  EXPECT_EQ(u"", Take(path));
  LONG level = -1, row = -1, column = -1;
  EXPECT_EQ(S_OK, c.QueryTilePosition(&level, &row, &column));
  EXPECT_EQ(0, level + row + column);
  EXPECT_EQ(S_OK, c.get_NumLevels(&n));
  EXPECT_EQ(0, n);

  // The sizes are read from the objects made just before. Without a tile cache info the tile width
  // stays 0; without a storage info the packet size stays 0 and the storage mode is Compact
  // instead of the CompactV2 that a fresh storage info brings.
  EXPECT_EQ(made.tileCacheInfo ? 256 : 0, m.m_tileWidth) << "tile size from the fresh tile cache info";
  EXPECT_EQ(made.storageInfo ? 128 : 0, m.m_packetSize);
  EXPECT_EQ(made.storageInfo ? kovoMapCacheStorageModeCompactV2 : kovoMapCacheStorageModeCompact, m.m_storageFormat);
  EXPECT_EQ(4096, m.m_supertileWidth);
  EXPECT_EQ(4096, m.m_supertileHeight);
  EXPECT_EQ(0xFDFDFDu, m.m_backgroundColor);
  EXPECT_EQ(VARIANT_TRUE, m.m_optionFlag);
  EXPECT_EQ(kovoTilePackageVersionNone, m.m_tilePackageVersion);
  // Room for 8 entries is there before any layer is registered, so construction allocates three
  // array blocks. Those are the allocations the next but one test makes fail in turn.
  EXPECT_EQ(8, m.m_layers.capacity);
  EXPECT_EQ(8, m.m_layerCacheNames.capacity);
  EXPECT_EQ(8, m.m_layerInfos.capacity);
  EXPECT_EQ(0, m.m_layerCacheNames.count);
  EXPECT_EQ(nullptr, static_cast<HANDLE>(m.m_goLock));
  EXPECT_EQ(nullptr, static_cast<CacheUtils::TilesTable*>(m.m_tilesTable));
  EXPECT_FALSE(m.m_tileIODisabled);
  EXPECT_FALSE(m.m_sharingLogger.IsInitialized());
  EXPECT_EQ(-1, m.m_sharingLogger.GetCurrentJobID());
  // The bitmap object exists from the start but has no pixels until Create is called. The writer
  // needs the object this early because it already refers to it as its surface.
  ASSERT_TRUE(m.m_bitmap);
  EXPECT_TRUE(m.m_bitmap->IsEmpty());
  ASSERT_TRUE(m.m_maskBitmap);
}

}  // namespace

// A helper object that cannot be created must not stop a cooker from being made. Each case lets
// one class fail, then expects null in that member alone and the usual defaults elsewhere, apart
// from the sizes that would have been read from it.
TEST(CookerConstruction, DefaultsAlsoWhenACreatedClassFails) {
  struct Case {
    const char* name;
    // GUID_NULL matches none of the classes, so the first case runs without a failure. The
    // directory settings have a case but no flag: the cooker asks them during construction, and
    // their failure shows in none of the members checked here.
    CLSID failing;
    Defaults made;
  } cases[] = {
      {"nothing fails", GUID_NULL, {true, true, true, true, true, true}},
      {"blob stream", CLSID_MemoryBlobStream, {false, true, true, true, true, true}},
      {"envelope", kEnvelopeClass, {true, false, true, true, true, true}},
      {"property set", CLSID_PropertySet, {true, true, false, true, true, true}},
      {"tile cache info", kTileCacheInfoClass, {true, true, true, false, true, true}},
      {"tile image info", kTileImageInfoClass, {true, true, true, true, false, true}},
      {"storage info", kCacheStorageInfoClass, {true, true, true, true, true, false}},
      {"directory settings", kDirectorySettingsClass, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed before NewCooker, since the creations happen inside the constructor. It is declared
    // ahead of the cooker and so outlives it, which means the getters in ExpectDefaults run under
    // the same failure.
    com::ScopedCreationFailure fail(c.failing, E_OUTOFMEMORY);
    auto cooker = NewCooker();
    ASSERT_TRUE(cooker);
    ExpectDefaults(*cooker, c.made);
  }
}

// Unlike a missing helper object, a missing block for one of the three layer arrays is fatal. The
// loop lets 0, 1 and 2 allocations succeed first, so the first, second and third block fail in
// turn, the later two after earlier blocks were already obtained.
TEST(CookerConstruction, ALayerArrayBlockThatCannotBeHadFailsTheConstruction) {
  const LONG users = WGX::CacheUtilsUsers();
  for (int successes = 0; successes < 3; ++successes) {
    heaptest::ScopedAllocFailure fail(successes);
    EXPECT_THROW(Cooker cooker, std::bad_alloc) << successes;
  }
  // C++ does not run the destructor of an object whose constructor threw. A start of the cache
  // utilities made before the throw would therefore stay counted unless something already built
  // took it back.
  EXPECT_EQ(users, WGX::CacheUtilsUsers()) << "a cooker that was never made started nothing";
}

// These settings are read once per cooker, during construction. That is why each check makes a new
// cooker after changing the registry or the sharing flag instead of asking an existing one again.
TEST(CookerConstruction, SettingsItReads) {
  // Declared ahead of all the writes, so that it is destroyed after everything else in the test.
  platform::ScopedRegistryTestValues restore;
  const OLECHAR* toolbox = u"SOFTWARE\\KOVO\\UlmToolbox\\Settings";
  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, toolbox, u"ExportShapesWorkspace", u"/data/shapes.gdb");
  EXPECT_EQ(u"/data/shapes.gdb", NewCooker()->M().m_exportShapesWorkspace.str());
  // 300 characters exceed the limit of 260. The outcome is an empty workspace and not the first
  // 260 characters, so a path is never used cut short.
  const std::u16string tooLong(300, u'x');
  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, toolbox, u"ExportShapesWorkspace", tooLong.c_str());
  EXPECT_EQ(u"", NewCooker()->M().m_exportShapesWorkspace.str()) << "beyond 260 characters the value is not read";

  // Cache output switched off in the directory settings, unless sharing flag 0 says otherwise.
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kDirectories, u"Directory2Disabled", 1);
  EXPECT_TRUE(NewCooker()->M().m_tileIODisabled);
  ServiceUtilities::SetSharingFlag(0, true);
  EXPECT_FALSE(NewCooker()->M().m_tileIODisabled);
  // The sharing flag belongs to the process and not to a cooker, so it is set back here. With it
  // off and Directory2Disabled still 1, the last check can get its false from nothing but the
  // settings object that could not be created.
  ServiceUtilities::SetSharingFlag(0, false);
  com::ScopedCreationFailure noSettings(kDirectorySettingsClass, E_FAIL);
  EXPECT_FALSE(NewCooker()->M().m_tileIODisabled) << "no settings object: output stays on";
}

TEST(CookerConstruction, EveryCookerStartsTheCacheUtilitiesOnceAndStopsThemOnce) {
  const LONG users = WGX::CacheUtilsUsers();
  {
    auto a = NewCooker();
    EXPECT_EQ(users + 1, WGX::CacheUtilsUsers());
    // The copy constructor has to start the utilities as well. Both objects stop them once when
    // they go, so an uncounted copy would leave the count one below where it began.
    Cooker b(*a);
    EXPECT_EQ(users + 2, WGX::CacheUtilsUsers());
  }
  EXPECT_EQ(users, WGX::CacheUtilsUsers());
}

TEST(CookerProperties, FlagsAndCountsStoreAsThePropertiesSay) {
  auto c = NewCooker();
  const auto& m = c->M();
  // The three flags convert their input differently. Local caching and cache on demand are on for
  // exactly VARIANT_TRUE, which is -1, so 1 and 5 turn them off. The cloud flag is on for anything
  // but 0 and is handed out as 1. A caller passing a C++ true, which becomes 1, gets different
  // answers from them.
  struct Case {
    const char* name;
    VARIANT_BOOL in;
    bool localCaching, onDemand, cloud;
  } cases[] = {
      {"VARIANT_TRUE", VARIANT_TRUE, true, true, true},
      {"1", 1, false, false, true},
      {"5", 5, false, false, true},
      {"0", 0, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->EnableLocalCaching(k.in);
    c->put_CacheOnDemand(k.in);
    c->put_IsUsingCloudStorage(k.in);
    EXPECT_EQ(k.localCaching, m.m_localCaching);
    // 7 is a value neither getter returns, so get_CacheOnDemand has to write for the check to
    // pass.
    VARIANT_BOOL v = 7;
    c->get_CacheOnDemand(&v);
    EXPECT_EQ(k.onDemand ? VARIANT_TRUE : 0, v);
    c->get_IsUsingCloudStorage(&v);
    EXPECT_EQ(k.cloud ? 1 : 0, v) << "1, not VARIANT_TRUE";
  }

  EXPECT_EQ(S_OK, c->put_MaxTileCount(12));
  // 0 is what an untouched cooker reports, yet it cannot be set. A refused count changes nothing,
  // so 12 is still there afterwards.
  EXPECT_EQ(E_INVALIDARG, c->put_MaxTileCount(0));
  EXPECT_EQ(E_INVALIDARG, c->put_MaxTileCount(-3));
  LONG n = 0;
  c->get_MaxTileCount(&n);
  EXPECT_EQ(12, n);

  EXPECT_EQ(S_OK, c->PutTilePosition(3, 4, 5));
  LONG level = 0, row = 0, column = 0;
  // All three pointers are checked before the first write. Were each checked just before its own
  // write, level would already be 3 here.
  EXPECT_EQ(E_POINTER, c->QueryTilePosition(&level, nullptr, &column));
  EXPECT_EQ(0, level) << "nothing written when an out-parameter is missing";
  EXPECT_EQ(S_OK, c->QueryTilePosition(&level, &row, &column));
  EXPECT_EQ(3, level);
  EXPECT_EQ(4, row);
  EXPECT_EQ(5, column);

  // The size is signed and passes through unclamped: -350 in the member comes out as -350.0.
  c->M().m_updatedCacheSize = -350;
  double bytes = 0;
  EXPECT_EQ(S_OK, c->GetUpdatedCacheSize(&bytes));
  EXPECT_EQ(-350.0, bytes);

  c->put_TilePackageVersion(static_cast<kovoTilePackageVersion>(7));
  kovoTilePackageVersion version{};
  c->get_TilePackageVersion(&version);
  EXPECT_EQ(7, version) << "stored as given";
  // This flag is stored raw, unlike the cloud flag above: 3 comes back as 3, not as 1 or
  // VARIANT_TRUE. A caller should test it against 0.
  c->put_IsUsingWebTileServer(3);
  VARIANT_BOOL web = 0;
  c->get_IsUsingWebTileServer(&web);
  EXPECT_EQ(3, web);
}

// Runs one check over four text properties through pointers to member functions. For each of them
// a null text is accepted and clears the value, and the getter then gives an empty text, while a
// null out-parameter is refused.
TEST(CookerProperties, TextsRoundTrip) {
  auto c = NewCooker();
  struct Case {
    const char* name;
    HRESULT (IMapCookerImpl::*put)(const OLECHAR*);
    HRESULT (IMapCookerImpl::*get)(BSTR*);
  } cases[] = {
      {"path separator", &IMapCookerImpl::put_PathSeparator, &IMapCookerImpl::get_PathSeparator},
      {"staged schema", &IMapCookerImpl::put_LocalStagedSchemaPath, &IMapCookerImpl::get_LocalStagedSchemaPath},
      {"bundle URL", &IMapCookerImpl::put_WebTileServerBundleURL, &IMapCookerImpl::get_WebTileServerBundleURL},
      {"tile URL", &IMapCookerImpl::put_WebTileServerTileURL, &IMapCookerImpl::get_WebTileServerTileURL},
  };
  // The table holds members of IMapCookerImpl, so the calls go through a pointer to that
  // interface.
  IMapCookerImpl* impl = c.Get();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(S_OK, (impl->*k.put)(u"/srv/ä/x"));
    BSTR out = nullptr;
    EXPECT_EQ(S_OK, (impl->*k.get)(&out));
    EXPECT_EQ(u"/srv/ä/x", Take(out));
    EXPECT_EQ(S_OK, (impl->*k.put)(nullptr));
    EXPECT_EQ(S_OK, (impl->*k.get)(&out));
    EXPECT_EQ(u"", Take(out));
    EXPECT_EQ(E_POINTER, (impl->*k.get)(nullptr));
  }
  c->PutLocalStagingPath(u"/stage");
  EXPECT_EQ(u"/stage", c->M().m_localStagingPath.view());
}

TEST(CookerProperties, HeldObjects) {
  auto c = NewCooker();
  // Map cooker properties: S_FALSE and null while none is held.
  ComPtr<IPropertySet> props;
  EXPECT_EQ(S_FALSE, c->get_MapCookerProps(&props));
  EXPECT_EQ(nullptr, props.Get());
  ComPtr<IPropertySet> set;
  ASSERT_EQ(S_OK, CreateObject(CLSID_PropertySet, &set));
  EXPECT_EQ(S_OK, c->put_MapCookerProps(set));
  EXPECT_EQ(S_OK, c->get_MapCookerProps(&props));
  EXPECT_EQ(set.Get(), props.Get());
  EXPECT_EQ(S_OK, c->put_MapCookerProps(nullptr));
  EXPECT_EQ(S_FALSE, c->get_MapCookerProps(&props));

  // Cache properties: a missing out-parameter and a null set are E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, c->get_CacheProperties(nullptr));
  ComPtr<IPropertySet> first;
  c->get_CacheProperties(&first);
  ASSERT_TRUE(first);
  // Null is refused here and the set made at construction stays, whereas put_MapCookerProps above
  // takes null to drop what it holds. Code that uses the cache properties after a failed put still
  // finds the earlier set.
  EXPECT_EQ(E_INVALIDARG, c->putref_CacheProperties(nullptr));
  EXPECT_EQ(first.Get(), c->M().m_cacheProperties.Get());
  EXPECT_EQ(S_OK, c->putref_CacheProperties(set));
  EXPECT_EQ(set.Get(), c->M().m_cacheProperties.Get());

  // The cloud store is held through its interface and handed out without a reference.
  auto store = LocalStore();
  EXPECT_EQ(S_OK, c->put_CloudStorage(store));
  // A plain pointer on purpose: a ComPtr would release a reference that get_CloudStorage never
  // added.
  IUnknown* out = nullptr;
  // Counted after put_CloudStorage, so the cooker's own reference is included and the getter alone
  // could change the number.
  const ULONG refs = RefsOf(store);
  EXPECT_EQ(S_OK, c->get_CloudStorage(&out));
  EXPECT_EQ(static_cast<IUnknown*>(store.Get()), out);
  EXPECT_EQ(refs, RefsOf(store)) << "no new reference: the caller releases nothing";
  auto notStore = MakeComObject<NotAStore, IClone>();
  // An object without the store interface is no error, but it replaces the store held so far with
  // null. S_OK from this setter therefore does not mean that a store is present. The message
  // connection at the end of the test follows the same rule.
  EXPECT_EQ(S_OK, c->put_CloudStorage(notStore));
  EXPECT_EQ(nullptr, c->M().m_cloudStorage.Get());
  EXPECT_EQ(S_OK, c->get_CloudStorage(&out));
  EXPECT_EQ(nullptr, out);

  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(S_OK, CreateObject(kMessageConnectionClass, &connection));
  EXPECT_EQ(S_OK, c->InstallInServerURLAndMessageConnection(u"https://maps/srv", connection));
  EXPECT_EQ(connection.Get(), c->M().m_messageConnection.Get());
  EXPECT_EQ(u"https://maps/srv", c->M().m_serverURL.str());
  EXPECT_EQ(S_OK, c->InstallInServerURLAndMessageConnection(u"x", notStore));
  EXPECT_EQ(nullptr, c->M().m_messageConnection.Get());
}

// Each of these getters refuses a null out-parameter with E_POINTER. get_CacheProperties is left
// out because it answers E_INVALIDARG, as HeldObjects checks.
TEST(CookerProperties, MissingOutParametersAreRefused) {
  auto c = NewCooker();
  EXPECT_EQ(E_POINTER, c->get_Path(nullptr));
  EXPECT_EQ(E_POINTER, c->get_Extent(nullptr));
  EXPECT_EQ(E_POINTER, c->get_Format(nullptr));
  EXPECT_EQ(E_POINTER, c->get_Antialiasing(nullptr));
  EXPECT_EQ(E_POINTER, c->get_TileCacheInfo(nullptr));
  EXPECT_EQ(E_POINTER, c->get_TileImageInfo(nullptr));
  EXPECT_EQ(E_POINTER, c->get_CacheStorageInfo(nullptr));
  EXPECT_EQ(E_POINTER, c->get_CacheDatasetInfo(nullptr));
  EXPECT_EQ(E_POINTER, c->get_NumLevels(nullptr));
  EXPECT_EQ(E_POINTER, c->get_MaxTileCount(nullptr));
  EXPECT_EQ(E_POINTER, c->get_CacheOnDemand(nullptr));
  EXPECT_EQ(E_POINTER, c->GetStatusTileCount(nullptr));
  EXPECT_EQ(E_POINTER, c->GetUpdatedCacheSize(nullptr));
  EXPECT_EQ(E_POINTER, c->get_MapCookerProps(nullptr));
  EXPECT_EQ(E_POINTER, c->get_IsUsingCloudStorage(nullptr));
  EXPECT_EQ(E_POINTER, c->get_CloudStorage(nullptr));
  EXPECT_EQ(E_POINTER, c->get_TilePackageVersion(nullptr));
  EXPECT_EQ(E_POINTER, c->get_IsUsingWebTileServer(nullptr));
}

// The base class answers E_NOTIMPL for drawing, snapping and reading tiles, whatever the
// arguments: the last call has a bundle name and still gets the same result as those with nulls.
TEST(CookerProperties, TheHostsOperationsAreNotTheBases) {
  auto c = NewCooker();
  EXPECT_EQ(E_NOTIMPL, c->Draw(nullptr, nullptr, nullptr));
  IMapCooker2* i = c.Get();
  EXPECT_EQ(E_NOTIMPL, i->Snap(static_cast<IDisplay*>(nullptr), nullptr));
  EXPECT_EQ(E_NOTIMPL, c->RetrieveTile(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, c->GetTileDataFromBundleFile(u"R0000C0000.bundle", 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(CookerIdentity, AnswersItsSevenInterfacesAsOneObject) {
  auto c = NewCooker();
  // One interface is named to start from, since a cooker has several interface bases. The query
  // then gives the object's identity, against which each of the seven answers is compared.
  ComPtr<IUnknown> unknown = ComPtr<IUnknown>::QueryFrom(static_cast<IMapCooker3*>(c.Get()));
  ASSERT_TRUE(unknown);
  const GUID iids[] = {ITileReader::iid, IMapCooker::iid, IMapCooker2::iid, IMapCooker3::iid,
                       IMapCooker4::iid, IMapCookerImpl::iid, ITileAttributeInfo::iid};
  for (const GUID& iid : iids) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(S_OK, unknown->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf())));
    // Pointers to different interfaces of one object may differ in address, so comparing them
    // directly would prove nothing. COM identity is decided by the IUnknown each of them returns.
    EXPECT_TRUE(IsSameObject(p, unknown));
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(IClone::iid, reinterpret_cast<void**>(none.GetAddressOf())));
  EXPECT_EQ(nullptr, none.Get());
  // The format getter is one body behind both interfaces.
  BSTR a = nullptr, b = nullptr;
  static_cast<ITileReader*>(c.Get())->get_Format(&a);
  static_cast<IMapCooker2*>(c.Get())->get_Format(&b);
  EXPECT_EQ(Take(a), Take(b));
}

TEST(CookerPath, AnotherFolderForgetsTheRegisteredFolders) {
  auto layer = [] {
    ComPtr<ILayer> l;
    CreateObject(kFeatureLayerClass, &l);
    return l;
  }();
  // The registered folders are forgotten when a non-empty path changes to another text. The
  // comparison respects letter case, so Map and MAP are two folders. Going from no path to a first
  // one keeps them, although the text changes there too.
  struct Case {
    const char* name;
    const OLECHAR* before;
    const OLECHAR* after;
    bool forgets;
    std::u16string stored;
  } cases[] = {
      {"the same folder", u"/srv/cache/Map", u"/srv/cache/Map", false, u"/srv/cache/Map"},
      {"other letter case names another folder", u"/srv/cache/Map", u"/srv/cache/MAP", true, u"/srv/cache/MAP"},
      {"another folder", u"/srv/cache/Map", u"/srv/cache/Other", true, u"/srv/cache/Other"},
      {"null", u"/srv/cache/Map", nullptr, true, u""},
      {"no folder before", u"", u"/srv/cache/Map", false, u"/srv/cache/Map"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewCooker();
    // Written straight into the member so that put_Path runs once in each case, with a folder
    // already registered.
    c->M().m_path = k.before;
    c->Register(u"/srv/cache/Map/Roads", layer);
    // The current folder is a bare pointer into the text of a registered entry. When put_Path
    // frees the entries it has to clear this pointer too, or it would point at freed memory.
    c->M().m_currentLayerFolder = c->M().m_layerCacheNames.elements[0]->c_str();
    // Taken after Register, so it includes the cooker's reference. Forgetting the entry must bring
    // the count down by exactly that one.
    const ULONG held = RefsOf(layer);
    EXPECT_EQ(S_OK, c->put_Path(k.after));
    EXPECT_EQ(k.stored, c->M().m_path.str());
    EXPECT_EQ(k.forgets ? 0 : 1, c->M().m_layerCacheNames.count);
    EXPECT_EQ(k.forgets ? 0 : 1, c->M().m_layers.count);
    EXPECT_EQ(k.forgets, c->M().m_currentLayerFolder == nullptr);
    EXPECT_EQ(k.forgets ? held - 1 : held, RefsOf(layer)) << "a forgotten layer is let go";
  }
}

// Delete removes the cache folder with all its levels and then its parent, but the parent only
// when nothing else is in it. It also lets go of the cache object and keeps the path, so the
// cooker still knows where its cache was.
TEST(CookerDelete, RemovesTheCacheFolderAndItsEmptyParent) {
  struct Case {
    const char* name;
    bool siblingInParent;
    bool trailingSeparator;
  } cases[] = {{"parent left empty", false, false}, {"parent holds more", true, false}, {"trailing /", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder tmp;
    const String parent = tmp.Path("caches"), cache = tmp.Path("caches/Map/Layers/_alllayers/L00");
    ASSERT_TRUE(File::CreateDirectories(cache));
    if (k.siblingInParent) {
      ASSERT_TRUE(File::CreateDirectories(tmp.Path("caches/Other")));
    }
    auto c = NewCooker();
    c->M().m_cacheObject = ComPtr<IUnknown>(LocalStore().Get());
    String path = tmp.Path("caches/Map");
    // With a separator at the end, cutting at the last one would give caches/Map itself as the
    // parent, and the empty caches folder would stay behind.
    if (k.trailingSeparator) path += u"/";
    c->put_Path(path);
    EXPECT_EQ(S_OK, c->Delete());
    EXPECT_FALSE(File::Exists(tmp.Path("caches/Map")));
    EXPECT_EQ(k.siblingInParent, File::Exists(parent));
    EXPECT_TRUE(File::Exists(tmp.Path())) << "only the cache's own parent goes";
    EXPECT_EQ(nullptr, c->M().m_cacheObject.Get());
    EXPECT_EQ(path, c->M().m_path) << "the path stays";
  }
  auto c = NewCooker();
  EXPECT_EQ(S_OK, c->Delete()) << "no path: nothing to delete";
}

TEST(CookerCopy, ACopyOwnsItsWritersBitmapsAndFolderTexts) {
  auto layer = [] {
    ComPtr<ILayer> l;
    CreateObject(kFeatureLayerClass, &l);
    return l;
  }();
  auto original = NewCooker();
  // One text sets both format and quality: Mixed creates the PNG and the JPEG writer, and 60 goes
  // to the JPEG one. get_Format later returns Mixed without the number.
  ASSERT_EQ(S_OK, original->put_Format(u"Mixed 60"));
  ASSERT_TRUE(original->M().m_bitmap->Create(4, 2, 32));
  // In a bitmap 4 pixels wide, index 5 lies in the second row, second column. The value differs
  // from an empty pixel, so it shows that the pixels were copied and not just the size.
  original->M().m_bitmap->GetPixels()[5] = 0x80112233;
  original->Register(u"/srv/cache/a", layer);
  original->Register(u"/srv/cache/b", layer);
  // Points at the second entry, so a copy has to find the matching entry of its own; taking over
  // the pointer would leave it inside the original's text.
  original->M().m_currentLayerFolder = original->M().m_layerCacheNames.elements[1]->c_str();
  // Nothing reads this variable. Its address merely gives m_tilesTable a non-null value, as the
  // made-up numbers do for the two locks.
  int fakeTable = 0;
  original->M().m_goLock = reinterpret_cast<HANDLE>(0x1234);
  original->M().m_supertileLock = reinterpret_cast<HANDLE>(0x5678);
  original->M().m_tilesTable = reinterpret_cast<CacheUtils::TilesTable*>(&fakeTable);
  // Includes the local pointer and the two entries registered above; the counts below are measured
  // from here.
  const ULONG layerRefs = RefsOf(layer);

  // Used after copy construction, assignment and self-assignment, because all three must end in
  // the same state: own writers, bitmap and folder texts, but shared definition objects.
  auto check = [&](Cooker& copy) {
    const auto& o = original->M();
    const auto& m = copy.M();
    BSTR format = nullptr;
    copy.get_Format(&format);
    EXPECT_EQ(u"Mixed", Take(format));
    ASSERT_TRUE(m.m_pngWriter && m.m_jpegWriter);
    EXPECT_NE(o.m_pngWriter.get(), m.m_pngWriter.get());
    EXPECT_NE(o.m_jpegWriter.get(), m.m_jpegWriter.get());
    EXPECT_EQ(60, m.m_jpegWriter->GetQuality());
    EXPECT_TRUE(dynamic_cast<PngIO*>(m.m_pngWriter.get())->GetTrueAlpha());
    EXPECT_EQ(m.m_bitmap.get(), m.m_pngWriter->GetSurface()) << "the copy's writers draw from its own bitmap";
    EXPECT_EQ(m.m_bitmap.get(), m.m_jpegWriter->GetSurface());
    ASSERT_NE(o.m_bitmap.get(), m.m_bitmap.get());
    ASSERT_EQ(4, m.m_bitmap->GetWidth());
    EXPECT_EQ(0x80112233u, m.m_bitmap->GetPixels()[5]);
    ASSERT_EQ(2, m.m_layerCacheNames.count);
    EXPECT_NE(o.m_layerCacheNames.elements[1], m.m_layerCacheNames.elements[1]);
    EXPECT_EQ(*o.m_layerCacheNames.elements[1], *m.m_layerCacheNames.elements[1]);
    EXPECT_EQ(m.m_layerCacheNames.elements[1]->c_str(), m.m_currentLayerFolder) << "the copy's own entry";
    EXPECT_EQ(o.m_tileCacheInfo.Get(), m.m_tileCacheInfo.Get()) << "definition objects are shared";
  };

  {
    Cooker copy(*original);
    check(copy);
    EXPECT_EQ(nullptr, static_cast<HANDLE>(copy.M().m_goLock)) << "a held lock has one owner";
    EXPECT_EQ(nullptr, static_cast<HANDLE>(copy.M().m_supertileLock));
    EXPECT_EQ(nullptr, static_cast<CacheUtils::TilesTable*>(copy.M().m_tilesTable));
    EXPECT_EQ(layerRefs + 2, RefsOf(layer)) << "each copied entry holds the layer";

    auto target = NewCooker();
    target->M().m_goLock = reinterpret_cast<HANDLE>(0x9999);
    // An entry the assignment has to replace. Had it been kept, the check would count three
    // folders instead of two.
    target->Register(u"/elsewhere");
    *target = *original;
    check(*target);
    EXPECT_EQ(reinterpret_cast<HANDLE>(0x9999), static_cast<HANDLE>(target->M().m_goLock)) << "the target keeps its own";
    // Two entries in `copy` and two in `target`, each holding the layer once.
    EXPECT_EQ(layerRefs + 4, RefsOf(layer));
    *target = *target;
    // Self-assignment must not free the bitmap, writers or texts before reading them; the same
    // checks have to hold as before it.
    check(*target);
  }
  EXPECT_EQ(layerRefs, RefsOf(layer));
  // The original is untouched by its copies going away (under ASan: nothing freed twice).
  EXPECT_EQ(0x80112233u, original->M().m_bitmap->GetPixels()[5]);
  EXPECT_EQ(u"/srv/cache/b", original->M().m_layerCacheNames.elements[1]->str());
  // The made-up handles and table address are taken out before the original is destroyed, so that
  // its teardown meets none of them.
  original->M().m_goLock = nullptr;
  original->M().m_supertileLock = nullptr;
  original->M().m_tilesTable = nullptr;
}

TEST(CookerExitDeathTest, EndsTheProcessWithExitCodeZero) {
  // In this style the death test runs the test program anew for the child instead of going on in a
  // plain fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The abort after Exit catches a version that returns: the child would then end by a signal and
  // not with code 0.
  EXPECT_EXIT(
      {
        auto c = NewCooker();
        c->Exit();
        std::abort();
      },
      ::testing::ExitedWithCode(0), "");
}
