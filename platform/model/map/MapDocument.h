#pragma once
// The object model's map document as far as cached services read it: a map service definition
// file opened for reading, whose definition lists the service's items (maps first among them).
//
// The definition file here is JSON of this library's own form:
//   {"type": "mapServiceDefinition", "items": [{"type": "map", "name": "Layers"}, {"type": "table", ...}]}
// Definition kind 26 is that item list; every item of type "map" offers IDefinitionMap. Files
// larger than kMapDocumentMaxBytes, or not of this form, do not open.
#include "platform/Export.h"
#include "platform/com/ClassRegistry.h"

constexpr LONG kMapDocumentDefinitionItems = 26;
constexpr size_t kMapDocumentMaxBytes = 64u << 20;

QZ_INTERFACE(IMapDocumentReader, IUnknown, "{FEC028F7-C0A0-458C-A6DD-7D473BBD14FE}")
  // Reads the file (mode 0: for reading; other modes E_INVALIDARG). E_INVALIDARG for an empty
  // path; the file's failure (HRESULT_FROM_WIN32) when it cannot be read; ERROR_INVALID_DATA
  // when it is not a definition.
  virtual HRESULT Open(const OLECHAR* path, LONG mode) = 0;
  // The definition of the kind (IDefinitionItems); S_FALSE and null for another kind, E_UNEXPECTED
  // before a successful Open.
  virtual HRESULT GetDefinition(LONG kind, IUnknown** definition) = 0;
};

QZ_INTERFACE(IDefinitionItems, IUnknown, "{90F29C40-37A5-45FC-9CC0-D14BFC990848}")
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG outside 0 .. count - 1.
  virtual HRESULT get_Item(LONG index, IUnknown** item) = 0;
};

// Any item of a definition.
QZ_INTERFACE(IDefinitionItem, IUnknown, "{364F43DC-0E37-40B4-9A29-73EFBEC6CCF9}")
  virtual HRESULT get_Type(BSTR* type) = 0;
};

// A map of a definition.
QZ_INTERFACE(IDefinitionMap, IUnknown, "{76507496-6454-4DB0-BDB3-9BA2CAD1CB5D}")
  virtual HRESULT get_Name(BSTR* name) = 0;
};

// Map documents: "kovoCarto.MapDocument".
constexpr CLSID kMapDocumentClass = MakeGuid("{16CBC455-B56B-4307-A90B-A1B1F96E079A}");
