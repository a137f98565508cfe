#pragma once
// Tiling schemes and description files for the cooker tests: a scheme of given levels, and the
// extent XML of conf.cdi read back from a file or from text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cooker/support/CookerMaps.h"
#include "platform/basekit/String.h"
#include "platform/model/cacheinfo/CacheInfo.h"
#include "platform/model/xml/Xml.h"

namespace cookertest {

struct Lod {
  double resolution;
  double scale;
};

// A tiling scheme with 256-pixel tiles at 96 DPI, its origin at (-1000, 1000), the levels with ids
// 0, 1, ... in the order given and, for a wkid, that reference.
inline ComPtr<ITileCacheInfo> Scheme(LONG wkid, const std::vector<Lod>& levels) {
  ComPtr<ITileCacheInfo> tci;
  ComPtr<ILODInfos> lods;
  ComPtr<IPoint> origin;
  EXPECT_EQ(S_OK, CreateObject(kTileCacheInfoClass, &tci));
  EXPECT_EQ(S_OK, CreateObject(kLODInfosClass, &lods));
  EXPECT_EQ(S_OK, CreateObject(kPointClass, &origin));
  origin->PutCoords(-1000, 1000);
  tci->put_Origin(origin);
  for (size_t i = 0; i < levels.size(); ++i) {
    ComPtr<ILODInfo> lod;
    EXPECT_EQ(S_OK, CreateObject(kLODInfoClass, &lod));
    lod->put_LevelID(static_cast<LONG>(i));
    lod->put_Resolution(levels[i].resolution);
    lod->put_Scale(levels[i].scale);
    lods->Add(lod);
  }
  tci->put_LODInfos(lods);
  if (wkid) tci->put_SpatialReference(Sr(wkid));
  return tci;
}

// The coordinates of the envelope an XML text (as conf.cdi holds it) describes; none when the text
// is no whole envelope.
inline std::optional<std::array<double, 4>> EnvelopeOfXml(const std::string& utf8) {
  ComPtr<IXMLStream> xs;
  ComPtr<IXMLReader> reader;
  ComPtr<IXMLSerializer> serializer;
  ComPtr<IUnknown> object;
  if (FAILED(CreateObject(CLSID_XMLStream, &xs)) || FAILED(CreateObject(CLSID_XMLReader, &reader)) ||
      FAILED(CreateObject(CLSID_XMLSerializer, &serializer)))
    return std::nullopt;
  if (FAILED(xs->LoadFromString(BString(String::FromUtf8(utf8)))) || FAILED(xs->Reset()) ||
      FAILED(reader->ReadFrom(ComPtr<IStream>::QueryFrom(xs.Get()))) ||
      FAILED(serializer->ReadObject(reader.Get(), nullptr, nullptr, &object)))
    return std::nullopt;
  ComPtr<IEnvelope> e = ComPtr<IEnvelope>::QueryFrom(object.Get());
  std::array<double, 4> c{};
  if (!e || FAILED(e->QueryCoords(&c[0], &c[1], &c[2], &c[3]))) return std::nullopt;
  return c;
}

// Writes an object to a file in the XML serializer's form, as the description files hold it.
inline HRESULT WriteXmlObject(const String& path, IUnknown* object) {
  ComPtr<IXMLStream> xs;
  ComPtr<IXMLWriter> writer;
  ComPtr<IXMLSerializer> serializer;
  HRESULT hr = CreateObject(CLSID_XMLStream, &xs);
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_XMLWriter, &writer);
  if (SUCCEEDED(hr)) hr = CreateObject(CLSID_XMLSerializer, &serializer);
  if (SUCCEEDED(hr)) hr = writer->WriteTo(ComPtr<IStream>::QueryFrom(xs.Get()));
  if (SUCCEEDED(hr)) hr = writer->WriteXMLDeclaration();
  if (SUCCEEDED(hr)) hr = serializer->WriteObject(writer.Get(), object, BString(u""), nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = xs->SaveToFile(BString(path));
  return hr;
}

inline std::array<double, 4> Coords(IEnvelope* e) {
  std::array<double, 4> c{};
  EXPECT_EQ(S_OK, e->QueryCoords(&c[0], &c[1], &c[2], &c[3]));
  return c;
}

}  // namespace cookertest
