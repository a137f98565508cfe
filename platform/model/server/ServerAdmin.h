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
// A server connection name (kQTVServerConnectionNameClass) holds the connection properties of a
// server (those of IMessageConnection: "URL" the server, e.g. "https://maps.example.test/srv",
// its credentials, and "ORVANTIDESTYLE" = "true" for a server whose caches live in its data
// store). Opened, it gives the server connection, whose administration connection names the
// administration URL of a service in this form:
//   <URL>/admin/services/<service name, each segment percent-encoded>.<service type>
// and whose discovery administration asks <URL>/admin.
//
// The in-server connection exists only inside a server process: no class is registered under
// kServerObjectConnectionClass here, so callers that make it get REGDB_E_CLASSNOTREG.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

struct IJSONObject;
struct IJSONRequest;
struct IPropertySet;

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

// What names a connection and opens it.
QZ_INTERFACE(IConnectionNameOpen, IUnknown, "{4BA33331-D55F-11D1-8882-0000F877762D}")
  // A new connection each time; E_UNEXPECTED without connection properties.
  virtual HRESULT Open(IUnknown** connection) = 0;
};

QZ_INTERFACE(IQTVServerConnectionName, IUnknown, "{42FF0F98-D7E5-4596-946F-564061CEF7C8}")
  // The held set (a reference; null when none).
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  virtual HRESULT put_ConnectionProperties(IPropertySet* properties) = 0;
};

QZ_INTERFACE(IQTVServerConnection, IUnknown, "{657F65FD-9795-40B4-B1CE-E235EF08614C}")
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
};

QZ_INTERFACE(IQTVServerAdminConnection, IUnknown, "{78DADF02-5A2B-4AF8-A960-A3DF3B95A5FB}")
  // Whether the server keeps its services' caches in its data store ("ORVANTIDESTYLE").
  virtual HRESULT get_OrvantideStyle(VARIANT_BOOL* on) = 0;
  // Kind 2: the administration URL of the service (the header's form); other kinds E_INVALIDARG,
  // as are an empty service name or type and a name with an empty, "." or ".." segment.
  virtual HRESULT GetAdminURL(LONG kind, const OLECHAR* serviceName, const OLECHAR* serviceType, LONG reserved,
                              BSTR* url) = 0;
};

QZ_INTERFACE(IQTVServerObjectAdminSource, IUnknown, "{2609D396-4C06-4C35-9AE3-DF690ED88506}")
  // A discovery administration of the server (IDiscoveryServerObjectAdmin) over a service
  // request with the connection's properties.
  virtual HRESULT GetServerObjectAdmin(IUnknown** admin) = 0;
};

// Server connection names: "kovoServer.QTVServerConnectionName".
constexpr CLSID kQTVServerConnectionNameClass = MakeGuid("{6357F4BE-272A-43BF-8FAF-EA570C080DD5}");
// Discovery administrations: "kovoServer.DiscoveryServerObjectAdmin".
constexpr CLSID kDiscoveryServerObjectAdminClass = MakeGuid("{103DBABC-F65C-4392-AF05-915B4ED812B5}");
// The in-server object-model connection (registered only by a server process).
constexpr CLSID kServerObjectConnectionClass = MakeGuid("{82E2E0F4-B404-4FF9-A18B-2CA2D245BBCE}");
