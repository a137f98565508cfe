// Cache service utilities.
#include "tessik/CacheServiceUtils.h"

#include <cmath>
#include <limits>

#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/Variant.h"
#include "platform/model/environment/Environment.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/model/server/ServerAdmin.h"
#include "platform/publishkit/DatastorePath.h"
#include "tessik/Messages.h"
#include "tessik/Module.h"

namespace CacheUtils {

namespace {

String Text(UINT id) { return String(id, g_hResModule); }

// Returns true only when the key was found; otherwise out keeps its earlier value, so callers
// start with an empty string.
bool ReadText(IJSONObject* object, const OLECHAR* key, String* out) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->TryGetValueAsString(key, &value, &found)) || !found) return false;
  *out = String(value.view());
  return true;
}

// Pairs a mode's number with its spelling, so that one table serves both directions of the
// conversion.
struct AntialiasingWord {
  int32_t value;
  const OLECHAR* word;
};
// None has to stay first here and in the text table, because both lookups fall back to entry 0.
constexpr AntialiasingWord kModes[] = {
    {kovoWGXAntialiasingNone, u"kovoWGXAntialiasingNone"},       {kovoWGXAntialiasingFastest, u"kovoWGXAntialiasingFastest"},
    {kovoWGXAntialiasingFast, u"kovoWGXAntialiasingFast"},       {kovoWGXAntialiasingNormal, u"kovoWGXAntialiasingNormal"},
    {kovoWGXAntialiasingBest, u"kovoWGXAntialiasingBest"},
};
constexpr AntialiasingWord kTextModes[] = {
    {kovoWGXTextAAliasNone, u"kovoWGXTextAAliasNone"},
    {kovoWGXTextAAliasDefault, u"kovoWGXTextAAliasDefault"},
    {kovoWGXTextAAliasForce, u"kovoWGXTextAAliasForce"},
    {kovoWGXTextAAliasForceForTransformed, u"kovoWGXTextAAliasForceForTransformed"},
};

// The first entry is the None member, which stands for anything unknown.
template <size_t N>
BString WordOf(const AntialiasingWord (&table)[N], int32_t value) {
  for (const auto& e : table)
    if (e.value == value) return BString(e.word);
  return BString(table[0].word);
}
template <size_t N>
int32_t ValueOf(const AntialiasingWord (&table)[N], const OLECHAR* word) {
  // A null word and an unknown one both give the first entry's value; letter case is ignored.
  if (!word) return table[0].value;
  for (const auto& e : table)
    if (String(word).EqualsNoCase(e.word)) return e.value;
  return table[0].value;
}

}  // namespace

// Reaches the metering settings by asking the environment's log object for its second interface.
// Each failure on the way, such as running without a server environment, reads as metering off, so
// a caller can't tell the two apart.
short GetServerMeteringFlag() {
  ComPtr<IServerEnvironment> environment;
  if (ServerEnvHelpers::GetServerEnvironment(&environment) != S_OK || !environment) return VARIANT_FALSE;
  ComPtr<IServerLog> first;
  if (FAILED(environment->get_Log(&first)) || !first) return VARIANT_FALSE;
  ComPtr<IServerMeteringSettings> metering = ComPtr<IServerMeteringSettings>::QueryFrom(first.Get());
  VARIANT_BOOL on = VARIANT_FALSE;
  if (!metering || FAILED(metering->get_MeteringEnabled(&on))) return VARIANT_FALSE;
  return on ? VARIANT_TRUE : VARIANT_FALSE;
}

// The result code tells what happened to the address: S_FALSE means it already has the REST form,
// S_OK that "/rest" was inserted, E_FAIL that no services part was found. In all three cases out
// receives a newly allocated string which the caller frees, so it must be released after E_FAIL
// too. Only E_POINTER leaves it unset.
HRESULT SuggestRESTConnectionURL(const OLECHAR* url, BSTR* out) {
  if (!url || !out) return E_POINTER;
  const String text(url);
  if (text.FindNoCase(u"/rest/services/") >= 2) {
    *out = text.AllocSysString();
    return S_FALSE;
  }
  // With "host/x/services/A" the match is at 6, so the left part "host/x", "/rest/" and the
  // remainder "services/A" give "host/x/rest/services/A". Mid starts at p + 1 because the inserted
  // text already ends in a slash.
  const LONG p = text.FindNoCase(u"/services/");
  if (p >= 1) {
    *out = (text.Left(p) + u"/rest/" + text.Mid(p + 1)).AllocSysString();
    return S_OK;
  }
  *out = text.AllocSysString();
  return E_FAIL;
}

