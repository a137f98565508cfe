// The print option records.
#include "tessik/PrintOptions.h"

#include <utility>

// Holds the copy, move and clean-up rules of the print option records. A MapOptions owns one
// reference to its extent, if it has one: copying adds a reference, moving hands it over and the
// destructor gives it back.
MapOptions::MapOptions(const MapOptions& o) : extent(o.extent), scale(o.scale) {
  if (extent) extent->AddRef();
}

// The source is left with a null extent, so its destructor releases nothing.
MapOptions::MapOptions(MapOptions&& o) noexcept : extent(std::exchange(o.extent, nullptr)), scale(o.scale) {}

MapOptions& MapOptions::operator=(const MapOptions& o) {
  if (o.extent != extent) {
    // The new extent gets its reference before the old one is released, in case the old one was
    // keeping it alive. Self-assignment never gets this far.
    if (o.extent) o.extent->AddRef();
    if (extent) extent->Release();
    extent = o.extent;
  }
  scale = o.scale;
  return *this;
}

MapOptions& MapOptions::operator=(MapOptions&& o) noexcept {
  // The same extent on both sides: each keeps its own reference.
  if (o.extent != extent) {
    if (extent) extent->Release();
    extent = std::exchange(o.extent, nullptr);
  }
  scale = o.scale;
  return *this;
}

MapOptions::~MapOptions() {
  if (extent) extent->Release();
}

LayoutOptions::LayoutOptions() = default;
LayoutOptions::LayoutOptions(const LayoutOptions&) = default;
LayoutOptions::LayoutOptions(LayoutOptions&&) noexcept = default;
LayoutOptions& LayoutOptions::operator=(const LayoutOptions&) = default;
LayoutOptions& LayoutOptions::operator=(LayoutOptions&&) noexcept = default;
LayoutOptions::~LayoutOptions() { customText.Clear(); }
