// Service URLs taken apart, and the probe of services whose URL names no type.
#include "tessik/ServiceURLInfo.h"

#include "platform/model/http/MessageConnection.h"
#include "platform/model/json/JSON.h"
#include "tessik/HttpUtils.h"
#include "tessik/ServiceUtilities.h"

namespace {

// Takes a service URL apart into root, service name, type and sub-path, and can ask the server
// when no segment names a type. ParseURLInfo strips fragment and query, then searches the segments
// from the right. If no type is found and probing is allowed, it calls ParseNonStandardURL, which
// relies on url and serviceURL being set by then. That probe checks the kind of answer with
// checkJSONResponse first, and only then requests the description from which the type is worked
// out.
void TrimTrailingSlashes(String& text) {
  std::u16string& s = text.str();
  while (!s.empty() && s.back() == u'/') s.pop_back();
}

// Joins the parts from index from up to but not including to. With skipRest, the parts a, rest,
// services give a/services, as the skipped part adds no slash either.
String Join(const StringArray& parts, size_t from, size_t to, bool skipRest = false) {
  String joined;
  for (size_t i = from; i < to; ++i) {
    if (skipRest && parts[i].EqualsNoCase(u"rest")) continue;
    if (i > from) joined += u'/';
    joined += parts[i];
  }
  return joined;
}

bool IsServiceType(const String& segment) {
  for (const String& name : ServiceTypeNames)
    if (segment.EqualsNoCase(name)) return true;
  return false;
}

// A new connection for a probe: public addresses only, within the given time-outs.
ComPtr<IMessageConnection> ProbeConnection(LONG timeout, LONG connectTimeout) {
  ComPtr<IMessageConnection> connection;
  if (FAILED(CreateObject(kMessageConnectionClass, &connection)) || !connection) return nullptr;
  connection->put_PublicAddressesOnly(VARIANT_TRUE);
  ComPtr<IMessageConnectionREST> rest = ComPtr<IMessageConnectionREST>::QueryFrom(connection.Get());
  // Without this interface the time-outs could not be set, so no connection is handed out.
  if (!rest) return nullptr;
  rest->put_Timeout(timeout);
  // A value of 0 leaves the connect time-out as the connection has it.
  if (connectTimeout > 0) rest->put_ConnectTimeout(connectTimeout);
  return connection;
}

ComPtr<IRequestParameters> AskForJSON() {
  ComPtr<IRequestParameters> parameters;
  if (FAILED(CreateObject(kRequestParametersClass, &parameters)) || !parameters) return nullptr;
  parameters->SetParameter(u"f", u"json");
  return parameters;
}

bool Has(IJSONObject* answer, const OLECHAR* key) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  // A failed lookup counts as an absent key.
  return SUCCEEDED(answer->DoesMemberExist(key, &exists)) && exists;
}

// The type a service's description tells, empty when it tells none.
String TypeFromDescription(IJSONObject* answer) {
  BString text;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(answer->TryGetValueAsString(u"capabilities", text.GetAddress(), &found)) && found && text.Length()) {
    const String capabilities(text.view());
    // These are searches inside the text, and their order decides: Map,Query gives MapServer even
    // when allowGeometryUpdates is present. Query alone is not enough for a FeatureServer without
    // that key.
    if (capabilities.FindNoCase(u"Map") >= 0) return u"MapServer";
    if (capabilities.FindNoCase(u"Query") >= 0 && Has(answer, u"allowGeometryUpdates")) return u"FeatureServer";
    if (capabilities.FindNoCase(u"TilesOnly") >= 0) return u"VectorTileServer";
    // Capabilities text that matches nothing ends the search; serviceVersion is not tried after
    // it.
    return String();
  }
  ComPtr<IJSONArray> list;
  if (SUCCEEDED(answer->TryGetValueAsArray(u"capabilities", &list, &found)) && found && list) {
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BString item;
      VARIANT_BOOL isText = VARIANT_FALSE;
      if (SUCCEEDED(list->TryGetValueAsString(i, item.GetAddress(), &isText)) && isText &&
          String(item.view()).EqualsNoCase(u"View"))
        return u"SceneServer";
    }
    return String();
  }
  // This is reached only when capabilities is neither non-empty text nor a list.
  return Has(answer, u"serviceVersion") ? String(u"SceneServer") : String();
}

}  // namespace

