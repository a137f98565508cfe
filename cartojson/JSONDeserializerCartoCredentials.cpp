// The reader's credentials for the servers documents point to: registration from the conversion
// properties, matching by URL, tokens of token services and connection files.
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/com/Clone.h"
#include "platform/model/array/Array.h"
#include "platform/model/http/ConnectionFiles.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/ServiceURLInfo.h"

namespace {

// Only S_OK counts, so a property reported with S_FALSE is treated as missing. A null BSTR is a
// present but empty text. When the result is false, text is not touched.
bool TextProperty(IPropertySet* set, const OLECHAR* name, String& text) {
  Variant value;
  if (!set || set->GetProperty(BString(name), &value) != S_OK || value.vt != VT_BSTR) return false;
  text = value.bstrVal ? String(value.bstrVal, SysStringLen(value.bstrVal)) : String();
  return true;
}

ComPtr<IUnknown> ObjectProperty(IPropertySet* set, const OLECHAR* name) {
  Variant value;
  if (!set || set->GetProperty(BString(name), &value) != S_OK) return nullptr;
  if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal) return ComPtr<IUnknown>(value.punkVal);
  return nullptr;
}

bool Defined(IPropertySet* set, const OLECHAR* name) {
  VARIANT_BOOL defined = VARIANT_FALSE;
  return set && SUCCEEDED(set->IsPropertyDefined(BString(name), &defined)) && defined;
}

}  // namespace

void JSONDeserializerCarto::AddUrlCredentials(const OLECHAR* url, IPropertySet* properties) {
  auto record = std::make_unique<UrlCredential>();
  record->url = url;
  record->properties = properties;
  if (properties) properties->AddRef();
  m_credentials.push_back(std::move(record));
}

// The key is kept in the record's url field. SetConversionProperties passes a service type such as
// "TOKENSERVICE", which GetTokenAndReferer then matches as a whole word without regard to case.
void JSONDeserializerCarto::AddProvideTokens(const OLECHAR* key, const OLECHAR* token, const OLECHAR* referer) {
  auto record = std::make_unique<UrlCredential>();
  record->url = key;
  record->token = token;
  record->referer = referer;
  m_tokens.push_back(std::move(record));
}

void JSONDeserializerCarto::ClearUrlCredentials() {
  m_credentials.clear();
  m_tokens.clear();
}

HRESULT JSONDeserializerCarto::GetTokenAndReferer(const OLECHAR* key, BSTR* token, BSTR* referer) {
  if (!token) return S_FALSE;
  if (!referer) return E_POINTER;
  if (!key || !*key) return S_FALSE;
  for (const auto& record : m_tokens) {
    if (record->url.IsEmpty() || !record->url.EqualsNoCase(key)) continue;
    BString t(record->token.c_str()), r(record->referer.c_str());
    // Both strings are made before either is handed over, so a failed allocation leaves the caller
    // with neither.
    if (!t || !r) return E_OUTOFMEMORY;
    *token = t.Detach();
    *referer = r.Detach();
    return S_OK;
  }
  return S_FALSE;
}

// Gives the caller a copy of the first registered set whose URL scope takes in url. Registration
// order decides, so a broad scope registered before a narrower one wins. Without a match
// *properties stays unchanged, which the overload below relies on to try a second URL.
void JSONDeserializerCarto::PrepareConnectionProperties(const OLECHAR* url, IPropertySet** properties) {
  if (m_credentials.empty() || !properties || !url) return;
  const std::string target = String(url).ToUtf8();
  const UrlCredential* found = nullptr;
  for (const auto& record : m_credentials)
    if (record->properties && net::UrlWithinScope(record->url.ToUtf8(), target)) {
      found = record.get();
      break;
    }
  if (!found) return;
  ComPtr<IPropertySet> result(found->properties);
  // A nested set replaces the outer one. When the nested object is no property set, the match
  // yields nothing and the outer set is not used instead.
  if (ComPtr<IUnknown> nested = ObjectProperty(found->properties, u"CONNECTION_PROPERTIES")) {
    result = ComPtr<IPropertySet>::QueryFrom(nested.Get());
    if (!result) return;
  }
  ComPtr<IClone> source = ComPtr<IClone>::QueryFrom(result.Get());
  if (!source) return;
  if (*properties) {
    // The caller's own set takes the content; the registered one is never handed out.
    if (ComPtr<IClone> target = ComPtr<IClone>::QueryFrom(*properties)) target->Assign(source.Get());
    return;
  }
  ComPtr<IClone> copy;
  if (FAILED(source->Clone(&copy)) || !copy) return;
  *properties = ComPtr<IPropertySet>::QueryFrom(copy.Get()).Detach();
}

// Tries servicesRootNoRest, then servicesRoot, and falls back to a new set so that the token has
// somewhere to go.
void JSONDeserializerCarto::PrepareConnectionProperties(const ServiceURLInfo& service, IPropertySet** properties) {
  if (!properties) return;
  *properties = nullptr;
  PrepareConnectionProperties(service.servicesRootNoRest, properties);
  if (!*properties) PrepareConnectionProperties(service.servicesRoot, properties);
  if (!*properties && FAILED(CreateObject(CLSID_PropertySet, properties))) {
    *properties = nullptr;
    return;
  }
  // The set is a copy or a new one at this point, so one service's token does not end up in the
  // registered credentials.
  if (!service.token.IsEmpty()) (*properties)->SetProperty(BString(u"externalToken"), Variant(service.token.c_str()));
}