bool IsCachedService(IPropertySet* properties) {
  if (!properties) return false;
  BString name(u"isCached");
  Variant value;
  // Only a string property counts; a value stored as a VARIANT boolean gives false.
  if (properties->GetProperty(name, &value) != S_OK || value.vt != VT_BSTR) return false;
  return String(value.bstrVal).EqualsNoCase(u"true");
}

HRESULT DownloadFile4WebTileServer(IMessageConnection* connection, const OLECHAR* url, const OLECHAR* localFile) {
  // A connection that can also make service requests is reused; otherwise a fresh request object
  // does the download, without anything taken from the connection.
  ComPtr<IServiceRequest> request = ComPtr<IServiceRequest>::QueryFrom(connection);
  if (!request) {
    HRESULT hr = CreateObject(kServiceRequestClass, &request);
    if (FAILED(hr)) return hr;
    if (!request) return E_NOINTERFACE;
  }
  return request->DownloadFile(url, localFile);
}

String ComputeCacheURL4WebTileServer(const String& base, const OLECHAR* service, const OLECHAR* suffix) {
  String url = base;
  if (!url.EndsWith(u"/")) url += u"/";
  if (service && *service) {
    String s(service);
    LONG slash = s.Find(u'/');
    // The folder and the service name become one path segment: "Folder/Name" turns into
    // "Folder_Name". Only the first slash is replaced.
    if (slash >= 0) s = s.Left(slash) + u"_" + s.Mid(slash + 1);
    url += s;
  }
  if (suffix && *suffix) url += String(u"/") + suffix;
  return url;
}

// Resolves the store item that the properties refer to, then its registration path. Success with a
// null item means the properties name no store, so callers must test the item as well as the
// result. The two path outputs are written only once everything has succeeded. If the registration
// path can't be read, the item is still handed over and the caller has to release it.
HRESULT GetOrvantideStyleProperties(IDiscoveryServerObjectAdmin* admin, IJSONObject* properties,
                                    String& registrationPath, String& pathInStore, String& error,
                                    IDiscoveryDataSpaceItem** item) {
  if (!admin || !properties || !item) return E_POINTER;
  *item = nullptr;
  String inStore, storeId;
  if (!ReadText(properties, u"pathInCachedStore", &inStore) || !ReadText(properties, u"cacheStoreId", &storeId) ||
      inStore.IsEmpty() || storeId.IsEmpty())
    return S_OK;
  HRESULT hr = admin->GetDataStoreItem(storeId, item);
  if (FAILED(hr) || !*item) {
    error = String::Format(u"Failed to obtain item from data store for given id: (%s)", storeId.c_str());
    return FAILED(hr) ? hr : E_FAIL;
  }
  BString path;
  hr = GetCacheRegistrationPath(*item, &path, error);
  if (FAILED(hr)) return hr;
  registrationPath = String(path.view());
  pathInStore = inStore;
  return S_OK;
}

String GetOrvantideSharedPVFullCachePath(IDiscoveryServerObjectAdmin* admin, IJSONObject* properties,
                                         String& error) {
  if (!admin || !properties) return String();
  String registration, inStore;
  ComPtr<IDiscoveryDataSpaceItem> item;
  // The result code is not kept: failure shows up as an expanded path of fewer than two
  // characters, and any reason already in error is kept, with the general message appended to it.
  GetOrvantideStyleProperties(admin, properties, registration, inStore, error, &item);
  String full = FSDatastoreObjectPath(FileSystemPath(registration), inStore, String()).GetExpandedPath();
  if (full.GetLength() < 2) {
    if (error.GetLength() >= 2)
      error += u"Empty fullCachePath generated.";
    else
      error = u"Empty fullCachePath generated.";
  }
  return full;
}

// Gives the item's own path unless that path contains "fileShares"; then the real folder is the
// "path" entry of the item's info, and it must exist. The caller owns the string in path and must
// free it after a failure too, since the later error returns leave it set.
HRESULT GetCacheRegistrationPath(IDiscoveryDataSpaceItem* item, BSTR* path, String& error) {
  if (!item || !path) return E_POINTER;
  *path = nullptr;
  HRESULT hr = item->get_Path(path);
  if (FAILED(hr)) return hr;
  if (String(*path).FindNoCase(u"fileShares") < 0) return S_OK;
  ComPtr<IJSONObject> info;
  if (item->get_Info(&info) != S_OK || !info) {
    error = u"Failed to obtain item correctly from data store.";
    return E_FAIL;
  }
  String shared;
  ReadText(info.Get(), u"path", &shared);
  // The first string has to be freed before its pointer is overwritten, or it would leak.
  SysFreeString(*path);
  *path = shared.AllocSysString();
  if (shared.IsEmpty()) {
    error = u"Empty shared folder detected.";
    return E_FAIL;
  }
  if (!FileSystemPath(shared).Exists()) {
    error = FormatMessageText(u"The advertised shared location %1 does not exist", {shared});
    return E_FAIL;
  }
  return S_OK;
}

