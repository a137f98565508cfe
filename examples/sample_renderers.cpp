// The sample host's renderers: the exclusion clause of a small class breaks renderer read from
// JSON, and a simple renderer read and written back.
#include <cstdio>

#include "Sample.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

// Runs two round trips through one reader. The first ends in a clause taken from the renderer, the
// second in JSON that can be compared with its source. Any failed step returns 1, which makes main
// stop with that code.
int ShowSampleRenderers() {
  // Population density in three classes; features in none of them (no population, no area, or
  // outside 0 .. 5000) get the grey default symbol.
  const char* classBreaks = R"({"type": "classBreaks", "field": "POP2020", "normalizationField": "AREA_KM2",
      "minValue": 0, "defaultLabel": "no data", "defaultSymbol": {"type": "kovoSFS", "style": "kovoSFSSolid",
      "color": [200, 200, 200, 255]}, "classBreakInfos": [
        {"classMaxValue": 100, "label": "sparse", "symbol": {"type": "kovoSFS", "style": "kovoSFSSolid", "color": [255, 255, 178, 255]}},
        {"classMaxValue": 1000, "label": "settled", "symbol": {"type": "kovoSFS", "style": "kovoSFSSolid", "color": [253, 141, 60, 255]}},
        {"classMaxValue": 5000, "label": "dense", "symbol": {"type": "kovoSFS", "style": "kovoSFSSolid", "color": [189, 0, 38, 255]}}]})";
  // A class is given by its upper bound and begins where the one before it ends. With 500 people
  // on 2 square kilometres the value is 250, above 100 and within 1000, so the feature is
  // "settled"; 6000 lies above the last bound and gets the default symbol.
  ComPtr<IJSONObject> in;
  ComPtr<ISQLSyntax> syntax;
  ComPtr<IFeatureRenderer> renderer;
  JSONDeserializerCarto reader;
  if (!Check(json::ParseObject(classBreaks, &in), "class breaks document") ||
      !Check(CreateObject(kStandardSQLSyntaxClass, &syntax), "SQL syntax") ||
      !Check(reader.ToIFeatureRendererEx(in, syntax, &renderer), "class breaks renderer"))
    return 1;
  BString clause;
  // The clause belongs to a separate interface of the renderer, so the query can come back null
  // and is tested before the call.
  ComPtr<IDataExclusion> exclusion = renderer.As<IDataExclusion>();
  if (!exclusion || !Check(exclusion->get_ExclusionClause(&clause), "exclusion clause")) return 1;
  // This heading is fixed text. Change it together with the fields, class count or bounds in the
  // document above.
  std::printf("\nclass breaks renderer on POP2020 / AREA_KM2, 3 classes from 0 to 5000\n");
  std::printf("  exclusion clause: %s\n", clause.ToString().ToUtf8().c_str());

  const char* simple = R"({"type": "simple", "label": "Roads", "description": "every road",
      "symbol": {"type": "kovoSLS", "style": "kovoSLSSolid", "color": [115, 76, 0, 255], "width": 1.5}})";
  ComPtr<IJSONObject> out;
  JSONSerializerCarto writer;
  // Both in and renderer are used again here, so the exclusion clause has to be read before this
  // point. The writer fills an object it is given and does not make one, which is why an empty one
  // is parsed from "{}" first.
  if (!Check(json::ParseObject(simple, &in), "simple renderer document") ||
      !Check(reader.ToIFeatureRenderer(in, &renderer), "simple renderer") ||
      !Check(json::ParseObject("{}", &out), "JSON object") ||
      !Check(writer.QueryJSONSimpleRendererJO(renderer.As<ISimpleRenderer>(), out), "simple renderer written back"))
    return 1;
  std::printf("\nsimple renderer read and written back:\n  in:  %s\n  out: %s\n", JSONText(in).c_str(),
              JSONText(out).c_str());
  return 0;
}
