// A small cooker in its own process, driven by one command per line on standard input, for the
// tests that run several cookers on one cache at once. Each command answers one line on standard
// output, "<command> 0x<HRESULT>" unless said otherwise, flushed at once:
//
//   map <name> <xmin> <ymin> <xmax> <ymax> [wkid]  a new map with that name, view extent and
//                                                  (with a wkid) spatial reference
//   connect <path> [name]                          Connect with the map (when one was made)
//   prepare                                        Prepare with the map and no layer
//   folders                                        "folder <text>" per registered folder, then "folders end"
//   exit                                           ends the process with 0
//   (and the tile and lock commands of cooker_driver_tiles.h)
//
// An unknown command answers "unknown <command>"; the end of the input ends the process too.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/geometry/Geometry.h"
#include "platform/model/map/Map.h"
#include "platform/model/spatialref/SpatialReference.h"
#include "tessik/MapCookerObject.h"
#include "tests/cooker/support/HostCooker.h"
#include "tests/helpers/cooker_driver_tiles.h"

namespace {

class DriverCooker : public cookertest::TileDriverCooker {
 public:
  using BasicMapCooker::Prepare;
  std::vector<std::string> Folders() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < m_layerCacheNames.count; ++i)
      out.push_back(m_layerCacheNames.elements[i] ? m_layerCacheNames.elements[i]->ToUtf8() : "");
    return out;
  }
};

void Answer(const std::string& command, HRESULT hr) {
  std::printf("%s 0x%08x\n", command.c_str(), static_cast<unsigned>(hr));
  std::fflush(stdout);
}

HRESULT MakeMap(std::istringstream& in, ComPtr<IMap>& map) {
  std::string name;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  LONG wkid = 0;
  if (!(in >> name >> xmin >> ymin >> xmax >> ymax)) return E_INVALIDARG;
  in >> wkid;
  ComPtr<IMap> made;
  ComPtr<IEnvelope> extent;
  HRESULT hr = CreateObject(kMapClass, &made);
  if (SUCCEEDED(hr)) hr = made->put_Name(String::FromUtf8(name));
  if (SUCCEEDED(hr)) hr = CreateObject(kEnvelopeClass, &extent);
  if (SUCCEEDED(hr)) hr = extent->PutCoords(xmin, ymin, xmax, ymax);
  if (SUCCEEDED(hr)) hr = ComPtr<IActiveView>::QueryFrom(made.Get())->put_Extent(extent);
  if (SUCCEEDED(hr) && wkid) {
    ComPtr<ISpatialReferenceFactory> factory;
    ComPtr<ISpatialReference> sr;
    hr = CreateObject(kSpatialReferenceEnvironmentClass, &factory);
    if (SUCCEEDED(hr)) hr = factory->CreateSpatialReference(wkid, &sr);
    if (SUCCEEDED(hr)) hr = made->putref_SpatialReference(sr);
  }
  if (SUCCEEDED(hr)) map = made;
  return hr;
}

}  // namespace

int main() {
  ComPtr<MapCookerObject<DriverCooker>> cooker = MakeMapCooker<DriverCooker>();
  if (!cooker) return 1;
  ComPtr<IMap> map;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) continue;
    if (command == "map") {
      Answer(command, MakeMap(in, map));
    } else if (command == "connect") {
      std::string path, name;
      in >> path >> name;
      Answer(command, cooker->Connect(String::FromUtf8(path), String::FromUtf8(name), map.Get()));
    } else if (command == "prepare") {
      Answer(command, cooker->Prepare(map.Get(), static_cast<ILayer*>(nullptr)));
    } else if (command == "folders") {
      for (const std::string& folder : cooker->Folders()) std::printf("folder %s\n", folder.c_str());
      std::printf("folders end\n");
      std::fflush(stdout);
    } else if (command == "exit") {
      return 0;
    } else if (cooker->TileCommand(command, in)) {
    } else {
      std::printf("unknown %s\n", command.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
