#pragma once
// The abstract base class of tile cookers. A host derives its cooker, supplies the COM identity
// (wrap it in MapCookerObject, MapCookerObject.h) and the operations the interfaces mark as the
// host's (HostOperation1 .. 9 and WriteTilingScheme), and drives it through its six interfaces
// and the protected members below. Nothing inside the library creates or calls a cooker.
//
// The base keeps the cooker's settings, its tile cache definition (tile cache info, tile image
// info, storage info, dataset info) and the values copied out of it (levels, tile size, format,
// storage), the tile image writers of the format, and the registered layer folders. Where the
// base calls its own interface operations it calls them virtually, so a deriving cooker's
// override is used.
//
// One cooker is used by one thread at a time. Copies keep their own writers, bitmaps and folder
// texts and share the COM objects; held lock handles and the bundle table stay with the original
// (BasicMapCookerMembers.h).
#include "platform/model/json/JSON.h"
#include "platform/model/map/ServiceInfos.h"
#include "tessik/BasicMapCookerMembers.h"
#include "tessik/Export.h"
#include "tessik/MapCooker.h"

namespace CacheUtils {
class TilesTable;
class CloudStorageHelper;
}
namespace cooker_parts {
struct DeletionRun;
struct TileRange;
}

// What became of a supertile; SupertileStateToStr gives its word.
enum supertileState : int32_t {
  supertileStateCooked = 0,
  supertileStateSkipped = 1,
  supertileStateExcluded = 2,
  supertileStateDeleted = 3,
};

