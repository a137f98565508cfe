// JSON parse, print and build with the object model's nodes, side by side with nlohmann-json's
// ordered_json (the same parser underneath, its own tree). Prints milliseconds and the ratio
// ours / baseline; a ratio above 1 means ours is slower. The first argument sets the member count
// of the wide object (50000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchBuild.h"
#include "platform/basekit/String.h"
#include "platform/model/json/JSON.h"
#include "platform/win/Utf.h"

namespace {

// A tiling-scheme-like document: a few hundred levels, a wide attribute object, text.
std::string MakeDocument() {
  std::string s = R"({"tileInfo":{"rows":256,"cols":256,"dpi":96.0,"origin":{"x":-20037508.342787,"y":20037508.342787},"lods":[)";
  for (int i = 0; i < 400; ++i) {
    if (i) s += ',';
    s += "{\"level\":" + std::to_string(i) + ",\"resolution\":" + std::to_string(156543.03392800014 / (1 << (i % 20))) +
         ",\"scale\":" + std::to_string(591657527.591555 / (1 << (i % 20))) + "}";
  }
  s += "]},\"attributes\":{";
  for (int i = 0; i < 300; ++i) {
    if (i) s += ',';
    s += "\"field" + std::to_string(i) + "\":\"value \\u00e9 " + std::to_string(i) + "\"";
  }
  s += "}}";
  return s;
}

template <class F>
double Millis(int rounds, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* what, double ours, double base) {
  std::printf("%-28s ours %8.1f ms   ordered_json %8.1f ms   ratio %.3f\n", what, ours, base, ours / base);
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  const std::string doc = MakeDocument();
  const int rounds = 300;
  size_t sink = 0;

  double oursParse = Millis(rounds, [&] {
    ComPtr<IJSONObject> o;
    json::ParseObject(doc, &o);
    sink += o ? 1 : 0;
  });
  double baseParse = Millis(rounds, [&] {
    auto j = nlohmann::ordered_json::parse(doc);
    sink += j.size();
  });
  Report("parse", oursParse, baseParse);

  ComPtr<IJSONObject> parsed;
  json::ParseObject(doc, &parsed);
  auto baseline = nlohmann::ordered_json::parse(doc);
  double oursPrint = Millis(rounds, [&] {
    std::string s;
    json::ToUtf8(parsed, &s);
    sink += s.size();
  });
  double basePrint = Millis(rounds, [&] { sink += baseline.dump().size(); });
  Report("print", oursPrint, basePrint);

  // Building a wide object member by member, as the writers do.
  std::u16string keys[200];
  for (int i = 0; i < 200; ++i) keys[i] = String::Format(u"key%d", i).str();
  double oursBuild = Millis(rounds, [&] {
    ComPtr<IJSONObject> o;
    CreateObject(CLSID_JSONObject, &o);
    for (int i = 0; i < 200; ++i) o->AddLong(keys[i].c_str(), i);
    LONG v = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    for (int i = 0; i < 200; ++i) o->TryGetValueAsLong(keys[i].c_str(), &v, &found);
    sink += static_cast<size_t>(v);
  });
  std::string narrow[200];
  for (int i = 0; i < 200; ++i) narrow[i] = "key" + std::to_string(i);
  double baseBuild = Millis(rounds, [&] {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (int i = 0; i < 200; ++i) o[narrow[i]] = i;
    int v = 0;
    for (int i = 0; i < 200; ++i) v = o[narrow[i]].get<int>();
    sink += static_cast<size_t>(v);
  });
  Report("build 200 members + reads", oursBuild, baseBuild);

  // One wide object (service and layer lists grow this large): members added one by one, then
  // each read by its key. Both sides keep insertion order.
  const int wide = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
  std::vector<std::u16string> wideKeys(static_cast<size_t>(wide));
  std::vector<std::string> wideNarrow(static_cast<size_t>(wide));
  for (int i = 0; i < wide; ++i) {
    wideNarrow[static_cast<size_t>(i)] = "service" + std::to_string(i * 7919 % wide) + "_" + std::to_string(i);
    wideKeys[static_cast<size_t>(i)] = Utf8ToUtf16(wideNarrow[static_cast<size_t>(i)]);
  }
  ComPtr<IJSONObject> wideOurs;
  double oursWideAdd = Millis(1, [&] {
    CreateObject(CLSID_JSONObject, &wideOurs);
    for (int i = 0; i < wide; ++i) wideOurs->AddLong(wideKeys[static_cast<size_t>(i)].c_str(), i);
  });
  double oursWideRead = Millis(1, [&] {
    LONG v = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    for (int i = 0; i < wide; ++i) {
      wideOurs->TryGetValueAsLong(wideKeys[static_cast<size_t>(i)].c_str(), &v, &found);
      sink += static_cast<size_t>(v);
    }
  });
  nlohmann::ordered_json wideBase = nlohmann::ordered_json::object();
  double baseWideAdd = Millis(1, [&] {
    for (int i = 0; i < wide; ++i) wideBase[wideNarrow[static_cast<size_t>(i)]] = i;
  });
  double baseWideRead = Millis(1, [&] {
    for (int i = 0; i < wide; ++i) sink += static_cast<size_t>(wideBase[wideNarrow[static_cast<size_t>(i)]].get<int>());
  });
  // For scale only: nlohmann-json's sorted object (a tree, so not in insertion order).
  nlohmann::json sorted = nlohmann::json::object();
  double sortedAdd = Millis(1, [&] {
    for (int i = 0; i < wide; ++i) sorted[wideNarrow[static_cast<size_t>(i)]] = i;
  });
  double sortedRead = Millis(1, [&] {
    for (int i = 0; i < wide; ++i) sink += static_cast<size_t>(sorted[wideNarrow[static_cast<size_t>(i)]].get<int>());
  });
  const std::string wideLabel = std::to_string(wide) + " members: add";
  Report(wideLabel.c_str(), oursWideAdd, baseWideAdd);
  Report("                read by key", oursWideRead, baseWideRead);
  std::printf("%-28s (sorted json: add %.1f ms, read by key %.1f ms)\n", "", sortedAdd, sortedRead);
  std::printf("(document %zu bytes, %d rounds; %zu)\n", doc.size(), rounds, sink % 10);
  return 0;
}
