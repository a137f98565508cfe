#pragma once
// The cartographic JSON writer: turns objects of the object model into map service JSON, and
// streams related record sets through the serializer base's JSON writer. A plain C++ object: its
// interfaces are not reference counted. One object per thread at a time.
#include <cstdint>

#include "platform/com/ComPtr.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/json/JSON.h"
#include "platform/model/recordset/RecordSet.h"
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

  uint32_t GetRelatedRecordCount() const { return m_relatedRecordCount; }
  bool GetTransferLimitExceeded() const { return m_transferLimitExceeded; }

 protected:
  HRESULT WriteInfo(IFields* fields, LONG* geometryFieldIndex);
  HRESULT WriteRecord(IRecord* record, IFields* fields, LONG geometryFieldIndex);
  HRESULT WriteRelatedRecordGroup(IRelatedRecordGroup* group, IFields* fields, LONG geometryFieldIndex, bool countOnly);

  ComPtr<IUnknown> m_pictureEncoder;
  uint32_t m_relatedRecordCount = 0;
  bool m_transferLimitExceeded = false;
};
