// The sample host's symbols: the default symbol document of each geometry type, and a symbol
// read from JSON into the object model and written back.
#include <cstdio>
#include <string>

#include "Sample.h"
#include "platform/model/json/JSON.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

// Runs two passes that share one writer. The first sends a table of geometry types through
// CreateJSONDefaultSymbolJO; the second parses each JSON text, has a reader turn it into a symbol,
// and writes it back with the method that fits the interface the symbol answers to. A refused
// document is a normal result, printed with its messages before the loop goes on. A failed default
// symbol, parse or write-back ends the run with 1.
int ShowSampleSymbols() {
  JSONSerializerCarto writer;
  std::printf("\ndefault symbols:\n");
  const struct {
    kovoGeometryType type;
    const char* name;
  } types[] = {{kovoGeometryPoint, "point"},
               {kovoGeometryMultipoint, "multipoint"},
               {kovoGeometryPolyline, "polyline"},
               {kovoGeometryPolygon, "polygon"},
               {kovoGeometryMultiPatch, "multipatch"}};
  for (const auto& t : types) {
    ComPtr<IJSONObject> json;
    if (FAILED(writer.CreateJSONDefaultSymbolJO(t.type, &json))) {
      std::fprintf(stderr, "no default symbol for %s\n", t.name);
      return 1;
    }
    std::printf("  %-10s %s\n", t.name, JSONText(json).c_str());
  }

  // Style words are matched exactly, so the second document is refused.
  const char* documents[] = {
      R"({"type": "kovoSFS", "style": "kovoSFSSolid", "color": [255, 235, 190, 255],
          "outline": {"type": "kovoSLS", "style": "kovoSLSSolid", "color": [110, 110, 110, 255], "width": 0.4}})",
      R"({"type": "kovoSLS", "style": "kovoslsdash", "color": [0, 0, 0, 255], "width": 1})",
      R"({"type": "kovoSMS", "style": "kovoSMSSquare", "color": [0, 92, 230, 255], "size": 6, "xoffset": 2,
          "outline": {"color": [255, 255, 255, 255], "width": 1}})",
  };
  std::printf("\nsymbols read and written back:\n");
  for (const char* document : documents) {
    ComPtr<IJSONObject> in;
    if (FAILED(json::ParseObject(document, &in))) return 1;
    // A new reader for each document keeps the messages of a refused one apart from those of the
    // next.
    JSONDeserializerCarto reader;
    ComPtr<ISymbol> symbol;
    HRESULT hr = reader.ToISymbol(in, &symbol);
    std::printf("  in:  %s\n", JSONText(in).c_str());
    if (FAILED(hr)) {
      BString messages;
      reader.GetErrorMessages(u"; ", 1, &messages);
      std::printf("  refused (0x%08x): %s\n", static_cast<unsigned>(hr), messages.ToString().ToUtf8().c_str());
      continue;
    }
    ComPtr<IJSONObject> out;
    // ToISymbol gives only an ISymbol, so the concrete kind is found by asking for each interface
    // in turn; the first one that is not null picks the writer method.
    if (auto marker = symbol.As<ISimpleMarkerSymbol>()) {
      hr = writer.ToJSONSimpleMarkerJO(marker, &out);
    } else if (auto line = symbol.As<ISimpleLineSymbol>()) {
      hr = writer.ToJSONSimpleLineJO(line, &out);
    } else if (auto fill = symbol.As<ISimpleFillSymbol>()) {
      hr = writer.ToJSONSimpleFillJO(fill, &out);
    }
    // A symbol with none of the three interfaces leaves hr at the success of the read, so only the
    // null test on out catches it.
    if (FAILED(hr) || !out) {
      std::fprintf(stderr, "cannot write the symbol back: 0x%08x\n", static_cast<unsigned>(hr));
      return 1;
    }
    std::printf("  out: %s\n", JSONText(out).c_str());
  }
  return 0;
}
