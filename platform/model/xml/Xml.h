#pragma once
// XML persistence of the object model: XML streams, an XML writer and reader, and the XML
// serializer that writes one object whole and reads it back. Files are opened with the file
// stream (platform/model/stream/Stream.h).
//
// The XML is our own, type-tagged form (see docs/ARCHITECTURE.md, "Object XML"): each object is
// one element whose "class" attribute names its ProgID (and "clsid" its class id), each property
// one <Property name="..." type="..."> child. The reader takes outside files: a DOCTYPE is
// refused (so no entity of any kind is declared or expanded), malformed and truncated text fails
// with XML_E_MALFORMED and a message from get_ErrorText.
#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"

// Failures of the XML objects (facility ITF).
constexpr HRESULT XML_E_MALFORMED = static_cast<HRESULT>(0x80040A01u);    // not well-formed, or truncated
constexpr HRESULT XML_E_DOCTYPE = static_cast<HRESULT>(0x80040A02u);      // a DOCTYPE (entities) is refused
constexpr HRESULT XML_E_TOOLARGE = static_cast<HRESULT>(0x80040A03u);     // input above kMaxXmlBytes
constexpr HRESULT XML_E_BADOBJECT = static_cast<HRESULT>(0x80040A04u);    // well-formed, but not an object we know
constexpr HRESULT XML_E_UNSUPPORTED = static_cast<HRESULT>(0x80040A05u);  // an object the serializer can't persist
constexpr HRESULT XML_E_STATE = static_cast<HRESULT>(0x80040A06u);        // call out of order (no stream bound, ...)

// Description files are small; anything bigger is refused before it is parsed.
constexpr size_t kMaxXmlBytes = 64u * 1024u * 1024u;

// An in-memory XML text ("kovoSystem.XMLStream"); also answers IStream (reads and writes at its
// position).
QZ_INTERFACE(IXMLStream, IUnknown, "{498A5F91-65D1-4A25-AD2B-462E7DF8B358}")
  // Replaces the content by the file's bytes (at most kMaxXmlBytes) and leaves the position at 0.
  virtual HRESULT LoadFromFile(BSTR path) = 0;
  virtual HRESULT SaveToFile(BSTR path) = 0;
  virtual HRESULT LoadFromString(BSTR xml) = 0;
  virtual HRESULT SaveToString(BSTR* xml) = 0;
  // Back to the start, for reading what was loaded or written.
  virtual HRESULT Reset() = 0;
};

// Writes elements to a stream ("kovoSystem.XMLWriter"). The document of one top-level element
// goes out when that element ends.
QZ_INTERFACE(IXMLWriter, IUnknown, "{5F50E520-1278-4C7A-937C-AE5874548431}")
  virtual HRESULT WriteTo(IStream* stream) = 0;
  // Starts the document: the next top-level element is preceded by <?xml version="1.0"?>.
  virtual HRESULT WriteXMLDeclaration() = 0;
  virtual HRESULT WriteStartElement(BSTR name) = 0;
  virtual HRESULT WriteAttribute(BSTR name, BSTR value) = 0;
  virtual HRESULT WriteText(BSTR text) = 0;
  virtual HRESULT WriteEndElement() = 0;
};

// Reads a document from a stream ("kovoSystem.XMLReader") and walks its elements. After ReadFrom
// the reader stands before the root element: MoveToFirstChild enters it.
QZ_INTERFACE(IXMLReader, IUnknown, "{D405F844-8057-4DF4-B2DA-DF25DEDEBF4C}")
  // Reads the stream from its position to its end and parses it.
  virtual HRESULT ReadFrom(IStream* stream) = 0;
  // Why the last ReadFrom failed ("line 3, column 14: ..."), empty after a success.
  virtual HRESULT get_ErrorText(BSTR* text) = 0;
  virtual HRESULT get_ElementName(BSTR* name) = 0;
  // S_FALSE and a null text when the current element lacks the attribute.
  virtual HRESULT GetAttribute(BSTR name, BSTR* value) = 0;
  // The text directly inside the current element.
  virtual HRESULT get_Text(BSTR* text) = 0;
  // S_FALSE (position unchanged) when there is no child / next sibling element / parent.
  virtual HRESULT MoveToFirstChild() = 0;
  virtual HRESULT MoveToNextSibling() = 0;
  virtual HRESULT MoveToParent() = 0;
};

// Writes and reads whole objects ("kovoSystem.XMLSerializer"). Persistable: cache info and its
// parts (tile cache info, LOD list and LODs, tile image info, storage info, dataset info),
// envelopes, points, spatial references, property sets, WMS and WMTS connection names. Environment
// and flags are accepted and not used.
QZ_INTERFACE(IXMLSerializer, IUnknown, "{DEA199D0-371C-4955-844C-B67705E1EDB2}")
  // elementName empty: the element is named after the object's kind ("CacheInfo", ...).
  virtual HRESULT WriteObject(IXMLWriter* writer, IUnknown* object, BSTR elementName, IUnknown* environment,
                              IUnknown* flags) = 0;
  // Reads the element the reader stands on, or the root element when it stands before it.
  virtual HRESULT ReadObject(IXMLReader* reader, IUnknown* environment, IUnknown* flags, IUnknown** object) = 0;
};

constexpr CLSID CLSID_XMLStream = MakeGuid("{DB2CDE6F-A264-4129-A4CE-99F9A47F1830}");      // "kovoSystem.XMLStream"
constexpr CLSID CLSID_XMLReader = MakeGuid("{B853965E-FD52-4ED2-80C2-F0E27A2C6E8A}");      // "kovoSystem.XMLReader"
constexpr CLSID CLSID_XMLWriter = MakeGuid("{105A5345-85F8-4B27-A1D2-5D2262C6D27E}");      // "kovoSystem.XMLWriter"
constexpr CLSID CLSID_XMLSerializer = MakeGuid("{4FE5C28E-35E6-403F-8431-E16B1F99AE4E}");  // "kovoSystem.XMLSerializer"