// Walks from the server connection to the host, its server object and finally the in-server
// interface, which answers the question and supplies the message channel. The text is set only on
// success.
HRESULT GetInServerInfo(const OLECHAR* first, const OLECHAR* second, String& text, IMessageConnection** connection) {
  if (!connection) return E_POINTER;
  *connection = nullptr;
  ComPtr<IServerObjectConnection> serverConnection;
  // Only a server process registers the in-server connection.
  if (FAILED(CreateObject(kServerObjectConnectionClass, &serverConnection)) || !serverConnection) return E_FAIL;
  ComPtr<IUnknown> server;
  HRESULT hr = serverConnection->GetServer(nullptr, &server);
  if (FAILED(hr)) return hr;
  ComPtr<IServerObjectHost> host = ComPtr<IServerObjectHost>::QueryFrom(server.Get());
  ComPtr<IUnknown> object;
  if (host) host->GetServerObject(&object);
  ComPtr<IInServerConnection> inServer = ComPtr<IInServerConnection>::QueryFrom(object.Get());
  if (!inServer) return E_FAIL;
  BString answer;
  hr = inServer->GetInServerInfo(1, first, second, nullptr, &answer);
  if (FAILED(hr)) return hr;  // a failed question is not an answer
  ComPtr<IUnknown> channel;
  inServer->get_MessageConnection(&channel);
  // The channel is optional: S_OK can come with a null connection, so callers check it before use.
  // Detach passes the reference to the caller.
  ComPtr<IMessageConnection> messages = ComPtr<IMessageConnection>::QueryFrom(channel.Get());
  *connection = messages.Detach();
  text = String(answer.view());
  return S_OK;
}

// Extrapolates the remaining time from the progress so far, treating the difference between the
// two times as seconds. Until more than 30 seconds have passed and some progress exists, the text
// says that it is still calculating.
HRESULT GetExpectedTimeStr(int64_t& start, int64_t& current, double percentDone, String& out) {
  const double elapsed = static_cast<double>(current) - static_cast<double>(start);
  // The negated comparisons also catch a NaN percentage, and they keep zero out of the division
  // below.
  if (!(elapsed > 30) || !(percentDone > 0)) {
    out = Text(TessikMessages::IDS_CALCULATING);
    return S_OK;
  }
  // After 60 seconds at 25 percent, 75 * 60 / 25 gives 180; adding 0.5 makes the later cast round
  // to the nearest second. The text then reads 3 minutes and 0 seconds.
  const double estimate = ((100 - percentDone) * elapsed) / percentDone + 0.5;
  // NaN and anything beyond 32 bits have no conversion; they read as "still calculating".
  if (!(estimate >= 0) || estimate >= 2147483648.0) {
    out = Text(TessikMessages::IDS_CALCULATING);
    return S_OK;
  }
  const long r = static_cast<long>(estimate);
  if (r < 60) {
    out = FormatMessageText(Text(TessikMessages::IDS_TIME_SECONDS), {String::Format(u"%ld", r)});
    return S_OK;
  }
  long m = r / 60;
  const long s = r % 60;
  if (m < 60) {
    out = FormatMessageText(Text(TessikMessages::IDS_TIME_MINUTES), {m, s});
    return S_OK;
  }
  long h = m / 60;
  m %= 60;
  if (h < 60) {
    out = FormatMessageText(Text(TessikMessages::IDS_TIME_HOURS), {h, m, s});
    return S_OK;
  }
  // 100 hours become 4 days and 4 hours; minutes and seconds were already split off above.
  const long d = h / 24;
  h %= 24;
  out = FormatMessageText(Text(TessikMessages::IDS_TIME_DAYS), {d, h, m, s});
  return S_OK;
}

BString wgxAA2String(kovoWGXAntialiasingMode mode) { return WordOf(kModes, mode); }
kovoWGXAntialiasingMode String2WgxAA(const OLECHAR* word) {
  return static_cast<kovoWGXAntialiasingMode>(ValueOf(kModes, word));
}
BString wgxTextAA2String(kovoWGXTextAAlias mode) { return WordOf(kTextModes, mode); }
kovoWGXTextAAlias String2WgxTextAA(const OLECHAR* word) {
  return static_cast<kovoWGXTextAAlias>(ValueOf(kTextModes, word));
}

}  // namespace CacheUtils
