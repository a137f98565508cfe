/*
 * Turns a connection's property set into administration URLs and fetches data store items as JSON.
 * A connection name holds the set, and Open wraps it in a new server connection, which reads the
 * server URL from it on each call that needs one. GetServerObjectAdmin makes a discovery
 * administration and points it at the server's admin URL; Init must succeed before
 * GetDataStoreItem can send anything. The name and the administration guard their replaceable
 * fields with a mutex, while a connection's pointer is fixed at construction.
 */
#include "platform/model/server/ServerAdmin.h"

#include <mutex>

#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/com/ObjectHelpers.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "platform/net/HttpClient.h"
#include "platform/win/WinError.h"

namespace {

// Both fields are set once at construction, so the getters take no lock.
class DataSpaceItem final : public ComObject<IDiscoveryDataSpaceItem> {
 public:
  DataSpaceItem(String path, ComPtr<IJSONObject> info) : path_(std::move(path)), info_(std::move(info)) {}
  HRESULT get_Path(BSTR* path) override { return OutText(path_.view(), path); }
  HRESULT get_Info(IJSONObject** info) override {
    HRESULT hr = OutObject(info_, info);
    // S_FALSE still passes SUCCEEDED, so callers must test the pointer as well.
    return FAILED(hr) ? hr : (info_ ? S_OK : S_FALSE);
  }

 private:
  String path_;
  ComPtr<IJSONObject> info_;
};

class DiscoveryAdmin final : public ComObject<IDiscoveryServerObjectAdmin, IDiscoveryAdminSetup> {
 public:
  HRESULT Init(const OLECHAR* adminUrl, IJSONRequest* request) override {
    if (!adminUrl || !*adminUrl) return E_INVALIDARG;
    if (!request) return E_POINTER;
    // One lock covers both fields, so a concurrent GetDataStoreItem cannot pair a new URL with an
    // old request.
    std::lock_guard<std::mutex> lock(mutex_);
    // Trailing slashes go because paths are appended with a leading one: "srv/admin//" is kept as
    // "srv/admin".
    url_ = adminUrl;
    while (url_.EndsWith(u"/")) url_ = url_.Left(url_.GetLength() - 1);
    request_ = request;
    return S_OK;
  }

  HRESULT GetDataStoreItem(const OLECHAR* id, IDiscoveryDataSpaceItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!id || !*id) return E_INVALIDARG;
    String base;
    ComPtr<IJSONRequest> request;
    {
      // Copies are taken under the lock and used outside it, so a slow request does not block
      // Init. The copied pointer also keeps the request alive if Init replaces it meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      base = url_;
      request = request_;
    }
    if (!request) return E_UNEXPECTED;
    ComPtr<IRequestParameters> parameters;
    HRESULT hr = CreateObject(kRequestParametersClass, &parameters);
    if (FAILED(hr)) return hr;
    parameters->SetParameter(u"f", u"json");
    // The id is one path segment whatever it holds.
    String url = base + u"/data/items/" + String::FromUtf8(net::UriEncode(String(id).ToUtf8(), false));
    ComPtr<IJSONObject> reply;
    hr = request->SendRequest(url, kovoRequestJSON, parameters.Get(), &reply);
    if (FAILED(hr)) return hr;
    BString path;
    VARIANT_BOOL found = VARIANT_FALSE;
    // A missing reply, a failed read and an absent key all count as invalid data.
    if (!reply || FAILED(reply->TryGetValueAsString(u"path", &path, &found)) || !found)
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    ComPtr<IJSONObject> info;
    // The path lookup left this true. Without the reset, an info lookup that fails without writing
    // the flag would look like a hit, as its result is not checked.
    found = VARIANT_FALSE;
    reply->TryGetValueAsObject(u"info", &info, &found);
    return OutNew(MakeComObject<DataSpaceItem, IDiscoveryDataSpaceItem>(String(path.view()), found ? info : nullptr),
                  item);
  }

 private:
  std::mutex mutex_;
  String url_;
  ComPtr<IJSONRequest> request_;
};

// A null set, a failed read, a non-string value and a null string all give an empty text, so
// callers cannot tell absent from empty.
String TextProperty(IPropertySet* set, const OLECHAR* name) {
  if (!set) return String();
  Variant value;
  if (FAILED(set->GetProperty(BString(name), &value)) || value.vt != VT_BSTR || !value.bstrVal) return String();
  return String(value.bstrVal, SysStringLen(value.bstrVal));
}

// A missing URL or one made only of slashes comes out empty, which callers report as E_UNEXPECTED.
String ServerUrl(IPropertySet* set) {
  String url = TextProperty(set, u"URL");
  while (url.EndsWith(u"/")) url = url.Left(url.GetLength() - 1);
  return url;
}