long ServiceURLInfo::ParseURLInfo(const OLECHAR* given, bool probe) {
  *this = ServiceURLInfo();
  // url keeps its query and fragment, and the probe sends it in that form; serviceURL loses both
  // below.
  url = given;
  TrimTrailingSlashes(url);
  if (url.IsEmpty()) return E_FAIL;

  String address = url;
  // The fragment is cut first, so a question mark inside it is not taken for the start of a query.
  const LONG hash = address.Find(u'#');
  if (hash >= 0) address = address.Left(hash);
  serviceURL = address;
  const LONG mark = address.Find(u'?');
  if (mark >= 0) {
    serviceURL = address.Left(mark);
    TrimTrailingSlashes(serviceURL);
    query = address.Mid(mark + 1);
    const DelimitedList parameters(query.view(), u'&', true, false);
    // The search runs from the end, so the last token wins: token=a&token=b gives b. The name must
    // match in case, and the value is everything after the first equals sign.
    for (LONG i = parameters.GetCount() - 1; i >= 0; --i) {
      const String& part = parameters[static_cast<size_t>(i)];
      const LONG equals = part.Find(u'=');
      if (equals >= 0 && part.Left(equals) == u"token") {
        token = part.Mid(equals + 1);
        break;
      }
    }
  }

  const StringArray segments = DelimitedList(serviceURL.view(), u'/', true, false).Items();
  // The segment count stands for no type found, as no index can reach it.
  size_t type = segments.size();
  // The rightmost type name wins. The test comes before the decrement takes effect, so the
  // unsigned index stops at 0 without wrapping round.
  for (size_t i = segments.size(); i-- > 0;)
    if (IsServiceType(segments[i])) {
      type = i;
      break;
    }
  // When this fails without a probe, url, serviceURL, query and token keep what was parsed so far.
  if (type == segments.size()) return probe ? ParseNonStandardURL() : E_FAIL;
  serviceType = segments[type];

  if (type + 1 < segments.size()) {
    // Only the segment directly after the type is looked at for these flags.
    const String& next = segments[type + 1];
    if (next.EqualsNoCase(u"WMSServer")) isWMS = true;
    else if (next.EqualsNoCase(u"GenerateKml")) isKML = true;
    if (next.EqualsNoCase(u"WFSServer")) isWFS = true;
    if (next.EqualsNoCase(u"WCSServer")) isWCS = true;
    else if (next.EqualsNoCase(u"KmlServer") || next.EqualsNoCase(u"Kml")) isKML = true;
    else if (next.EqualsNoCase(u"WMTS")) isWMTS = true;
  }
  for (size_t i = type + 1; i < segments.size(); ++i) {
    subPathSegments.push_back(segments[i]);
    // serviceURL still has its whole path at this point, so jobURL keeps the part behind the type
    // that is cut off below.
    if (segments[i].EqualsNoCase(u"jobs") || segments[i].EqualsNoCase(u"results")) jobURL = serviceURL;
  }
  subPath = Join(segments, type + 1, segments.size());

  size_t services = type;
  // The nearest services segment to the left of the type is taken. If there is none, services
  // still equals type, which the next check reads as not found.
  for (size_t i = type; i-- > 0;)
    if (segments[i].EqualsNoCase(u"services")) {
      services = i;
      break;
    }
  if (services == type) {
    *this = ServiceURLInfo();
    // Everything parsed so far is dropped, and only the trimmed url is put back.
    url = given;
    TrimTrailingSlashes(url);
    return E_FAIL;
  }
  // Cut at the type segment itself, so a later segment holding the word stays out of it.
  serviceURL = Join(segments, 0, type + 1);
  // Folders stay in the name: services/Folder/Name/MapServer gives Folder/Name.
  serviceName = Join(segments, services + 1, type);
  servicesRoot = Join(segments, 0, services + 1);
  servicesRootNoRest = Join(segments, 0, services + 1, true);
  return S_OK;
}

