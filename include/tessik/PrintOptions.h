#pragma once
// The option records of a print or export request: output size and resolution, the page's
// texts, scale bar units and custom text elements, and the map's extent and scale. Plain values;
// JSONDeserializerCarto::ReadExportOptions and ReadLayoutOptions fill them from JSON.
#include <cstdint>

#include "platform/basekit/String.h"
#include "platform/model/geometry/Geometry.h"
#include "tessik/Export.h"
#include "tessik/PrimeHashMap.h"

struct TESSIK_API ExportOptions {
  int32_t width = 0;
  int32_t height = 0;
  double dpi = 96.0;
};

// Owns one reference to its extent. A copy shares the extent (with a reference of its own); a
// move takes it over and leaves the source without one.
struct TESSIK_API MapOptions {
  MapOptions() = default;
  MapOptions(const MapOptions& other);
  MapOptions(MapOptions&& other) noexcept;
  MapOptions& operator=(const MapOptions& other);
  MapOptions& operator=(MapOptions&& other) noexcept;
  ~MapOptions();

  IEnvelope* extent = nullptr;  // one reference, or null
  double scale = 0.0;
};

struct TESSIK_API ScaleBarOptions {
  int32_t metricUnit = 0;     // a kovoUnits value: 0, or meters (9) or kilometers (10)
  int32_t nonMetricUnit = 0;  // 0, or feet (3), yards (4), miles (5) or nautical miles (6)
  String metricLabel;
  String nonMetricLabel;
};

// Copies are deep (the custom texts of a copy are its own); a move takes the custom texts over
// and leaves the source an empty map.
struct TESSIK_API LayoutOptions {
  LayoutOptions();
  LayoutOptions(const LayoutOptions& other);
  LayoutOptions(LayoutOptions&& other) noexcept;
  LayoutOptions& operator=(const LayoutOptions& other);
  LayoutOptions& operator=(LayoutOptions&& other) noexcept;
  ~LayoutOptions();

  String titleText;
  String copyrightText;
  String authorText;
  ScaleBarOptions scaleBarOptions;
  MapOptions mapOptions;
  PrimeHashMap<String> customText{3};  // element name -> its text
};