// The service name as URL path segments; false for a segment that is empty, "." or "..".
bool ServicePath(const String& name, std::string* path) {
  // Splitting comes before encoding, so the separators survive while each segment is encoded
  // alone. On false, path may hold the segments accepted so far: "a/../b" leaves "a".
  std::string all = name.ToUtf8();
  path->clear();
  size_t start = 0;
  while (true) {
    size_t cut = all.find('/', start);
    std::string part = all.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (!path->empty()) *path += '/';
    *path += net::UriEncode(part, false);
    if (cut == std::string::npos) return true;
    // For "a/" this sets start to 2, the text's length; substr then gives an empty part, so a
    // trailing slash is refused.
    start = cut + 1;
  }
}

class QTVServerConnection final
    : public ComObject<IQTVServerConnection, IQTVServerAdminConnection, IQTVServerObjectAdminSource> {
 public:
  explicit QTVServerConnection(ComPtr<IPropertySet> properties) : properties_(std::move(properties)) {}

  HRESULT get_ConnectionProperties(IPropertySet** properties) override { return OutObject(properties_, properties); }

  HRESULT get_OrvantideStyle(VARIANT_BOOL* on) override {
    // A missing property reads as empty text and so gives false.
    return OutBool(TextProperty(properties_.Get(), u"ORVANTIDESTYLE").EqualsNoCase(u"true"), on);
  }

  HRESULT GetAdminURL(LONG kind, const OLECHAR* serviceName, const OLECHAR* serviceType, LONG, BSTR* url) override {
    if (!url) return E_POINTER;
    *url = nullptr;
    std::string path;
    // The order matters: ServicePath runs only once serviceName is known not to be null.
    if (kind != 2 || !serviceType || !*serviceType || !serviceName || !ServicePath(serviceName, &path))
      return E_INVALIDARG;
    const String server = ServerUrl(properties_.Get());
    if (server.IsEmpty()) return E_UNEXPECTED;
    // For name "Maps/Roads" and type "Tile" the part after the server URL is
    // "/admin/services/Maps/Roads.Tile".
    return OutText((server + u"/admin/services/" + String::FromUtf8(path) + u"." +
                    String::FromUtf8(net::UriEncode(String(serviceType).ToUtf8(), false)))
                       .view(),
                   url);
  }

  HRESULT GetServerObjectAdmin(IUnknown** admin) override {
    if (!admin) return E_POINTER;
    *admin = nullptr;
    const String server = ServerUrl(properties_.Get());
    if (server.IsEmpty()) return E_UNEXPECTED;
    ComPtr<IServiceRequest> request;
    HRESULT hr = CreateObject(kServiceRequestClass, &request);
    if (FAILED(hr)) return hr;
    request->Init(properties_.Get());
    ComPtr<IDiscoveryAdminSetup> made;
    hr = CreateObject(kDiscoveryServerObjectAdminClass, &made);
    if (FAILED(hr)) return hr;
    // Init refuses a null request with E_POINTER, so a failed query for IJSONRequest ends here.
    hr = made->Init(server + u"/admin", ComPtr<IJSONRequest>::QueryFrom(request.Get()).Get());
    if (FAILED(hr)) return hr;
    *admin = ComPtr<IUnknown>::QueryFrom(made.Get()).Detach();
    return S_OK;
  }

 private:
  ComPtr<IPropertySet> properties_;
};

class QTVServerConnectionName final : public ComObject<IQTVServerConnectionName, IConnectionNameOpen> {
 public:
  HRESULT get_ConnectionProperties(IPropertySet** properties) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return OutObject(properties_, properties);
  }
  HRESULT put_ConnectionProperties(IPropertySet* properties) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null is accepted and clears the name; Open then fails with E_UNEXPECTED.
    properties_ = properties;
    return S_OK;
  }
  HRESULT Open(IUnknown** connection) override {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    ComPtr<IPropertySet> properties;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The connection keeps the set held at this moment, so a later put_ConnectionProperties does
      // not redirect it.
      properties = properties_;
    }
    if (!properties) return E_UNEXPECTED;
    return OutNew(MakeComObject<QTVServerConnection, IQTVServerConnection>(properties), connection);
  }

 private:
  std::mutex mutex_;
  ComPtr<IPropertySet> properties_;
};

}  // namespace

QZ_REGISTER_CLASS(QTVServerConnectionName, kQTVServerConnectionNameClass, u"kovoServer.QTVServerConnectionName");
QZ_REGISTER_CLASS(DiscoveryAdmin, kDiscoveryServerObjectAdminClass, u"kovoServer.DiscoveryServerObjectAdmin");
