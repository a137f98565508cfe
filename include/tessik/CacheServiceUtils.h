#pragma once
// What hosts of caching services use around them: the server's metering flag, the REST form of
// a service URL, a service's cached flag, the cache URLs and downloads of a web tile server, the
// cache folder of a service whose cache lives in a folder registered in the server's data store,
// the in-server connection, a remaining-time text for progress reports, and the words of the two
// antialiasing settings.
//
// Outside a server process GetServerMeteringFlag is false and GetInServerInfo E_FAIL (the server
// objects they reach exist only there). The data store lookup goes to the server's discovery
// administration (platform/model/server/ServerAdmin.h).
#include <cstdint>

#include "platform/basekit/String.h"
#include "platform/drawkit/Antialiasing.h"
#include "tessik/Export.h"

struct IPropertySet;
struct IMessageConnection;
struct IJSONObject;
struct IDiscoveryServerObjectAdmin;
struct IDiscoveryDataSpaceItem;

namespace CacheUtils {

// VARIANT_TRUE when the hosting server meters its services.
TESSIK_API short GetServerMeteringFlag();

// "/rest" inserted before the url's "/services/" (S_OK); a url that holds "/rest/services/"
// already comes back unchanged with S_FALSE, one without "/services/" unchanged with E_FAIL.
// Both searches ignore case. E_POINTER for a null url or output.
TESSIK_API HRESULT SuggestRESTConnectionURL(const OLECHAR* url, BSTR* out);

// True when the set's "isCached" is the text "true" (any case); a boolean true is not.
TESSIK_API bool IsCachedService(IPropertySet* properties);

// Downloads url into the local file through the connection's service request (a new service
// request when the connection is null or has none): the file is replaced only by a whole answer.
TESSIK_API HRESULT DownloadFile4WebTileServer(IMessageConnection* connection, const OLECHAR* url,
                                              const OLECHAR* localFile);

// base/service/suffix with the service's first "/" made "_" (base "x/", service "one/two/three"
// gives "x/one_two/three").
TESSIK_API String ComputeCacheURL4WebTileServer(const String& base, const OLECHAR* service, const OLECHAR* suffix);

// The registration folder and the path in the store of a cache that the service's properties
// ("cacheStoreId", "pathInCachedStore") place in a data store item; S_OK with nothing set when
// the properties name none. The item is handed out (null when none was found).
TESSIK_API HRESULT GetOrvantideStyleProperties(IDiscoveryServerObjectAdmin* admin, IJSONObject* properties,
                                               String& registrationPath, String& pathInStore, String& error,
                                               IDiscoveryDataSpaceItem** item);
// registration folder/path in store, or empty (error then says why); a path in store that
// climbs out of its registration folder is empty too.
TESSIK_API String GetOrvantideSharedPVFullCachePath(IDiscoveryServerObjectAdmin* admin, IJSONObject* properties,
                                                   String& error);
// The folder of a data store item: its path, or for a file share the existing folder its
// information names.
TESSIK_API HRESULT GetCacheRegistrationPath(IDiscoveryDataSpaceItem* item, BSTR* path, String& error);

// The in-server answer about the two texts and the server's message connection.
TESSIK_API HRESULT GetInServerInfo(const OLECHAR* first, const OLECHAR* second, String& text,
                                   IMessageConnection** connection);

// The remaining time of a job that started at `start` (seconds, as time() counts), is at
// `current` and has done `percentDone` percent, as one of the library's time texts; "Calculating"
// in its first 30 seconds, before any progress and whenever the estimate does not fit 32 bits.
// Always S_OK.
TESSIK_API HRESULT GetExpectedTimeStr(int64_t& start, int64_t& current, double percentDone, String& out);

// The words of the antialiasing settings; unknown values write, and unknown or null words read
// as, the None member. Words are read without regard to case.
TESSIK_API BString wgxAA2String(kovoWGXAntialiasingMode mode);
TESSIK_API kovoWGXAntialiasingMode String2WgxAA(const OLECHAR* word);
TESSIK_API BString wgxTextAA2String(kovoWGXTextAAlias mode);
TESSIK_API kovoWGXTextAAlias String2WgxTextAA(const OLECHAR* word);

}  // namespace CacheUtils
