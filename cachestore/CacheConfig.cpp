// conf.xml, conf.cdi and conf.properties: whole objects through the object model's XML
// serializer, written to a temporary file beside the target and renamed into place.
#include "cachestore/CacheConfigInternal.h"
#include "cachestore/CacheFileNames.h"
#include "platform/basekit/File.h"
#include "platform/basekit/String.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/servercontext/ServerContext.h"
#include "platform/model/xml/Xml.h"
#include "tessik/CacheConfig.h"

namespace CacheUtils {
using namespace config_detail;

namespace {


// Makes objects by class id, or through a server context by ProgID. A creation that fails gives
// its HRESULT; an object that lacks the wanted interface gives E_FAIL.
struct Maker {
  // Null means objects are created in this process's own COM context by class id. The pointer is
  // held without a reference, so the caller's context has to outlive the Maker.
  IServerContext* context = nullptr;

  // Both creation paths end in a plain IUnknown, and the wanted interface is asked for afterwards.
  // This keeps "could not be created" (the creator's HRESULT) apart from "created, but of another
  // kind" (E_FAIL).
  template <class I>
  HRESULT Make(REFCLSID clsid, const OLECHAR* progId, ComPtr<I>& out) const {
    // Clearing first releases whatever the caller's pointer held, so nothing may still be needed
    // from the old object when it is passed in here. After a failure the pointer is null.
    out = nullptr;
    ComPtr<IUnknown> unk;
    HRESULT hr = context ? context->CreateObject(BString(progId), &unk)
                         : QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                            reinterpret_cast<void**>(unk.GetAddressOf()));
    if (FAILED(hr)) return hr;
    out = ComPtr<I>::QueryFrom(unk.Get());
    return out ? S_OK : E_FAIL;
  }
};

// Local objects of the definition classes.
template <class I>
HRESULT MakeLocal(REFCLSID clsid, ComPtr<I>& out) {
  // A Maker without a context takes the class id path and never looks at the ProgID, so what is
  // passed for it here does not matter.
  return Maker{}.Make(clsid, u"", out);
}

// Writes one object into a temporary file beside path and moves it into place (without replace:
// only when nothing is there yet). A file stream that can't be made is E_FAIL; every later step
// returns its own HRESULT.
HRESULT WriteObjectToFile(const Maker& maker, const String& path, IUnknown* object, bool replace = true) {
  ComPtr<IFileStream> file;
  if (FAILED(maker.Make(CLSID_FileStream, u"kovoSystem.FileStream", file))) return E_FAIL;
  // The target itself is not opened at any point: all writing goes to the temporary path, and an
  // early return below skips the commit.
  FileReplacement replacement(path.c_str());
  HRESULT hr = file->Open(BString(replacement.TempPath()), kovoFileStreamModeWrite);
  if (FAILED(hr)) return hr;
  // A second interface on the same file stream object, so what the XML writer puts into it lands
  // in the temporary file.
  ComPtr<IStream> stream = ComPtr<IStream>::QueryFrom(file.Get());
  ComPtr<IXMLWriter> writer;
  ComPtr<IXMLSerializer> serializer;
  // From here on a failure does not return at once. It only makes the later steps fall through, so
  // that the opened file still reaches Close below.
  if (!stream) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = maker.Make(CLSID_XMLWriter, u"kovoSystem.XMLWriter", writer);
  if (SUCCEEDED(hr)) hr = writer->WriteTo(stream.Get());
  if (SUCCEEDED(hr)) hr = writer->WriteXMLDeclaration();
  if (SUCCEEDED(hr)) hr = maker.Make(CLSID_XMLSerializer, u"kovoSystem.XMLSerializer", serializer);
  if (SUCCEEDED(hr)) hr = serializer->WriteObject(writer.Get(), object, BString(u""), nullptr, nullptr);
  // Close comes before the commit, because the bytes have to be out and the file released before
  // it is renamed. It runs after a failed step too, but its own result counts only when all
  // earlier steps succeeded; otherwise the first error is the one reported.
  HRESULT closed = file->Close();
  if (SUCCEEDED(hr) && FAILED(closed)) hr = closed;
  if (FAILED(hr)) return hr;
  return replace ? replacement.Commit() : replacement.CommitNew();
}

// Replacing the extent excludes appenders for the moment of the write.
HRESULT ReplaceCdi(const Maker& maker, const String& cdi, IEnvelope* extent) {
  // The lock lives until the function returns, so it covers the rename as well as the writing.
  // AppendExtentToCDI takes the same lock with the same wait, so a replacement can't fall between
  // its read and its write.
  FileLock lock(cdi, kCdiLockWaitMs);
  HRESULT hr = lock.Result();
  if (FAILED(hr)) return hr;
  return WriteObjectToFile(maker, cdi, extent);
}

// The XML stream, reader and serializer of one reading call; the InSOC reader uses them twice.
struct ObjectReader {
  // Made once by Make and then reused: each Read loads another file into the same XML stream and
  // points the reader at it again. Make has to succeed before the first Read, which uses all three
  // without testing them.
  ComPtr<IXMLStream> xml;
  ComPtr<IXMLReader> reader;
  ComPtr<IXMLSerializer> serializer;

