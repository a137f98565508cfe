#pragma once
// The cartographic JSON writer: turns objects of the object model into map service JSON, and
// streams related record sets through the serializer base's JSON writer. A plain C++ object: its
// interfaces are not reference counted. One object per thread at a time.
#include <cstdint>

#include "platform/com/ComPtr.h"
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/colorramp/ColorRamp.h"
#include "platform/model/json/JSON.h"
#include "platform/model/recordset/RecordSet.h"
#include "platform/model/renderer/Renderer.h"
#include "platform/model/stream/Stream.h"
#include "platform/model/symbol/Symbol.h"
#include "platform/model/time/Time.h"
#include "platform/storekit/JSONSerializerGdb.h"
#include "tessik/Export.h"

// The long storage format word; null outside 0 .. 2.
TESSIK_API const OLECHAR* StorageFormatWord(LONG format);

class TESSIK_API JSONSerializerCarto : public JSONSerializerGdbImpl {
 public:
  JSONSerializerCarto();
  JSONSerializerCarto(const JSONSerializerCarto& other);
  JSONSerializerCarto& operator=(const JSONSerializerCarto& other);
  ~JSONSerializerCarto() override;

  // Starts a new related record count, then binds the writer as the base does.
  HRESULT Init(IJSONWriter* writer, IPropertySet* properties) override;

  // Writes the records related to a set of source features, capped by the maximum record count
  // over all sets written since Init.
  HRESULT WriteRelatedRecordSet(const OLECHAR* name, IRelatedRecordSet* set, bool countOnly) override;

  // Cache info documents. A null info gives S_FALSE, a null json E_POINTER.
  HRESULT QueryJSONCacheInfo(ICacheInfo* info, IJSONObject* json);
  HRESULT QueryJSONTileCacheInfo(ITileCacheInfo* info, IJSONObject* json);
  HRESULT QueryJSONTileImageCacheInfo(ITileImageInfo* info, IJSONObject* json, bool withAntialiasing);
  HRESULT QueryJSONCacheStorageInfo(ICacheStorageInfo* info, IJSONObject* json);

  // Colours as [r, g, b, a]. A null colour gives S_FALSE; ToJSONColorJA hands out a new array,
  // QueryJSONColorJA appends to the given one.
  HRESULT ToJSONColorJA(IColor* color, IJSONArray** out);
  HRESULT QueryJSONColorJA(IColor* color, IJSONArray* json);

  // Symbol writers: a null symbol gives S_FALSE; a null target, out-pointer or an object that
  // cannot be made E_POINTER. A colour that is missing or null is written "color": null.
  HRESULT ToJSONSimpleMarkerJO(ISimpleMarkerSymbol* marker, IJSONObject** out);
  HRESULT QueryJSONSimpleMarkerJO(ISimpleMarkerSymbol* marker, IJSONObject* json);
  HRESULT ToJSONSimpleLineJO(ISimpleLineSymbol* line, IJSONObject** out);
  HRESULT QueryJSONSimpleLineJO(ISimpleLineSymbol* line, IJSONObject* json);
  HRESULT ToJSONSimpleFillJO(ISimpleFillSymbol* fill, IJSONObject** out);
  HRESULT QueryJSONSimpleFillJO(ISimpleFillSymbol* fill, IJSONObject* json);

  // {"type": "simple", "symbol", "label", "description"} of a renderer drawn with a simple
  // marker, line or fill symbol. S_FALSE for a null renderer, E_POINTER for a null json, E_FAIL
  // for any other symbol or none ("type" is written by then).
  HRESULT QueryJSONSimpleRendererJO(ISimpleRenderer* renderer, IJSONObject* json);

  // A time value as a service request's time parameter: an instant "t", an extent "start,end"
  // (an open side "null"), in JavaScript times; empty for a null value or another kind. The
  // value is projected to UTC first. Always S_OK; *text is a new BSTR the caller frees.
  static HRESULT TimeValueToParameterStr(ITimeValue* value, BSTR* text);

