// The cooker's description files: conf.xml with conf.cdi and conf.properties, conf.json, root.json,
// and the sharing settings that every connection reads first.
#include <cmath>
#include <vector>

#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "cooker/CookerFolders.h"
#include "platform/basekit/File.h"
#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/Variant.h"
#include "platform/model/cacheinfo/ConfJSON.h"
#include "platform/model/stream/Stream.h"
#include "platform/publishkit/ServiceUtilities.h"
#include "platform/servekit/JSONFile.h"
#include "platform/win/FileApi.h"
#include "tessik/BasicMapCooker.h"
#include "tessik/CacheConfig.h"
#include "tessik/CacheFormat.h"

namespace names = CacheUtils::names;
namespace config = CacheUtils::config_detail;
using cooker_folders::Join;

namespace {

// The property that holds the content type: SetContentType writes it, and ReadInfo looks for it
// before filling in a default.
constexpr const OLECHAR* kContentTypeKey = u"CacheTileContentType";
constexpr const OLECHAR* kReadInfoSource = u"BasicMapCooker::ReadInfo";
constexpr LONG kReadInfoCode = 10834;
constexpr LONG kWriteRTSCode = 10003;

// One object read from an XML file, its failure logged in the words of the step that failed.
HRESULT ReadLogged(const String& path, ComPtr<IUnknown>& object) {
  // ReadObjectFromFile reports through this which step failed, and that selects the log text. A
  // failure to make the objects says nothing about the file, so it returns E_FAIL without a log
  // entry.
  config::ReadStep failed = config::ReadStep::kNone;
  HRESULT hr = config::ReadObjectFromFile(path, object, &failed);
  if (FAILED(hr) && failed == config::ReadStep::kMake) return E_FAIL;
  if (FAILED(hr)) {
    const OLECHAR* text = failed == config::ReadStep::kLoad ? u"Failed to load from file from this path %s"
                                                            : u"Failed to read using xml reader ReadFrom on xmlSerializer %s";
    ServerLogger().LogMessage(1, kReadInfoSource, kReadInfoCode, String::Format(text, path.c_str()));
  }
  return hr;
}

// What the tiles of a format show.
const OLECHAR* ContentTypeOf(ITileImageInfo* tii) {
  BString word;
  // Without an image info, or with one whose format cannot be read, the tiles count as a plain
  // map.
  if (!tii || FAILED(tii->get_Format(&word))) return u"Map";
  const String format = word.ToString();
  // Whole words are compared, so LERC2D is not taken for LERC: the first gives "Raster" and the
  // second "Elevation".
  if (format.EqualsNoCase(u"LERC")) return u"Elevation";
  if (format.EqualsNoCase(u"RAW") || format.EqualsNoCase(u"LERC2D")) return u"Raster";
  return u"Map";
}

// A text property; false when the set has none or holds another type.
bool TextProperty(IPropertySet* properties, const OLECHAR* name, String* text) {
  // A null `text` merely asks whether the property exists as text, which is how ReadInfo uses it.
  Variant value;
  if (!properties || FAILED(properties->GetProperty(BString(name), &value)) || value.vt != VT_BSTR) return false;
  // The length comes from the BSTR itself, so embedded null characters survive. A null BSTR counts
  // as present and gives an empty string.
  if (text) *text = String(value.bstrVal, value.bstrVal ? SysStringLen(value.bstrVal) : 0);
  return true;
}

void SetContentType(IPropertySet* properties, ITileImageInfo* tii) {
  if (properties) properties->SetProperty(BString(kContentTypeKey), Variant(ContentTypeOf(tii)));
}

// Moves the reference: `from` ends up empty and the caller has to release the result. Whatever *to
// pointed to before is overwritten without a release.
template <class I>
void HandOut(ComPtr<I>& from, I** to) {
  *to = from.Detach();
}

}  // namespace

