#pragma once
// The cartographic JSON reader: converts map service JSON documents into objects of the object
// model and collects the error messages of its conversions. One object per thread at a time.
#include <deque>
#include <memory>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/json/JSON.h"
#include "tessik/Export.h"
#include "tessik/PrimeHashMap.h"

struct IPropertySet;
struct IJSONConverterGeometry;

// The layer whose content is being converted; kind 0 is a layer, any other kind a container.
struct LayerContext {
  String name;
  int32_t kind = 0;
};

struct CartoErrorEntry {
  String message;
  bool flag = false;  // true for symbol and colour errors, false for renderer errors
};

struct TESSIK_API UrlCredential {
  UrlCredential() = default;
  UrlCredential(const UrlCredential&);
  UrlCredential& operator=(const UrlCredential&);
  ~UrlCredential();

  String url;  // for a token entry: the service type word
  IPropertySet* properties = nullptr;  // one reference, or null
  String token;
  String referer;
};

// Exact comparison of two texts where null equals empty.
TESSIK_API bool BSTREquals(const OLECHAR* a, const OLECHAR* b);

class TESSIK_API JSONDeserializerCarto {
 public:
  JSONDeserializerCarto();
  JSONDeserializerCarto(const JSONDeserializerCarto& other);
  JSONDeserializerCarto& operator=(const JSONDeserializerCarto& other);
  ~JSONDeserializerCarto();

  HRESULT GetErrorMessageCount(LONG* count) const;
  // A new BSTR the caller frees.
  HRESULT GetErrorMessage(LONG index, BSTR* message) const;
  // Joins the messages with separator (three blanks when null or empty); includeAll 0 keeps only
  // the renderer errors (flag false). S_FALSE with messages untouched when there are none.
  HRESULT GetErrorMessages(const OLECHAR* separator, SHORT includeAll, BSTR* messages) const;

  // Cache info and tiling scheme documents.
  HRESULT ToICacheInfo(IJSONObject* json, ICacheInfo** out);
  HRESULT TilingSchemaToCacheInfo(IJSONObject* json, ICacheInfo** out);
  // Storage part alone. A missing or non-positive "packetSize" keeps the new object's packet
  // size, so code that divides by it never gets 0.
  HRESULT ToICacheStorageInfo(IJSONObject* json, ICacheStorageInfo** out);

 protected:
  // Records a message (prefixed with the innermost layer context) and gives E_INVALIDARG.
  HRESULT AddError(String message, bool flag);
  void ClearUrlCredentials();

  ComPtr<IJSONConverterGeometry> m_geometryConverter;
  ComPtr<IUnknown> m_secondConverter;
  std::deque<LayerContext> m_layerStack;
  std::vector<CartoErrorEntry> m_errors;
  IPropertySet* m_conversionProperties = nullptr;  // one reference, or null
  std::vector<std::unique_ptr<UrlCredential>> m_credentials;
  std::vector<std::unique_ptr<UrlCredential>> m_tokens;
  PrimeHashMap<ComPtr<IUnknown>> m_pictureCache{1};

 private:
  void CopyFrom(const JSONDeserializerCarto& other);
  HRESULT ReadTileCacheInfo(IJSONObject* json, ITileCacheInfo* tci, bool preciseDpi);
};