bool ServiceURLInfo::checkJSONResponse(const OLECHAR* address) {
  if (!address || !*address) return false;
  ComPtr<IMessageConnection> connection = ProbeConnection(2, 0);
  ComPtr<IJSONRequest> request = ComPtr<IJSONRequest>::QueryFrom(connection.Get());
  ComPtr<IRequestParameters> parameters = AskForJSON();
  // A connection that could not be made shows up here as a null request.
  if (!request || !parameters) return false;
  ComPtr<IUnknown> answer;
  if (FAILED(request->Send(address, kovoRequestRaw, parameters.Get(), &answer))) return false;
  ComPtr<IMessageResponse> response = ComPtr<IMessageResponse>::QueryFrom(answer.Get());
  BString type;
  if (!response || FAILED(response->GetHeader(u"Content-Type", type.GetAddress())) || !type.Length()) return false;
  const String contentType(type.view());
  // Only the Content-Type header is judged, not the body. The search allows for additions such as
  // a charset after the type.
  return contentType.FindNoCase(u"text/plain") >= 0 || contentType.FindNoCase(u"application/json") >= 0;
}

long ServiceURLInfo::ParseNonStandardURL() {
  if (serviceURL.IsEmpty() || url.IsEmpty() || !checkJSONResponse(url)) return E_FAIL;
  ComPtr<IMessageConnection> connection = ProbeConnection(5, 3);
  ComPtr<IJSONRequest> request = ComPtr<IJSONRequest>::QueryFrom(connection.Get());
  ComPtr<IRequestParameters> parameters = AskForJSON();
  if (!request || !parameters) return E_FAIL;
  AutoSetUseInMemoryCache ownCache(connection.Get(), true);
  ComPtr<IJSONObject> answer;
  if (FAILED(request->SendRequest(url, kovoRequestJSON, parameters.Get(), &answer)) || !answer) return E_FAIL;
  const String type = TypeFromDescription(answer.Get());
  if (type.IsEmpty()) return E_FAIL;
  // The fields change only once a type is known, so an earlier failure leaves them as ParseURLInfo
  // set them.
  serviceType = type;
  servicesRoot.Empty();
  servicesRootNoRest.Empty();
  isNonStandard = true;

  TrimTrailingSlashes(serviceURL);
  const StringArray segments = DelimitedList(serviceURL.view(), u'/', true, false).Items();
  if (segments.empty()) return E_FAIL;
  // The last segment is the service name unless the answer has an id, in which case the name is
  // taken from further left.
  serviceName = segments.back();
  if (Has(answer.Get(), u"id")) {
    // The URL names a sub-resource of the service (a layer; for scenes a layer and its part).
    const size_t below = type == u"SceneServer" ? 2 : 1;
    // At least one segment must remain for the name. For a SceneServer at a/b/layers/0, below is
    // 2, so subPath becomes layers/0 and the name b.
    if (segments.size() > below) {
      for (size_t i = segments.size() - below; i < segments.size(); ++i) subPathSegments.push_back(segments[i]);
      subPath = Join(segments, segments.size() - below, segments.size());
      serviceName = segments[segments.size() - below - 1];
      // The extra 1 removes the slash before the sub-path: a/b/layers/0 has 12 characters, and 12
      // - 8 - 1 leaves the 3 of a/b.
      serviceURL = serviceURL.Left(serviceURL.GetLength() - subPath.GetLength() - 1);
    }
  }
  return S_OK;
}
