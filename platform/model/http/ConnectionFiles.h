#pragma once
// Connection files of services: object XML files (docs/ARCHITECTURE.md, "Object XML"). A server
// connection file (".qtv") holds the connection's property set; a WMS (".wms") or WMTS (".wmts")
// connection file holds a connection name object with its property set and password.
//
// They hold secrets (passwords, tokens) as written: the host keeps them where only their owner
// can read them. Nothing here logs, shows or echoes what a file holds, and failures never quote it.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"
#include "platform/ole/Variant.h"

struct IPropertySet;

// A service connection: its property set ("URL", "USER", ...) and, apart from it, its password.
QZ_INTERFACE(IConnectionName, IUnknown, "{0D6B2F4E-8A31-4C7D-9E52-1F3A7B6C8D90}")
  // The name's own set (null when it has none).
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;
};

// The password of a connection name, its second interface.
QZ_INTERFACE(IConnectionNamePassword, IUnknown, "{5A9E1C37-2B64-4F08-A1D3-7C0E9B4F6A25}")
  // VT_EMPTY when none was set.
  virtual HRESULT get_Password(VARIANT* password) = 0;
  virtual HRESULT put_Password(VARIANT password) = 0;
};

// The kinds of connection name; each class answers its own.
QZ_INTERFACE(IWMSConnectionName, IConnectionName, "{B3E07A52-61C4-4D9F-8B2E-4A5C9D1F7E63}")
};
QZ_INTERFACE(IWMTSConnectionName, IConnectionName, "{E81C4D26-9F3B-4A70-B5D8-2C6E0A9F1B47}")
};

// Reads a server connection file into a new property set.
QZ_INTERFACE(IServerConnectionFileReader, IUnknown, "{7F2A9C40-3D15-4B86-9E0C-5B1D8A6E2F73}")
  // The file's error when it can't be read, XML_E_* when it holds no property set.
  virtual HRESULT ReadConnectionFile(BSTR path, IPropertySet** properties) = 0;
};

// Reads a WMS or WMTS connection file: the connection name object and the service URL.
QZ_INTERFACE(IServiceConnectionFileReader, IUnknown, "{C46E8B13-0A7F-4E29-8D51-9B3F2C7A6E04}")
  // The file's error when it can't be read; S_OK with a null name when the file holds another
  // object than this reader's kind of name.
  virtual HRESULT ReadConnectionFile(BSTR path, IUnknown** name, BSTR* url) = 0;
};

// IWMSConnectionName / IWMTSConnectionName, IConnectionNamePassword. ProgIDs "kovoCarto.<name>".
constexpr CLSID CLSID_WMSConnectionName = MakeGuid("{2E5B8D71-4C0A-4F93-A6E7-3D9B1C8F5A20}");
constexpr CLSID CLSID_WMTSConnectionName = MakeGuid("{9A7C3E15-6B2D-4E80-93F4-8E1A5D0C7B36}");
// IServerConnectionFileReader; IServiceConnectionFileReader for WMS and for WMTS files.
constexpr CLSID CLSID_ServerConnectionFileReader = MakeGuid("{4B1E7D93-2F6A-4C58-8E0B-6A3D9F2C1E85}");
constexpr CLSID CLSID_WMSConnectionFileReader = MakeGuid("{D7306A2E-9C41-4B1F-A58D-0E7C3B6F9A12}");
constexpr CLSID CLSID_WMTSConnectionFileReader = MakeGuid("{61F8B4C9-3E27-4D05-9A6B-C2D0E8F17A34}");