  // Copies of symbol documents with only the members the symbol's kind knows; arrays and objects
  // are the source's own. The "type" word is matched without regard to case. E_INVALIDARG for a
  // null source, E_POINTER for a null out-pointer, E_FAIL for a document of another kind (the
  // picture words "kovoPMS" and "kovoPFS" give E_NOTIMPL).
  HRESULT CopyJSONSymbolJO(IJSONObject* json, IJSONObject** out);
  HRESULT CopyJSONSimpleMarkerJO(IJSONObject* json, IJSONObject** out);
  HRESULT CopyJSONSimpleLineJO(IJSONObject* json, IJSONObject** out);
  HRESULT CopyJSONSimpleFillJO(IJSONObject* json, IJSONObject** out);
  HRESULT CopyJSONTextSymbolJO(IJSONObject* json, IJSONObject** out);
  // Not built yet: E_NOTIMPL.
  HRESULT CopyJSONPictureMarkerJO(IJSONObject* json, IJSONObject** out);
  HRESULT CopyJSONPictureFillJO(IJSONObject* json, IJSONObject** out);

  // The default symbol document of a geometry type: a grey circle marker for points and
  // multipoints, a black line for polylines, a grey fill with a black outline for polygons and
  // multipatches; E_INVALIDARG for any other type.
  HRESULT CreateJSONDefaultSymbolJO(kovoGeometryType type, IJSONObject** out);

  // Colour ramps: {"type": "algorithmic", "algorithm", "fromColor", "toColor"} and
  // {"type": "multipart", "colorRamps": [...]}; a ramp of discrete colours is written as a
  // multipart of one-colour algorithmic ramps. size is the number of colours the ramp is to make.
  // Ramps nested deeper than the JSON nesting limit allows give E_FAIL.
  HRESULT ToColorRampFromJSONColorRamp(IJSONObject* json, LONG size, IColorRamp** out);
  HRESULT ToJSONColorRamp(IColorRamp* ramp, IJSONObject** out);

  // The stored JSON form at the stream's position: a 32-bit little-endian byte count, then the
  // JSON text (UTF-8). A null json, or one that is no JSON object or array, is stored as count 0.
  static HRESULT SaveJSON(IUnknown* json, IStream* stream);
  // Reads what SaveJSON wrote into a new object (iid of IJSONObject) or array (iid of
  // IJSONArray); a count of 0, or another iid, gives S_OK and leaves *result as it was. A count
  // beyond what the stream holds or kJSONMaxTextLength is refused before memory is taken.
  static HRESULT LoadJSON(IStream* stream, REFIID iid, IUnknown** result);
  // 32 lower-case hex digits of the MD5 digest of the array's bytes; result unchanged when the
  // array cannot be accessed.
  static void GenerateUniqueHashString(SAFEARRAY* bytes, BString& result);
  // A new UUID as 32 hex digits.
  static void GenerateUniqueString(String& result);

  uint32_t GetRelatedRecordCount() const { return m_relatedRecordCount; }
  bool GetTransferLimitExceeded() const { return m_transferLimitExceeded; }

 protected:
  HRESULT WriteInfo(IFields* fields, LONG* geometryFieldIndex);
  HRESULT WriteRecord(IRecord* record, IFields* fields, LONG geometryFieldIndex);
  HRESULT WriteRelatedRecordGroup(IRelatedRecordGroup* group, IFields* fields, LONG geometryFieldIndex, bool countOnly);
  // ToJSONColorRamp at nesting level depth (the top ramp is 1).
  HRESULT WriteColorRamp(IColorRamp* ramp, int depth, IJSONObject** out);

  ComPtr<IUnknown> m_pictureEncoder;
  uint32_t m_relatedRecordCount = 0;
  bool m_transferLimitExceeded = false;
};