// Outputs are handed over as soon as each part is read, so a later failure can leave the earlier
// ones set, and the caller owns them. An output whose part is absent is not written at all, so
// callers should pass pointers that start as null.
HRESULT BasicMapCooker::ReadInfo(const OLECHAR* confXml, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                                 ICacheStorageInfo** storageInfo, ICacheDatasetInfo** datasetInfo) {
  if (!confXml || !tileCacheInfo || !tileImageInfo || !storageInfo || !datasetInfo) return E_POINTER;
  ComPtr<IUnknown> object;
  HRESULT hr = ReadLogged(String(confXml), object);
  if (FAILED(hr)) return hr;
  // The file holds either a full cache description or just a tiling scheme, and this query tells
  // them apart. For a bare scheme only the tile cache info is filled and m_cacheProperties is left
  // alone.
  ComPtr<ICacheInfo> info = ComPtr<ICacheInfo>::QueryFrom(object.Get());
  if (!info) {
    // A bare tiling scheme: nothing else belongs to it.
    ComPtr<ITileCacheInfo> bare;
    hr = object->QueryInterface(ITileCacheInfo::iid, reinterpret_cast<void**>(bare.GetAddressOf()));
    if (SUCCEEDED(hr)) HandOut(bare, tileCacheInfo);
    return hr;
  }
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> storage;
  if (FAILED(hr = info->get_TileCacheInfo(&tci))) return hr;
  if (tci) HandOut(tci, tileCacheInfo);
  if (FAILED(hr = info->get_TileImageInfo(&tii))) return hr;
  // HandOut empties tii, so a second reference is kept for choosing the content type at the end.
  ComPtr<ITileImageInfo> format(tii);
  if (tii) HandOut(tii, tileImageInfo);
  ComPtr<ICacheInfo2> info2 = ComPtr<ICacheInfo2>::QueryFrom(object.Get());
  if (!info2) return E_NOINTERFACE;
  if (FAILED(hr = info2->get_CacheStorageInfo(&storage))) return hr;
  if (storage) HandOut(storage, storageInfo);

  const String cdi = config::SiblingPath(confXml, names::kConfCdi);
  // conf.cdi is optional: without it datasetInfo stays unwritten and reading goes on. A file that
  // exists but cannot be read does fail the call.
  if (config::FileExists(cdi)) {
    ComPtr<IUnknown> read;
    if (FAILED(hr = ReadLogged(cdi, read))) return hr;
    ComPtr<IEnvelope> extent;
    if (FAILED(hr = read->QueryInterface(IEnvelope::iid, reinterpret_cast<void**>(extent.GetAddressOf())))) return hr;
    ComPtr<ICacheDatasetInfo> dataset;
    // conf.cdi yields an envelope, while callers expect a dataset info, so the envelope is wrapped
    // in a new one.
    if (FAILED(hr = CreateObject(kCacheDatasetInfoClass, &dataset))) return hr;
    if (FAILED(hr = dataset->put_Extent(extent))) return hr;
    HandOut(dataset, datasetInfo);
  }
  const String propertiesPath = config::SiblingPath(confXml, names::kConfProperties);
  if (config::FileExists(propertiesPath)) {
    ComPtr<IUnknown> read;
    if (FAILED(hr = ReadLogged(propertiesPath, read))) return hr;
    ComPtr<IPropertySet> properties;
    if (FAILED(hr = read->QueryInterface(IPropertySet::iid, reinterpret_cast<void**>(properties.GetAddressOf()))))
      return hr;
    // The member changes only after the file has been read and found to be a property set.
    m_cacheProperties = properties;
  }
  // Without conf.properties the set already held is kept; a new one is made when there is none.
  if (!m_cacheProperties && FAILED(hr = CreateObject(CLSID_PropertySet, &m_cacheProperties))) return hr;
  // A content type that is already stored wins, and the one derived from the format merely fills
  // the gap.
  if (!TextProperty(m_cacheProperties, kContentTypeKey, nullptr)) SetContentType(m_cacheProperties, format);
  return S_OK;
}