  // E_FAIL when the XML stream can't be made; creation failures of the others as they come.
  HRESULT Make(const Maker& maker) {
    if (FAILED(maker.Make(CLSID_XMLStream, u"kovoSystem.XMLStream", xml))) return E_FAIL;
    HRESULT hr = maker.Make(CLSID_XMLReader, u"kovoSystem.XMLReader", reader);
    if (SUCCEEDED(hr)) hr = maker.Make(CLSID_XMLSerializer, u"kovoSystem.XMLSerializer", serializer);
    return hr;
  }
  // On return `failed` tells a caller how far the read came: kLoad when the file could not be
  // loaded, kParse when it was loaded but gave no object, kNone on success. The object is cleared
  // first, so a second call can't leave the first file's object behind.
  HRESULT Read(const String& path, ComPtr<IUnknown>& object, ReadStep* failed = nullptr) {
    object = nullptr;
    HRESULT hr = xml->LoadFromFile(BString(path));
    if (SUCCEEDED(hr)) hr = xml->Reset();
    if (FAILED(hr)) {
      if (failed) *failed = ReadStep::kLoad;
      return hr;
    }
    // Set ahead of the parsing steps, so that each early return below already carries the right
    // step; only the success path replaces it.
    if (failed) *failed = ReadStep::kParse;
    ComPtr<IStream> stream = ComPtr<IStream>::QueryFrom(xml.Get());
    if (!stream) return E_FAIL;
    if (FAILED(hr = reader->ReadFrom(stream.Get()))) return hr;
    if (FAILED(hr = serializer->ReadObject(reader.Get(), nullptr, nullptr, object.GetAddressOf()))) return hr;
    // A serializer that reports success without giving an object counts as a failure, so callers
    // may use the object after S_OK without a null test.
    if (!object) return E_FAIL;
    if (failed) *failed = ReadStep::kNone;
    return S_OK;
  }
};


// Passes the reference on without an AddRef or Release: `from` is null afterwards and the caller
// owns the one in `to`. The old value of `to` is overwritten, not released, so it must hold
// nothing.
template <class I>
void HandOut(ComPtr<I>& from, I** to) {
  *to = from.Detach();
}

// A cache info object with the given parts (the storage info only when given).
HRESULT BuildCacheInfo(const Maker& maker, ITileCacheInfo* tci, ITileImageInfo* tii, ICacheStorageInfo* csi,
                       ComPtr<ICacheInfo2>& out) {
  HRESULT hr = maker.Make(kCacheInfoClass, u"kovoCarto.CacheInfo", out);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = out->put_TileCacheInfo(tci))) return hr;
  if (FAILED(hr = out->put_TileImageInfo(tii))) return hr;
  // Without storage info the new object keeps what it was created with; that is no error, since
  // storage info is optional for the writers.
  if (csi && FAILED(hr = out->put_CacheStorageInfo(csi))) return hr;
  return S_OK;
}

