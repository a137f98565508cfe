#pragma once
// The object model's server administration as hosts of cached services meet it: the discovery
// administration with its data store items, and the in-server connection of a process that a
// server hosts.
//
// The discovery administration asks the server's administration URL, over a message connection
// (platform/model/http/), for a data store item:
//   GET <admin URL>/data/items/<id, percent-encoded>?f=json
//   -> {"path": "/fileShares/tiles", "info": {"path": "/srv/shares/tiles", ...}}
// "path" is required; "info" is optional. Answers are untrusted like every message connection
// answer.
//
// The in-server connection exists only inside a server process: no class is registered under
// kServerObjectConnectionClass here, so callers that make it get REGDB_E_CLASSNOTREG.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

struct IJSONObject;
struct IJSONRequest;

// An item of the server's data store.
QZ_INTERFACE(IDiscoveryDataSpaceItem, IUnknown, "{36C7778B-2ADD-467F-81DC-6FFBB7013E24}")
  // The item's path in the data store, e.g. "/fileShares/tiles".
  virtual HRESULT get_Path(BSTR* path) = 0;
  // The item's information object; S_FALSE and null when it has none.
  virtual HRESULT get_Info(IJSONObject** info) = 0;
};

QZ_INTERFACE(IDiscoveryServerObjectAdmin, IUnknown, "{2E0AAB50-42F9-4893-AFF1-1EABF14FF405}")
  // The data store item of the id. E_INVALIDARG for an empty id, E_POINTER for a null output;
  // request failures as the message connection reads them; an answer without "path" is
  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
  virtual HRESULT GetDataStoreItem(const OLECHAR* id, IDiscoveryDataSpaceItem** item) = 0;
};

// Points a discovery administration at a server.
QZ_INTERFACE(IDiscoveryAdminSetup, IUnknown, "{3E626A4E-924E-4274-9259-0B5FCBC37976}")
  // The server's administration URL (http or https) and the connection its requests go through
  // (its credentials go with them). E_INVALIDARG for an empty URL, E_POINTER for no connection.
  virtual HRESULT Init(const OLECHAR* adminUrl, IJSONRequest* request) = 0;
};

// The in-server objects: the object-model connection hands out the hosting server; a further
// object of the server answers the in-server questions and carries the server's own message
// connection.
QZ_INTERFACE(IServerObjectConnection, IUnknown, "{F95025BD-5FD5-466F-B8FF-8BAEAC1569BB}")
  virtual HRESULT GetServer(IUnknown* reserved, IUnknown** server) = 0;
};
QZ_INTERFACE(IServerObjectHost, IUnknown, "{11223F8E-BB43-402A-A897-22C932604EE7}")
  virtual HRESULT GetServerObject(IUnknown** object) = 0;
};
QZ_INTERFACE(IInServerConnection, IUnknown, "{C5413769-8AC0-4148-92F5-B31C2784C4F8}")
  // The server's answer of the kind about the two texts.
  virtual HRESULT GetInServerInfo(LONG kind, const OLECHAR* first, const OLECHAR* second, IUnknown* reserved,
                                  BSTR* text) = 0;
  virtual HRESULT get_MessageConnection(IUnknown** connection) = 0;
};

// Discovery administrations: "kovoServer.DiscoveryServerObjectAdmin".
constexpr CLSID kDiscoveryServerObjectAdminClass = MakeGuid("{103DBABC-F65C-4392-AF05-915B4ED812B5}");
// The in-server object-model connection (registered only by a server process).
constexpr CLSID kServerObjectConnectionClass = MakeGuid("{82E2E0F4-B404-4FF9-A18B-2CA2D245BBCE}");