void JSONDeserializerCarto::PrepareMessageConnection(const OLECHAR* url, IMessageConnection* connection) {
  if (!connection || m_credentials.empty()) return;
  ComPtr<IPropertySet> set;
  PrepareConnectionProperties(url, set.GetAddressOf());
  if (set) connection->putref_ConnectionProperties(set.Get());
}

// Differs from the URL overload when no credential matches: there the connection is left alone,
// here it receives the new set, with the service's token if there is one.
void JSONDeserializerCarto::PrepareMessageConnection(const ServiceURLInfo& service, IMessageConnection* connection) {
  if (!connection || m_credentials.empty()) return;
  ComPtr<IPropertySet> set;
  PrepareConnectionProperties(service, set.GetAddressOf());
  if (set) connection->putref_ConnectionProperties(set.Get());
}

HRESULT JSONDeserializerCarto::ExtractConnectionProperties(const OLECHAR* path, IPropertySet** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  const String extension = FileSystemPath(path ? path : u"").GetExtension();
  BString file(path);
  if (extension.EqualsNoCase(u".qtv")) {
    ComPtr<IServerConnectionFileReader> reader;
    if (FAILED(CreateObject(CLSID_ServerConnectionFileReader, &reader)) || !reader) return E_FAIL;
    return reader->ReadConnectionFile(file, properties);
  }
  const bool wms = extension.EqualsNoCase(u".wms");
  if (!wms && !extension.EqualsNoCase(u".wmts")) return E_INVALIDARG;
  ComPtr<IServiceConnectionFileReader> reader;
  if (FAILED(CreateObject(wms ? CLSID_WMSConnectionFileReader : CLSID_WMTSConnectionFileReader, &reader)) || !reader)
    return E_FAIL;
  ComPtr<IUnknown> name;
  BString url;
  HRESULT hr = reader->ReadConnectionFile(file, &name, &url);
  if (FAILED(hr)) return hr;
  ComPtr<IConnectionName> connection = ComPtr<IConnectionName>::QueryFrom(name.Get());
  if (!connection) return E_FAIL;
  ComPtr<IPropertySet> set;
  if (FAILED(connection->get_ConnectionProperties(&set)) || !set) return E_INVALIDARG;
  // The password comes through an interface of its own and is put into the set, because the caller
  // receives only the set. A name without that interface is still accepted.
  if (ComPtr<IConnectionNamePassword> password = ComPtr<IConnectionNamePassword>::QueryFrom(name.Get())) {
    Variant value;
    if (SUCCEEDED(password->get_Password(&value))) set->SetProperty(BString(u"PASSWORD"), value);
  }
  *properties = set.Detach();
  return S_OK;
}

// References the new set before releasing the old one, so passing the set already held cannot
// destroy it in between. An element of CREDENTIALS that cannot be used is skipped without stopping
// the rest.
void JSONDeserializerCarto::SetConversionProperties(IPropertySet* properties) {
  if (properties) properties->AddRef();
  if (m_conversionProperties) m_conversionProperties->Release();
  m_conversionProperties = properties;
  if (!properties) return;
  ComPtr<IArray> list = ComPtr<IArray>::QueryFrom(ObjectProperty(properties, u"CREDENTIALS").Get());
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    if (FAILED(list->get_Element(i, &element))) continue;
    ComPtr<IPropertySet> description = ComPtr<IPropertySet>::QueryFrom(element.Get());
    if (!description) continue;
    String type;
    // A connection file that can be read takes the place of the description; otherwise the
    // description itself is used. The type stays empty on this path, so such an entry can only
    // become a URL record.
    if (Defined(description.Get(), u"CONNECTION_PATH")) {
      String path;
      ComPtr<IPropertySet> fromFile;
      if (TextProperty(description.Get(), u"CONNECTION_PATH", path) &&
          SUCCEEDED(ExtractConnectionProperties(path, &fromFile)) && fromFile)
        description = fromFile;
    } else {
      // The type has to be read before description moves to the nested set, from which the token,
      // referer and URL are then taken.
      TextProperty(description.Get(), u"WEBMAP_SERVICETYPE", type);
      if (ComPtr<IUnknown> nested = ObjectProperty(description.Get(), u"CONNECTION_PROPERTIES")) {
        description = ComPtr<IPropertySet>::QueryFrom(nested.Get());
        if (!description) continue;
      }
    }
    String token, referer, url;
    const bool hasToken = TextProperty(description.Get(), u"TOKEN", token);
    // With a token the entry ends here, and it is registered only if it has a referer too. Without
    // a token it goes on and may become a URL record.
    if (type.EqualsNoCase(u"TOKENSERVICE") || type.EqualsNoCase(u"BING")) {
      if (hasToken) {
        if (TextProperty(description.Get(), u"REFERER", referer)) AddProvideTokens(type, token, referer);
        continue;
      }
    }
    if (!TextProperty(description.Get(), u"URL", url)) continue;
    // A wms URL without a query gets an empty one: "maps/wms" becomes "maps/wms?", while
    // "maps/wms?map=a" stays as it is.
    if (type.EqualsNoCase(u"wms") && url.Find(u'?') < 0) url += u'?';
    AddUrlCredentials(url, description.Get());
  }
}