// The three parts of a conf.xml object, as ReadCacheConfiguration hands them out.
HRESULT SplitConfObject(IUnknown* object, ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                        ICacheStorageInfo** storageInfo) {
  // All parts are fetched or made before the first HandOut. A failure on the way therefore leaves
  // the three outputs as the caller set them, and the ComPtrs release what was collected.
  HRESULT hr;
  if (ComPtr<ICacheInfo> ci = ComPtr<ICacheInfo>::QueryFrom(object)) {
    ComPtr<ITileCacheInfo> tci;
    ComPtr<ITileImageInfo> tii;
    ComPtr<ICacheStorageInfo> csi;
    if (FAILED(hr = ci->get_TileCacheInfo(&tci))) return hr;
    if (!tci) return XML_E_BADOBJECT;  // a description without a tiling scheme describes nothing
    if (FAILED(hr = ci->get_TileImageInfo(&tii))) return hr;
    // A conf.xml without image info still gives the caller a usable object, a default one. The
    // same goes for the storage info below, also when the object knows only the older ICacheInfo.
    if (!tii && FAILED(hr = MakeLocal(kTileImageInfoClass, tii))) return hr;
    if (ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(object)) {
      if (FAILED(hr = ci2->get_CacheStorageInfo(&csi))) return hr;
    }
    if (!csi && FAILED(hr = MakeLocal(kCacheStorageInfoClass, csi))) return hr;
    HandOut(tci, tileCacheInfo);
    HandOut(tii, tileImageInfo);
    HandOut(csi, storageInfo);
    return S_OK;
  }
  // A bare tile cache info: a default tile image info beside it, no storage info. Any other kind
  // of object hands out nothing.
  ComPtr<ITileCacheInfo> tci = ComPtr<ITileCacheInfo>::QueryFrom(object);
  // The storage output is not touched on this path, so after S_OK it is still the null that
  // ReadCacheConfiguration put there. Callers have to test it.
  if (!tci) return E_NOINTERFACE;
  ComPtr<ITileImageInfo> tii;
  if (FAILED(hr = MakeLocal(kTileImageInfoClass, tii))) return hr;
  HandOut(tci, tileCacheInfo);
  HandOut(tii, tileImageInfo);
  return S_OK;
}

// The counterpart of HandOut for a result that is taken back. The null test matters because some
// outputs may never have been filled, such as the storage info of a bare tile cache info.
template <class I>
void Drop(I** out) {
  if (*out) (*out)->Release();
  *out = nullptr;
}

}  // namespace

namespace config_detail {
HRESULT ReadObjectFromFile(const String& path, ComPtr<IUnknown>& object, ReadStep* failed) {
  // kMake stands until Read sets a later step, so it is what the caller sees when the XML objects
  // themselves can't be created.
  if (failed) *failed = ReadStep::kMake;
  ObjectReader r;
  HRESULT hr = r.Make(Maker{});
  if (FAILED(hr)) return hr;
  return r.Read(path, object, failed);
}
HRESULT WriteObjectToFile(const String& path, IUnknown* object, bool replace) {
  // Inside config_detail this function's own name hides the helper of the same name from ordinary
  // lookup. The helper is found through the namespace of its Maker argument, so that first
  // argument has to stay a Maker.
  return WriteObjectToFile(Maker{}, path, object, replace);
}
HRESULT ReplaceExtentInCdi(const String& cdiPath, IEnvelope* extent) { return ReplaceCdi(Maker{}, cdiPath, extent); }
}  // namespace config_detail

HRESULT WriteCacheInfo(const OLECHAR* confXmlPath, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                       ICacheStorageInfo* storageInfo) {
  // An empty path is refused just like a null one. The storage info is left out of the test
  // because BuildCacheInfo accepts null for it.
  if (!confXmlPath || !*confXmlPath || !tileCacheInfo || !tileImageInfo) return E_POINTER;
  Maker maker;
  ComPtr<ICacheInfo2> ci;
  HRESULT hr = BuildCacheInfo(maker, tileCacheInfo, tileImageInfo, storageInfo, ci);
  if (FAILED(hr)) return hr;
  return WriteObjectToFile(maker, String(confXmlPath), ci.Get());
}

HRESULT WriteCacheInfo(const OLECHAR* confXmlPath, ITileCacheInfo* tileCacheInfo, ITileImageInfo* tileImageInfo,
                       ICacheStorageInfo* storageInfo, IPropertySet* properties) {
  // conf.xml goes first and has to succeed before conf.properties is touched. Each file is
  // replaced whole, but the two are separate steps: when the second fails, the new conf.xml is
  // already in place.
  HRESULT hr = WriteCacheInfo(confXmlPath, tileCacheInfo, tileImageInfo, storageInfo);
  if (FAILED(hr)) return hr;
  if (!properties) return S_OK;
  return WriteObjectToFile(Maker{}, SiblingPath(confXmlPath, names::kConfProperties), properties);
}