HRESULT BasicMapCooker::ReadConfJSON(const OLECHAR* confJson, ITileCacheInfo** tileCacheInfo,
                                     ITileImageInfo** tileImageInfo) {
  if (!confJson) return E_INVALIDARG;
  if (!tileCacheInfo || !tileImageInfo) return E_POINTER;
  ComPtr<IFileStream> file;
  HRESULT hr = CreateObject(CLSID_FileStream, &file);
  if (FAILED(hr)) return hr;
  // Anything but S_OK ends the call here, including success codes such as S_FALSE, since the file
  // is not taken as open.
  if ((hr = file->Open(BString(confJson), kovoFileStreamModeRead)) != S_OK) return hr;
  ComPtr<IJSONReader2> reader;
  ComPtr<IJSONObject> json;
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_JSONStreamReader, &reader);
  if (SUCCEEDED(hr)) hr = reader->ReadFromStream(ComPtr<IStream>::QueryFrom(file.Get()));
  // Closed before hr is examined, so the file is closed whether or not the reader could be created
  // and filled.
  file->Close();
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_JSONObject, &json);
  if (SUCCEEDED(hr)) hr = json->ParseJSON(reader);
  if (FAILED(hr)) return hr;

  ComPtr<ITileCacheInfo> tci;
  ComPtr<ITileImageInfo> tii;
  ComPtr<IJSONReadable> readable;
  if (FAILED(hr = CreateObject(kTileCacheInfoClass, &tci)) || FAILED(hr = CreateObject(kTileImageInfoClass, &tii)) ||
      FAILED(hr = CreateObject(kConfJSONDescriptionClass, &readable)))
    return hr;
  if ((hr = readable->FromJSON(ComPtr<IJSONObjectSource>::QueryFrom(json.Get()))) != S_OK) return hr;
  ComPtr<IConfJSONDescription> conf = ComPtr<IConfJSONDescription>::QueryFrom(readable.Get());
  if (!conf) return E_NOINTERFACE;

  // Everything is read into these first, so a failure leaves every member as it was.
  LONG width = 0, height = 0;
  if (FAILED(hr = conf->get_TileCols(&width)) || FAILED(hr = tci->put_TileCols(width))) return hr;
  if (FAILED(hr = conf->get_TileRows(&height)) || FAILED(hr = tci->put_TileRows(height))) return hr;
  ComPtr<ILODInfos> fileLevels;
  if (FAILED(hr = conf->get_LODInfos(&fileLevels))) return hr;
  std::vector<double> resolutions;
  if (fileLevels) {
    LONG count = 0;
    if (FAILED(hr = fileLevels->get_Count(&count))) return hr;
    // The level tables have kMaxLevels slots, so a longer list is refused before anything is
    // copied.
    if (count > kMaxLevels) return E_INVALIDARG;
    ComPtr<ILODInfos> levels;
    if (FAILED(hr = CreateObject(kLODInfosClass, &levels))) return hr;
    // The level ids are the positions; the file's own numbers and scales are not kept.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILODInfo> from, lod;
      double resolution = 0;
      if (FAILED(hr = fileLevels->get_Element(i, &from)) || FAILED(hr = from->get_Resolution(&resolution)) ||
          FAILED(hr = CreateObject(kLODInfoClass, &lod)) || FAILED(hr = lod->put_LevelID(i)) ||
          FAILED(hr = lod->put_Resolution(resolution)) || FAILED(hr = levels->Add(lod)))
        return hr;
      // Remembered apart from the new level list, so that m_resolutions can be filled once no step
      // can fail any more.
      resolutions.push_back(resolution);
    }
    if (FAILED(hr = tci->put_LODInfos(levels))) return hr;
  }
  ComPtr<ISpatialReference> sr;
  ComPtr<IPoint> origin;
  ComPtr<IEnvelope> extent;
  BString format;
  if (FAILED(hr = conf->get_SpatialReference(&sr)) || FAILED(hr = tci->put_SpatialReference(sr))) return hr;
  if (FAILED(hr = conf->get_Origin(&origin)) || FAILED(hr = tci->put_Origin(origin))) return hr;
  if (FAILED(hr = conf->get_Extent(&extent))) return hr;
  if (extent) {
    ComPtr<ICacheDatasetInfo> dataset;
    if (FAILED(hr = CreateObject(kCacheDatasetInfoClass, &dataset)) || FAILED(hr = dataset->put_Extent(extent))) return hr;
  }
  if (FAILED(hr = conf->get_Format(&format))) return hr;
  // A description without a format leaves the new image info with the format it was created with.
  if (format.Get() && FAILED(hr = tii->put_Format(format))) return hr;

  // From here on no step can fail, so the members and both outputs change together or not at all.
  m_tileWidth = width;
  m_tileHeight = height;
  // A description without levels keeps the cooker's current level tables. With levels, slots
  // beyond the new count keep their old values, and m_numLevels marks where the valid ones end.
  if (fileLevels) {
    m_numLevels = static_cast<LONG>(resolutions.size());
    for (LONG i = 0; i < m_numLevels; ++i) {
      m_levelIds[i] = i;
      m_resolutions[i] = resolutions[static_cast<size_t>(i)];
    }
  }
  HandOut(tci, tileCacheInfo);
  HandOut(tii, tileImageInfo);
  return S_OK;
}

