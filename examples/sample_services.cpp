// The sample host's services: the parts of a map service URL, and a picture marker symbol read
// from an inline image and written back.
#include <cstdio>
#include <string>

#include "platform/basekit/Digest.h"
#include "platform/model/json/JSON.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"
#include "tessik/ServiceURLInfo.h"

namespace {

// The header of a 24 x 24 PNG picture: all a picture symbol reads of it.
std::string SamplePng() {
  const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0,    0,   0,   24,  0,    0,    0,    24,   8, 6, 0, 0,  0,   0,   0,   0,   0};
  // The length is passed because the data contains zero bytes. Built from the pointer alone, the
  // string would end after the first eight.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

int ShowSampleServices() {
  const OLECHAR* url = u"https://maps.example.com/server/rest/services/Transport/Roads/MapServer/0/query?f=json&token=T";
  ServiceURLInfo info;
  // Compares with S_OK and not with FAILED, so a success code such as S_FALSE also counts as a URL
  // that was not taken apart.
  if (info.ParseURLInfo(url, false) != S_OK) {
    std::fprintf(stderr, "the sample service URL could not be taken apart\n");
    return 1;
  }
  std::printf("\nservice URL parts:\n");
  // The table refers to the strings inside info and copies none of them, so info must outlive it.
  const struct {
    const char* name;
    const String& value;
  } parts[] = {{"service URL", info.serviceURL},   {"services root", info.servicesRoot},
               {"root without rest", info.servicesRootNoRest}, {"service name", info.serviceName},
               {"service type", info.serviceType}, {"sub path", info.subPath}};
  for (const auto& p : parts) std::printf("  %-18s %s\n", p.name, p.value.ToUtf8().c_str());
  // A token grants access, so the output tells only whether the URL had one. The sample URL ends
  // in token=T and its value stays out of the printout.
  std::printf("  %-18s %s\n", "token", info.token.IsEmpty() ? "(none)" : "(given, not shown)");

  const std::string png = SamplePng();
  // Base64 text has no quotes or backslashes, so it can be placed between the JSON quotes without
  // escaping. The first raw literal ends with the opening quote of the value and the second begins
  // with the closing one.
  const std::string document =
      R"({"type":"kovoPMS","imageData":")" + Digest::Base64Encode(png.data(), png.size()) + R"(","angle":30})";
  ComPtr<IJSONObject> json;
  ComPtr<ISymbol> symbol;
  JSONDeserializerCarto reader;
  if (FAILED(CreateObject(CLSID_JSONObject, &json)) || FAILED(json->ParseString(String::FromUtf8(document))) ||
      FAILED(reader.ToISymbol(json.Get(), &symbol))) {
    std::fprintf(stderr, "the sample picture symbol could not be read\n");
    return 1;
  }
  JSONSerializerCarto writer;
  ComPtr<IJSONObject> written;
  std::string text;
  // The temporary pointer from QueryFrom lives until the whole condition has been evaluated, so
  // the raw pointer passed on stays valid during the call.
  if (FAILED(writer.ToJSONPictureMarkerJO(ComPtr<IPictureMarkerSymbol>::QueryFrom(symbol.Get()).Get(), &written)) ||
      FAILED(json::ToUtf8(written.Get(), &text))) {
    std::fprintf(stderr, "the sample picture symbol could not be written\n");
    return 1;
  }
  // The first line shows the document as put together above, the second what the writer produced
  // from the symbol, so a property lost or added on the way shows up.
  std::printf("picture symbol:\n  read    %s\n  written %s\n", document.c_str(), text.c_str());
  return 0;
}