HRESULT WriteCacheInfoInSOC(IServerContext* context, const OLECHAR* confXmlPath, ITileCacheInfo* tileCacheInfo,
                            ITileImageInfo* tileImageInfo, ICacheStorageInfo* storageInfo,
                            ICacheDatasetInfo* datasetInfo) {
  if (!context || !confXmlPath || !*confXmlPath || !tileCacheInfo || !tileImageInfo) return E_POINTER;
  // With the context in the Maker, the cache info, file stream, XML writer and serializer are all
  // created through it, so they are made on the same side as the objects they work with.
  Maker maker{context};
  ComPtr<ICacheInfo2> ci;
  HRESULT hr = BuildCacheInfo(maker, tileCacheInfo, tileImageInfo, storageInfo, ci);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = WriteObjectToFile(maker, String(confXmlPath), ci.Get()))) return hr;
  // Without a dataset info the call ends with conf.xml written and leaves conf.cdi alone.
  if (!datasetInfo) return S_OK;
  ComPtr<IEnvelope> extent;
  if (FAILED(hr = datasetInfo->get_Extent(&extent))) return hr;
  if (!extent) return E_POINTER;
  // This sets the extent rather than growing it: whatever conf.cdi held before is gone. Growing is
  // the work of AppendExtentToCDI.
  return ReplaceCdi(maker, SiblingPath(confXmlPath, names::kConfCdi), extent.Get());
}

HRESULT AppendExtentToCDI(const OLECHAR* confCdiPath, IEnvelope* extent) {
  if (!confCdiPath || !*confCdiPath || !extent) return E_POINTER;
  String path(confCdiPath);
  // Held over the read, the union and the write. Otherwise two appenders could both read the same
  // stored extent, and the one writing last would lose the other's addition.
  FileLock lock(path, kCdiLockWaitMs);
  HRESULT hr = lock.Result();
  if (FAILED(hr)) return hr;
  // With no file yet, the caller's extent is written as it is and becomes the first stored one.
  ComPtr<IEnvelope> grown(extent);
  if (FileExists(path)) {
    ComPtr<IUnknown> object;
    if (FAILED(hr = ReadObjectFromFile(path, object))) return hr;
    ComPtr<IEnvelope> stored = ComPtr<IEnvelope>::QueryFrom(object.Get());
    if (!stored) return E_FAIL;
    // The union is taken into the stored envelope, so the caller's extent is not changed. A stored
    // x range of 0 to 10 and a new one of 5 to 20 give 0 to 20 in the file.
    if (FAILED(hr = stored->Union(extent))) return hr;
    grown = stored;
  }
  // Writes directly and not through ReplaceCdi, which would try to take the lock already held
  // here.
  return WriteObjectToFile(Maker{}, path, grown.Get());
}

HRESULT ReadCacheConfiguration(FileSystemPath& confXmlPath, ITileCacheInfo** tileCacheInfo,
                               ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo) {
  // Once this test is passed the outputs are set to null, so every failure after it leaves them
  // null, and the overload with properties can release them without knowing how far the read came.
  if (!tileCacheInfo || !tileImageInfo || !storageInfo) return E_POINTER;
  *tileCacheInfo = nullptr;
  *tileImageInfo = nullptr;
  *storageInfo = nullptr;
  ComPtr<IUnknown> object;
  HRESULT hr = ReadObjectFromFile(confXmlPath.GetPath(), object);
  if (FAILED(hr)) return hr;
  return SplitConfObject(object.Get(), tileCacheInfo, tileImageInfo, storageInfo);
}