class TESSIK_API BasicMapCooker : public ITileReader,
                                  public IMapCooker2,
                                  public IMapCooker3,
                                  public IMapCooker4,
                                  public IMapCookerImpl,
                                  public ITileAttributeInfo,
                                  protected BasicMapCookerMembers {
 public:
  // The failure limit of a tile (tile attributes).
  static constexpr uint32_t c_maxFailureCnt = 50;
  // The most levels of detail a cooker holds.
  static constexpr LONG kMaxLevels = 40;

  // Makes the definition objects (a failed creation leaves the member null), selects "PNG8",
  // reads the cache definition and learns whether tile file output is off. std::bad_alloc when
  // the registered-layer arrays cannot be had.
  BasicMapCooker();
  BasicMapCooker(const BasicMapCooker& other);
  BasicMapCooker& operator=(const BasicMapCooker& other);
  virtual ~BasicMapCooker();

  // ---- ITileReader
  // The level id of the level the resolution snaps to with hint 0 (through Snap2).
  HRESULT Snap(double resolution, LONG* level) override;
  // The resolution of the first level with that id; E_FAIL when none has it.
  HRESULT GetResolution(LONG level, double* resolution) override;
  // The level id of the level the protected Snap picks; E_FAIL when it picks none, E_INVALIDARG
  // for a hint outside 0..4.
  HRESULT Snap2(double resolution, kovoRasterResamplingHint hint, LONG* level) override;
  HRESULT get_Format(BSTR* format) override;
  HRESULT RetrieveTile(unsigned char* key, LONG level, LONG row, LONG column, SAFEARRAY** data, LONG* size,
                       double* expiry, kovoTileState* state) override;  // E_NOTIMPL

  // ---- IMapCooker
  HRESULT get_Path(BSTR* path) override;
  // Another folder (compared exactly: on Linux letter case names another folder) forgets the
  // registered layer folders.
  HRESULT put_Path(const OLECHAR* path) override;
  HRESULT get_Extent(IEnvelope** extent) override;
  // Holds a copy, gives the tile cache info an origin when it has none, squares the extent.
  HRESULT put_Extent(IEnvelope* extent) override;
  // "PNG8", "PNG24", "PNG32", "JPEG[ q]", "JPEG32", "Mixed[ q]", "JPEGPNG[ q]", "LERC[ t]",
  // "LERC2D[ t]" (any case) or any other word, kept as given without a writer.
  HRESULT put_Format(const OLECHAR* format) override;
  HRESULT get_Antialiasing(VARIANT_BOOL* on) override;
  HRESULT put_Antialiasing(VARIANT_BOOL on) override;
  HRESULT get_TileCacheInfo(ITileCacheInfo** info) override;
  HRESULT putref_TileCacheInfo(ITileCacheInfo* info) override;
  HRESULT get_NumLevels(LONG* levels) override;
  HRESULT Connect(const OLECHAR* path, const OLECHAR* name, IMap* map) override;
  HRESULT AddCachedLayers(IMap* map) override;
  HRESULT AddLayer(const OLECHAR* name, ILayer* layer) override;
  HRESULT Clear(ILayer* layer, IEnvelope* area) override;
  HRESULT ClearAll() override;
  HRESULT Draw(ILayer* layer, IDisplay* display, ITrackCancel* cancel) override;  // E_NOTIMPL
  HRESULT Snap(IDisplay* display, IEnvelope* extent) override;                     // E_NOTIMPL
  // n levels (1 .. 40) from the extent: the finest shows the shorter side on 2^(n+8) pixels,
  // each coarser level doubles the resolution. E_PENDING without an extent.
  HRESULT SetDefaultLODInfos(LONG levels) override;
  HRESULT HasLayerCache(ILayer* layer, VARIANT_BOOL* has) override;
  HRESULT PutTile(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data) override;
  HRESULT GetCacheDirectory(ILayer* layer, BSTR* folder) override;
  HRESULT QueryTilePosition(LONG* level, LONG* row, LONG* column) override;
  HRESULT PutTilePosition(LONG level, LONG row, LONG column) override;
  HRESULT get_MaxTileCount(LONG* count) override;
  HRESULT put_MaxTileCount(LONG count) override;
  HRESULT Exit() override;
  HRESULT Delete() override;

  // ---- IMapCooker2
  HRESULT get_TileImageInfo(ITileImageInfo** info) override;
  HRESULT putref_TileImageInfo(ITileImageInfo* info) override;
  HRESULT put_CacheOnDemand(VARIANT_BOOL on) override;
  HRESULT get_CacheOnDemand(VARIANT_BOOL* on) override;
  HRESULT UpdateMapServerCacheScales(IDoubleArray* scales) override;
  HRESULT GetStatusTileCount(LONG* count) override;

  // ---- IMapCooker3
  HRESULT get_CacheStorageInfo(ICacheStorageInfo** info) override;
  HRESULT putref_CacheStorageInfo(ICacheStorageInfo* info) override;
  HRESULT get_CacheDatasetInfo(ICacheDatasetInfo** info) override;
  HRESULT putref_CacheDatasetInfo(ICacheDatasetInfo* info) override;
  // Holds the storage and dataset info (E_INVALIDARG for either missing) and hands the scheme to
  // the host's WriteTilingScheme.
  HRESULT WriteTilingSchemeEx(ITileCacheInfo* tiles, ITileImageInfo* images, ICacheStorageInfo* storage,
                              ICacheDatasetInfo* dataset, const OLECHAR* text1, const OLECHAR* text2) override;
  HRESULT CleanUPState(IUnknown* context, IUnknown* layerContext, IGeometry* area, ILongArray* levels,
                       ITrackCancel* cancel) override;

  // ---- IMapCooker4
  // A missing out-parameter is E_INVALIDARG.
  HRESULT get_CacheProperties(IPropertySet** properties) override;
  HRESULT putref_CacheProperties(IPropertySet* properties) override;

  // ---- IMapCookerImpl
  HRESULT EnableLocalCaching(VARIANT_BOOL on) override;
  HRESULT PutLocalStagingPath(const OLECHAR* path) override;
  HRESULT PutTileData(ILayer* layer, LONG level, LONG row, LONG column, SAFEARRAY** data, double expiry,
                      kovoTileState state, SAFEARRAY* digest) override;
  HRESULT GetUpdatedCacheSize(double* bytes) override;
  HRESULT put_MapCookerProps(IPropertySet* properties) override;
  // S_FALSE and null when none is held.
  HRESULT get_MapCookerProps(IPropertySet** properties) override;
  HRESULT put_IsUsingCloudStorage(VARIANT_BOOL on) override;
  // 1 when set (not VARIANT_TRUE), 0 otherwise.
  HRESULT get_IsUsingCloudStorage(VARIANT_BOOL* on) override;
  HRESULT put_CloudStorage(IUnknown* storage) override;
  HRESULT get_CloudStorage(IUnknown** storage) override;
  HRESULT put_PathSeparator(const OLECHAR* separator) override;
  HRESULT get_PathSeparator(BSTR* separator) override;
  HRESULT InstallInServerURLAndMessageConnection(const OLECHAR* url, IUnknown* connection) override;
  HRESULT put_LocalStagedSchemaPath(const OLECHAR* path) override;
  HRESULT get_LocalStagedSchemaPath(BSTR* path) override;
  HRESULT GetTileDataFromBundleFile(const OLECHAR* bundle, LONG level, LONG row, LONG column, SAFEARRAY** data,
                                    double* expiry, kovoTileState* state, SAFEARRAY** digest) override;  // E_NOTIMPL
  HRESULT put_TilePackageVersion(kovoTilePackageVersion version) override;
  HRESULT get_TilePackageVersion(kovoTilePackageVersion* version) override;
  HRESULT put_IsUsingWebTileServer(VARIANT_BOOL on) override;
  HRESULT get_IsUsingWebTileServer(VARIANT_BOOL* on) override;
  HRESULT put_WebTileServerBundleURL(const OLECHAR* url) override;
  HRESULT get_WebTileServerBundleURL(BSTR* url) override;
  HRESULT put_WebTileServerTileURL(const OLECHAR* url) override;
  HRESULT get_WebTileServerTileURL(BSTR* url) override;

  // ---- ITileAttributeInfo
  HRESULT ReadTileAttributes(LONG level, LONG row, LONG column, double* expiry, kovoTileState* state,
                             SAFEARRAY** digest) override;
  HRESULT WriteTileAttributes(LONG level, LONG row, LONG column, double expiry, kovoTileState state,
                              SAFEARRAY* digest) override;

 protected:
  // Snap thresholds by resampling hint: how far (as a share of the gap) a resolution may lie
  // from the finer level towards the coarser before the coarser is taken.
  static constexpr double s_Threshold[5] = {0.99, 0.5, 0.99, 0.01, 0.5};

  // Copies tile size, levels, format (re-applied through put_Format), antialiasing, storage
  // format and packet size out of the definition objects. E_INVALIDARG, nothing changed, for
  // more than 40 levels; a failed read of the storage info is the result.
  HRESULT UpdateInfo();
  HRESULT PutCacheStorageInfo(ICacheStorageInfo* info);
  HRESULT PutCacheDatasetInfo(ICacheDatasetInfo* info);
  // Squares the extent to whole pixels of the finest level, hanging from the origin. Nothing
  // happens without levels or an extent, or when the finest resolution is not positive and finite.
  HRESULT AdjustExtent();
  // Index of the smallest resolution (0 with fewer than two levels).
  LONG FinestResolution();
  // Index of the level a resolution snaps to, -1 for none (also for a resolution that is not
  // positive and finite or a hint outside 0..4).
  LONG Snap(double resolution, kovoRasterResamplingHint hint);
  // Snaps a view of width x height pixels: the level of its mean resolution (hint 1), the view
  // moved so that its centre pixel's corner falls on that level's pixel grid. E_INVALIDARG for a
  // size below 1, E_FAIL when no level fits.
  HRESULT Snap(LONG width, LONG height, double& xmin, double& ymin, double& xmax, double& ymax, LONG& level,
               double& resolutionX, double& resolutionY);
  static double Round(double value);
  static bool CanTreatResolutionsAsEqual(double a, double b);
  // Frees the registered folder texts, lets go of the registered layers and forgets the current
  // layer folder.
  void ClearLayerCacheNames();
  // Whether the directory settings switch cache output off.
  bool QueryTileIODisabled();

  // ---- connection and layer folders (CookerConnection.cpp, CookerLayers.cpp)
  // Every name that becomes a folder (cache, map, layer) is one component: empty, ".", "..", or
  // a name holding '/', '\' or NUL is refused with E_INVALIDARG. Registrations by layer and by
  // layer info keep m_layers, m_layerInfos and m_layerCacheNames paired (null in the unused one)
  // and hold a reference to what they register.

  // Registers the folder of a layer described by a service; S_FALSE when it has one. E_PENDING
  // while not connected.
  virtual HRESULT AddLayer(const OLECHAR* name, IMapLayerInfo* info);
  // The first of the map's own layers whose name (blanks as '_') equals name without regard to
  // case, with a new reference; S_FALSE for none.
  HRESULT FindLayer(const OLECHAR* name, IMap* map, ILayer** layer);
  // The registered folder of the layer (by COM identity) or of the info (by name, any case); null
  // for none. A null layer or info asks for the default folder: the one folder registered, when
  // its own name is "_alllayers" or "tile" (any case).
  const OLECHAR* FindLayerCacheName(ILayer* layer);
  const OLECHAR* FindLayerCacheName(IMapLayerInfo* info);
  // S_OK when that exact folder text is registered, S_FALSE otherwise.
  HRESULT FindLayerCacheName(const String& folder);
  // parent/name, reused when it exists; one that came into being meanwhile moves to the first
  // free parent/"name_<k in hex>". Empty (nothing made) while tile output is disabled.
  String CreateMapCacheDirectory(String& parent, const OLECHAR* name);
  // parent/layer name (blanks as '_'), suffixed "_<k in hex>" while that text is registered;
  // made when missing. Empty (nothing made) while tile output is disabled.
  String CreateLayerCacheDirectory(String& parent, const OLECHAR* layerName);
  static void GenerateLevelSubDirName(LONG level, String& name);
  // Makes one registered folder current for cooking (registering it when needed). E_PENDING while
  // not connected, E_FAIL when no folder can be registered or found. With a map, its background
  // colour becomes the colour key of every writer.
  HRESULT Prepare(IMap* map, ILayer* layer);
  HRESULT Prepare(IMapServerInfo* serverInfo, IMapLayerInfo* layerInfo);
  HRESULT Prepare(IImageServiceInfo* imageServiceInfo);
  // Makes the cache folder and its parent when missing. S_OK.
  HRESULT VerifyConnected();
  // Gives the tile cache info the map's reference when it has none, else compares the two with
  // their XY domains set aside (ISpatialReferenceXYDomain): E_FAIL when they differ.
  HRESULT ValidateSpatialReference();

  // ---- description files (CookerDescription.cpp)
  // conf.xml with conf.cdi and conf.properties beside it. Outputs not found stay as given; a file
  // that cannot be read is logged and its HRESULT returned.
  HRESULT ReadInfo(const OLECHAR* confXml, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                   ICacheStorageInfo** storageInfo, ICacheDatasetInfo** datasetInfo);
  // conf.json. More than 40 levels: E_INVALIDARG. No member changes unless the whole read succeeds.
  HRESULT ReadConfJSON(const OLECHAR* confJson, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo);
  // conf.xml, conf.cdi (when the dataset info has an extent) and conf.properties, each replaced
  // whole, or a ready-to-serve description (conf.xml goes once it is written). The first failure
  // is the result; files not yet written stay as they were.
  HRESULT WriteInfo(const OLECHAR* confXml, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                    ICacheStorageInfo* storageInfo, ICacheDatasetInfo* datasetInfo);
  HRESULT LaydownTPK2Files(String folder, IJSONObject* root);
  bool InitializeLoggingForSharing(IPropertySet* properties);

  // ---- level folders (CookerScales.cpp)
  // Each walks the registered layer folders; a missing one is logged and gives false with nothing
  // touched. Moves never replace and are checked (see UpdateMapServerCacheScales).
  bool CreateCacheLevelDirectories(LONG count, const LONG* levelIds);
  bool RemoveCacheLevelDirectories(LONG count, const LONG* levelIds);
  bool RenameCacheLevelDirectories(LONG count, const LONG* fromIds, const LONG* toIds);

  // ---- exploded tiles and tile attributes (CookerTiles.cpp)
  // Now, UTC, as an OLE automation date: the "now" of every expiry test.
  static double CurrentVariantTime();
  // Tiles are <root>/L%02d[/Band%02d]/R%08x/C%08x.<ext>; the root is the current layer folder,
  // or the staging folder when staging is asked, local caching is on and the cache is not
  // exploded. No long-path prefix (Linux has none). Unless noCreate, the root, level and row
  // folders are made when missing (a band folder always). Empty when the root is not set.
  String GetTileFile(LONG level, LONG row, LONG column, bool noCreate, bool png, bool staging, bool band,
                     LONG bandIndex);
  // <root>/L%02d/R%08xC%08x.lock, the root the staging folder whenever staging is asked. Unless
  // noCreate, the root and level folder are made. No file is made; empty when the root is not set.
  String GetCompactTileLock(LONG level, LONG row, LONG column, bool noCreate, bool staging);
  // Decodes the tile file into m_bitmap with m_writer and masks its background. E_FAIL without
  // a writer or when the file cannot be decoded; a damaged file (7) is deleted.
  HRESULT ReadTile(const OLECHAR* path);
  // Pixels of the background colour become 0 and get their bit in m_maskBitmap, which is sized
  // to the tile (made anew, cleared, when it has another size); a smaller bitmap is masked where
  // it has pixels. Other mask bits stay.
  HRESULT Mask();
  void ResetStream();
  // Sets up m_rasterCache (created once) with the cache's definition and this cooker as its tile
  // reader, opens it on m_path and takes its dataset into m_rasterDataset.
  HRESULT CreateCacheRasterDataset(unsigned char* data, bool flag);
  // The four named attributes of a tile file; failureCount 0xFFFFFFFF writes only the first
  // three. Failures are not reported (the file keeps what it held).
  void WriteTileAttributes(const OLECHAR* path, double expiry, kovoTileState state, SAFEARRAY* digest,
                           ULONG failureCount);
  // Reads those asked for (nothing when expiry, state and failureCount are all null); outputs
  // the file does not hold keep their values. *digest receives a new 17-byte array.
  void ReadTileAttributes(const OLECHAR* path, double* expiry, kovoTileState* state, SAFEARRAY** digest,
                          ULONG* failureCount);
  // As read, except that a failed tile above the failure limit reads as state 1, a digest of
  // 0xFF bytes and an expiry of at most a day from now (a day from now when it had none).
  void ReadAdjustedTileAttributes(const OLECHAR* path, double* expiry, kovoTileState* state, SAFEARRAY** digest);

  // ---- lock files and staged bundle moves (CookerLocks.cpp)
  // Every writer of a layer folder holds "lock" open (shared); the one that may finish the cache
  // holds "lockreleased" (exclusive); a supertile's writer holds its ".lock" file (exclusive).
  // Nothing is built below an unset current layer folder: E_FAIL, false or S_FALSE.
  HRESULT CreateUpdateLock(HANDLE* lock);
  // Closes the handle, then waits in steps of 1000 ms until "lock" is gone (the last writer
  // deletes it). The wait ends after the limit (the DWORD setting "UpdateLockWaitSeconds" under
  // HKEY_CURRENT_USER\Software\KOVO\Tessik, 24 hours by default) with
  // HRESULT_FROM_WIN32(ERROR_TIMEOUT), or with E_ABORT once the tracker cancels; "lock" stays
  // for the writers still at work.
  HRESULT RemoveUpdateLock(HANDLE lock);
  HRESULT RemoveUpdateLock(HANDLE lock, ITrackCancel* cancel);
  // S_OK without a handle when "lockreleased" exists already.
  HRESULT CreateGoLock();
  // Closes the go lock (once) and deletes its file; E_FAIL, to be called again, when the delete fails.
  HRESULT RemoveGoLock();
  // Releases a held supertile lock, then takes the one of (level, row, column): false while
  // another writer holds it. A stale lock file is replaced.
  bool AcquireSupertileLock(LONG column, LONG row, LONG level, bool staging);
  bool ReleaseSupertileLock();
  // Releases the table's bundle lock, closes it and m_tilesTable, releases the supertile lock;
  // answers hr.
  HRESULT RemoveTileLock(CacheUtils::TilesTable* table, LONG hr);
  // A new BSTR; empty for a value that is no state.
  static BSTR SupertileStateToStr(supertileState state);
  // S_OK when the tracker says stop, S_FALSE otherwise (also without a tracker).
  HRESULT Canceled(ITrackCancel* tracker);
  void logError(const String& text, LONG attempt);
  // Moves a finished bundle of level m_tileLevel from stagingRoot into the current layer folder:
  // bundle, index (not for compact V2) and done marker are copied over the live ones atomically,
  // the marker last, then the staged files deleted; five attempts 500 ms apart. The live pair is
  // never left mismatched: after five failed attempts it is deleted (unless keep) only when an
  // attempt replaced part of it. E_INVALIDARG for a name that is not one ".bundle" file or a level
  // index out of range, E_FAIL when the staged files are missing or all attempts failed.
  HRESULT MoveBundleFromLocalStagingToActiveCachePath(String stagingRoot, String bundleName, bool keep);

  // ---- tile deletion (CookerDeletion.cpp, CookerBundleDeletion.cpp)
  // Deletes the tiles of the area at each level the list names (levels[i] for i below
  // m_numLevels; a negative entry is skipped), supertile by supertile in exploded storage and
  // bundle by bundle in compact storage, under the supertile and bundle locks; a supertile or
  // bundle another writer holds is skipped. Counters: m_statusTileCount and m_updatedCacheSize
  // end as minus the tiles deleted and minus their bytes. Bad input is refused before anything
  // is deleted: E_POINTER for no area or list, E_PENDING without an extent, E_INVALIDARG for a
  // tile or supertile size below one tile, a level index at or above m_numLevels or a level whose
  // resolution is not positive and finite; in compact storage E_FAIL for a packet that is not a
  // whole number of supertiles. A cancel ends it with S_FALSE, the walk position kept in
  // m_tileRow and m_tileColumn, so the same call resumes there. Every return releases the held
  // supertile lock and bundle.
  HRESULT DeleteTiles(IGeometry* area, LONG* levels, kovoMapCacheUpdateMode mode, ITrackCancel* tracker);
  // Copies the cloud copy of a bundle into the live layer folder; cloudPath receives its store
  // path. E_FAIL when the level folder or the bundle is missing on the store.
  HRESULT DownloadBundle(CacheUtils::CloudStorageHelper& store, const String& level, const String& bundleName,
                         String& cloudPath);

 private:
  // The writers of m_format; `alpha` for the exact word "JPEG32".
  void MakeWriters(bool alpha);
  // After a copy: the writers draw from this cooker's bitmap, the current folder is this cooker's
  // entry.
  void TakeOwnParts(const BasicMapCooker& from);
  // Both AddLayer: one of layer and info (or neither) registers, viaInfo tells which AddLayer.
  HRESULT RegisterFolder(const OLECHAR* name, ILayer* layer, IMapLayerInfo* info, bool viaInfo);
  // The one registered folder when it is the default folder (or the cache has the tile package
  // v2 layout) becomes current, registering it through the AddLayer viaInfo names when none is.
  HRESULT MakeDefaultFolderCurrent(bool viaInfo);
  // Prepare's folder of a layer or a layer info (null: the default folder), registered when
  // needed, made current.
  template <class Item>
  HRESULT MakeFolderCurrent(Item* item);
  // Prepare's tail: UpdateInfo and AdjustExtent.
  HRESULT FinishPrepare();
  // The public attribute operations' tile: the default folder becomes current (false, and no
  // current folder, when there is none) and *path is its tile file (MIXED: the ".png" one when
  // it exists, else the ".jpg").
  bool CurrentTileOfDefaultFolder(LONG level, LONG row, LONG column, String* path);
  // The walks of one level of DeleteTiles.
  HRESULT DeleteExplodedLevel(cooker_parts::DeletionRun& run, LONG levelId, const cooker_parts::TileRange& range);
  HRESULT DeleteBundleLevel(cooker_parts::DeletionRun& run, LONG levelId, const cooker_parts::TileRange& range);
  // For the bundle walk: whether the run's envelope area misses the whole supertile (apart from it
  // or meeting only its edge), and whether its area contains the whole supertile, which lies in
  // the reference's domain. Both false when a step cannot tell.
  void SupertileRelation(cooker_parts::DeletionRun& run, LONG levelId, LONG row, LONG column, bool* misses,
                         bool* inside);
  // The name of the folder that holds the level folders by the cache's layout: "tile" for a
  // ready-to-serve or tile package v2 cache, else "_alllayers".
  const OLECHAR* LevelRootName();
};