// Writes one of two layouts, chosen by the cache properties: the ready-to-serve description, or
// conf.xml with conf.cdi and conf.properties beside it.
HRESULT BasicMapCooker::WriteInfo(const OLECHAR* confXml, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                                  ICacheStorageInfo* storageInfo, ICacheDatasetInfo* datasetInfo) {
  if (!confXml || !*confXml) return E_INVALIDARG;
  const bool readyToServe = CacheUtils::IsReadyToServeCacheFormat(m_cacheProperties);
  // Set anew on every write, unlike in ReadInfo, so the stored type follows the format being
  // written. It has to happen before the properties are saved at the end.
  SetContentType(m_cacheProperties, tileImageInfo);
  HRESULT hr;
  if (readyToServe) {
    // The writer takes a folder and a name in place of a file path: for "/cache/Layers/conf.xml"
    // it gets "/cache/Layers" and "Layers".
    const String folder = FileSystemPath(confXml).GetDirectoryName().GetPath(false);
    String error;
    hr = CacheUtils::WriteCacheInfoRTS(folder, tileCacheInfo, tileImageInfo, storageInfo,
                                       FileSystemPath(folder).GetBaseName(), error, datasetInfo,
                                       static_cast<IJSONObject*>(nullptr), static_cast<IJSONObject*>(nullptr));
    if (FAILED(hr)) {
      // The writer's own error text is logged, and conf.xml is still in place at this point.
      ServerLogger().LogMessage(1, nullptr, kWriteRTSCode, error);
      return hr;
    }
    // The traditional description goes only once the ready-to-serve one is in place.
    DeleteFileW(confXml);
    // The result of the delete is not looked at, so a cache that never had a conf.xml succeeds as
    // well.
    return hr;
  }
  // Each file is replaced whole, never deleted first: a failure leaves the old one.
  if (FAILED(hr = CacheUtils::WriteCacheInfo(confXml, tileCacheInfo, tileImageInfo, storageInfo))) return hr;
  // Without a dataset info, or with one that has no extent, an existing conf.cdi stays as it is.
  if (datasetInfo) {
    ComPtr<IEnvelope> extent;
    if (FAILED(hr = datasetInfo->get_Extent(&extent))) return hr;
    if (extent && FAILED(hr = config::ReplaceExtentInCdi(config::SiblingPath(confXml, names::kConfCdi), extent)))
      return hr;
  }
  if (!m_cacheProperties) return S_OK;
  // Written last, so a failure here returns an error although conf.xml and conf.cdi are already
  // new.
  return config::WriteObjectToFile(config::SiblingPath(confXml, names::kConfProperties), m_cacheProperties, true);
}

// Writes `root` as root.json in the folder and passes the writer's result on unchanged.
HRESULT BasicMapCooker::LaydownTPK2Files(String folder, IJSONObject* root) {
  return MapServiceHelpers::WriteJSONFile(root, Join(folder, names::kRootJson));
}

// False means no properties, no existing sharing folder, or a logger that could not be set up.
// True does not mean that logging is on: m_sharingPropsRead tells that, and DeleteTiles checks it
// before it logs.
bool BasicMapCooker::InitializeLoggingForSharing(IPropertySet* properties) {
  // Everything is reset first, so no service name, flag or logger from an earlier connection
  // survives an early return.
  m_isSubService = false;
  m_sharingPropsRead = false;
  m_serviceName = u"";
  m_sharingLogger.Reset();
  if (!properties) return false;
  String folder;
  if (!TextProperty(properties, u"SharingFolder", &folder) || folder.IsEmpty() || !File::IsDirectory(folder))
    return false;
  String module;
  // Any other calling module is a valid connection without sharing logs, so this returns true with
  // m_sharingPropsRead still false.
  if (!TextProperty(properties, u"CallingModule", &module) || !module.EqualsNoCase(u"GPStageServiceFunction")) return true;
  SharingInfo info;
  if (FAILED(ServiceUtilities::InitializeSharingLogger(Join(folder, names::kSharingInfoJson), m_sharingLogger, info)))
    return false;
  Variant subService;
  // The type is checked before boolVal is read, because the value lies in a union. A missing
  // property or one of another type leaves the flag false.
  if (SUCCEEDED(properties->GetProperty(BString(u"IsSubService"), &subService)) && subService.vt == VT_BOOL &&
      subService.boolVal == VARIANT_TRUE)
    m_isSubService = true;
  String serviceName;
  // The name is optional, and DeleteTiles passes it to the log only for a sub-service.
  if (TextProperty(properties, u"ServiceName", &serviceName)) m_serviceName = BString(serviceName);
  // Set last, so a true value guarantees that the logger, the sub-service flag and the name have
  // been dealt with.
  m_sharingPropsRead = true;
  return true;
}