HRESULT ReadCacheConfiguration(FileSystemPath& confXmlPath, ITileCacheInfo** tileCacheInfo,
                               ITileImageInfo** tileImageInfo, ICacheStorageInfo** storageInfo,
                               IPropertySet** properties) {
  // Only the fifth output is tested and cleared here; the call below does the same for the other
  // three.
  if (!properties) return E_POINTER;
  *properties = nullptr;
  HRESULT hr = ReadCacheConfiguration(confXmlPath, tileCacheInfo, tileImageInfo, storageInfo);
  if (FAILED(hr)) return hr;
  String propsPath = SiblingPath(confXmlPath.c_str(), names::kConfProperties);
  // conf.properties is optional. When it is absent the call succeeds with null properties, while a
  // file that is there but can't be read fails the whole call.
  if (!FileExists(propsPath)) return S_OK;
  ComPtr<IUnknown> object;
  hr = ReadObjectFromFile(propsPath, object);
  // The interface goes straight into the caller's pointer, with the reference that QueryInterface
  // adds; the local object releases its own.
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IPropertySet::iid, reinterpret_cast<void**>(properties));
  if (FAILED(hr)) {
    // A failed read hands out nothing, not the half that was read.
    Drop(tileCacheInfo);
    Drop(tileImageInfo);
    Drop(storageInfo);
    Drop(properties);
  }
  return hr;
}

namespace {

// A local copy of a spatial reference through its persisted form (code, else WKT) and domain.
HRESULT CopySpatialReference(ISpatialReference* from, ComPtr<ISpatialReference>& out) {
  out = nullptr;
  // No spatial reference is a valid state: S_OK with a null `out`, which the caller has to test
  // before putting it.
  if (!from) return S_OK;
  ComPtr<ISpatialReferenceFactory> factory;
  HRESULT hr = CreateObject(kSpatialReferenceEnvironmentClass, &factory);
  if (FAILED(hr)) return hr;
  LONG code = 0;
  from->get_FactoryCode(&code);
  // Preset so that a reference without a code goes on to the WKT. With code 3857 the factory is
  // asked first, and the WKT is used only if that fails; with code 0 the factory call is skipped
  // and this E_FAIL leads to the WKT at once.
  hr = E_FAIL;
  if (code > 0) hr = factory->CreateSpatialReference(code, &out);
  if (FAILED(hr)) {
    ComPtr<ISpatialReferenceText> text = ComPtr<ISpatialReferenceText>::QueryFrom(from);
    BString wkt;
    if (!text) return E_NOINTERFACE;
    if (FAILED(hr = text->ExportToWkt(&wkt))) return hr;
    if (FAILED(hr = factory->CreateSpatialReferenceFromWkt(wkt.Get(), &out))) return hr;
  }
  double x0, x1, y0, y1;
  // Neither the code nor the WKT path takes the source's domain along, so it is set afterwards.
  // When the source can't give one, the new object keeps the domain it was made with.
  if (out && SUCCEEDED(from->GetDomain(&x0, &x1, &y0, &y1))) out->SetDomain(x0, x1, y0, y1);
  return out ? S_OK : E_FAIL;
}

// Rebuilds the description from plain values: spatial reference, origin and levels each get a new
// local object, so none of the source's objects is referenced by the copy. After a failure `out`
// may be half filled, so callers pass a separate pointer and take it over only on success.
HRESULT CopyTileCacheInfo(ITileCacheInfo* from, ComPtr<ITileCacheInfo>& out) {
  HRESULT hr = MakeLocal(kTileCacheInfoClass, out);
  if (FAILED(hr)) return hr;
  ComPtr<ILODInfos> lods;
  if (FAILED(hr = MakeLocal(kLODInfosClass, lods))) return hr;
  ComPtr<ISpatialReference> sr, srCopy;
  if (FAILED(hr = from->get_SpatialReference(&sr))) return hr;
  if (FAILED(hr = CopySpatialReference(sr.Get(), srCopy))) return hr;
  if (srCopy && FAILED(hr = out->put_SpatialReference(srCopy.Get()))) return hr;
  ComPtr<IPoint> origin;
  if (FAILED(hr = from->get_Origin(&origin))) return hr;
  // A source without an origin is not an error; the put is skipped and the copy keeps its initial
  // state.
  if (origin) {
    ComPtr<IPoint> o;
    double x = 0, y = 0;
    if (FAILED(hr = MakeLocal(kPointClass, o))) return hr;
    origin->QueryCoords(&x, &y);
    o->PutCoords(x, y);
    if (FAILED(hr = out->put_Origin(o.Get()))) return hr;
  }
  ComPtr<ILODInfos> fromLods;
  if (FAILED(hr = from->get_LODInfos(&fromLods))) return hr;
  LONG n = 0;
  // A missing level list leaves n at 0, so the loop is skipped and the copy gets an empty list.
  if (fromLods) fromLods->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILODInfo> lod, copy;
    if (FAILED(hr = fromLods->get_Element(i, &lod))) return hr;
    if (FAILED(hr = MakeLocal(kLODInfoClass, copy))) return hr;
    LONG id = 0;
    double res = 0, scale = 0;
    lod->get_LevelID(&id);
    lod->get_Resolution(&res);
    lod->get_Scale(&scale);
    copy->put_LevelID(id);
    copy->put_Resolution(res);
    copy->put_Scale(scale);
    if (FAILED(hr = lods->Add(copy.Get()))) return hr;
  }
  if (FAILED(hr = out->put_LODInfos(lods.Get()))) return hr;
  LONG dpi = 0, rows = 0, cols = 0;
  from->get_Dpi(&dpi);
  from->get_TileRows(&rows);
  from->get_TileCols(&cols);
  // The whole-number DPI goes in before the precise one, so the precise value is the last one set.
  // In the other order the rounded number could take its place.
  if (FAILED(hr = out->put_Dpi(dpi))) return hr;
  // The precise DPI too, so that a copy keeps 90.71 and not 91.
  ComPtr<ITileCacheInfo2> from2 = ComPtr<ITileCacheInfo2>::QueryFrom(from), out2 = out.As<ITileCacheInfo2>();
  double precise = 0;
  if (from2 && out2 && SUCCEEDED(from2->get_Dpi(&precise))) out2->put_Dpi(precise);
  if (FAILED(hr = out->put_TileRows(rows))) return hr;
  return out->put_TileCols(cols);
}

HRESULT CopyTileImageInfo(ITileImageInfo* from, ComPtr<ITileImageInfo>& out) {
  HRESULT hr = MakeLocal(kTileImageInfoClass, out);
  if (FAILED(hr)) return hr;
  BString format;
  LONG quality = 0;
  from->get_Format(&format);
  from->get_CompressionQuality(&quality);
  // Without a format string the new object's own format stays, rather than being set to null.
  if (format.Get() && FAILED(hr = out->put_Format(format.Get()))) return hr;
  if (FAILED(hr = out->put_CompressionQuality(quality))) return hr;
  // Band count, LERC error and antialiasing belong to the description as much as the format.
  if (ComPtr<ITileImageInfo2> f2 = ComPtr<ITileImageInfo2>::QueryFrom(from)) {
    if (ComPtr<ITileImageInfo2> o2 = out.As<ITileImageInfo2>()) {
      LONG bands = 0;
      double lerc = 0;
      if (SUCCEEDED(f2->get_BandCount(&bands))) o2->put_BandCount(bands);
      if (SUCCEEDED(f2->get_LERCError(&lerc))) o2->put_LERCError(lerc);
    }
  }
  // The newer interfaces are optional on both sides. A value moves only when source and copy both
  // have the interface and the source's getter succeeds; otherwise the copy keeps its default and
  // the call still succeeds.
  if (ComPtr<ITileImageInfo3> f3 = ComPtr<ITileImageInfo3>::QueryFrom(from)) {
    if (ComPtr<ITileImageInfo3> o3 = out.As<ITileImageInfo3>()) {
      VARIANT_BOOL aa = VARIANT_FALSE;
      if (SUCCEEDED(f3->get_Antialiasing(&aa))) o3->put_Antialiasing(aa);
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ReadCacheConfigurationInSOC(IServerContext* context, FileSystemPath& confXmlPath,
                                    ITileCacheInfo** tileCacheInfo, ITileImageInfo** tileImageInfo,
                                    ICacheStorageInfo** storageInfo, ICacheDatasetInfo** datasetInfo,
                                    bool localCopies) {
  if (!context || !tileCacheInfo || !tileImageInfo || !storageInfo || !datasetInfo) return E_POINTER;
  *tileCacheInfo = nullptr;
  *tileImageInfo = nullptr;
  *storageInfo = nullptr;
  *datasetInfo = nullptr;
  Maker maker{context};
  // One set of XML objects, created through the context, serves both conf.xml and conf.cdi.
  ObjectReader reader;
  HRESULT hr = reader.Make(maker);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = reader.Read(confXmlPath.GetPath(), object))) return hr;

  if (ComPtr<ICacheInfo> ci = ComPtr<ICacheInfo>::QueryFrom(object.Get())) {
    ComPtr<ITileCacheInfo> tci;
    if (FAILED(hr = ci->get_TileCacheInfo(&tci))) return hr;
    if (!tci) return XML_E_BADOBJECT;
    // The parts read here come from a serializer created through the context. With localCopies the
    // tiling scheme is rebuilt in local objects, and assigning the copy drops this function's
    // reference to the original.
    if (localCopies) {
      ComPtr<ITileCacheInfo> copy;
      if (FAILED(hr = CopyTileCacheInfo(tci.Get(), copy))) return hr;
      tci = copy;
    }
    HandOut(tci, tileCacheInfo);

    ComPtr<ITileImageInfo> tii;
    if (FAILED(hr = ci->get_TileImageInfo(&tii))) return hr;
    // A missing image info is replaced by a default that is already local, so only one that came
    // from the file needs copying.
    if (!tii) {
      if (FAILED(hr = MakeLocal(kTileImageInfoClass, tii))) return hr;
    } else if (localCopies) {
      ComPtr<ITileImageInfo> copy;
      if (FAILED(hr = CopyTileImageInfo(tii.Get(), copy))) return hr;
      tii = copy;
    }
    HandOut(tii, tileImageInfo);

    ComPtr<ICacheStorageInfo> csi;
    if (ComPtr<ICacheInfo2> ci2 = ComPtr<ICacheInfo2>::QueryFrom(object.Get())) {
      if (FAILED(hr = ci2->get_CacheStorageInfo(&csi))) return hr;
      if (localCopies) {
        // These values are used when the object has no storage info: exploded format and packet
        // size 0.
        kovoMapCacheStorageFormat format = kovoMapCacheStorageModeExploded;
        LONG packet = 0;
        if (csi) {
          csi->get_StorageFormat(&format);
          csi->get_PacketSize(&packet);
        }
        // MakeLocal clears csi before it makes the new object, so format and packet size have to
        // be read out beforehand. A stored packet size of 128 passes through `packet` into the new
        // object.
        if (FAILED(hr = MakeLocal(kCacheStorageInfoClass, csi))) return hr;
        csi->put_StorageFormat(format);
        csi->put_PacketSize(packet);
      }
    } else if (localCopies) {
      if (FAILED(hr = maker.Make(kCacheStorageInfoClass, u"kovoCarto.CacheStorageInfo", csi))) return hr;
    } else if (FAILED(hr = MakeLocal(kCacheStorageInfoClass, csi))) {
      return hr;
    }
    HandOut(csi, storageInfo);
  } else {
    ComPtr<ITileImageInfo> tii;
    hr = localCopies ? maker.Make(kTileImageInfoClass, u"kovoCarto.TileImageInfo", tii)
                     : MakeLocal(kTileImageInfoClass, tii);
    if (FAILED(hr)) return hr;
    HandOut(tii, tileImageInfo);
  }

  ComPtr<IUnknown> cdiObject;
  if (FAILED(hr = reader.Read(SiblingPath(confXmlPath.c_str(), names::kConfCdi), cdiObject))) return hr;
  ComPtr<IEnvelope> extent = ComPtr<IEnvelope>::QueryFrom(cdiObject.Get());
  // The file may parse well and still hold another kind of object; only an envelope is accepted as
  // the extent.
  if (!extent) return E_FAIL;
  ComPtr<ICacheDatasetInfo> dataset;
  if (localCopies) {
    ComPtr<IEnvelope> copy;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (FAILED(hr = MakeLocal(kEnvelopeClass, copy))) return hr;
    // Only the four corner numbers are carried over, so the new envelope has no tie to the one
    // that the context's serializer made.
    extent->QueryCoords(&x0, &y0, &x1, &y1);
    if (FAILED(hr = copy->PutCoords(x0, y0, x1, y1))) return hr;
    if (FAILED(hr = MakeLocal(kCacheDatasetInfoClass, dataset))) return hr;
    if (FAILED(hr = dataset->put_Extent(copy.Get()))) return hr;
  } else {
    // Without local copies the dataset info is made through the context too, like the serializer
    // that produced the extent it will hold.
    if (FAILED(hr = maker.Make(kCacheDatasetInfoClass, u"kovoCarto.CacheDatasetInfo", dataset))) return hr;
    if (FAILED(hr = dataset->put_Extent(extent.Get()))) return hr;
  }
  HandOut(dataset, datasetInfo);
  return S_OK;
}

}  // namespace CacheUtils
