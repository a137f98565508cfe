#pragma once
// Table and field names of the status geodatabase as static BSTR constants: a 32-bit byte count
// followed directly by the UTF-16 text and a zero, built into read-only data. The accessors hand
// out the text's address, which BSTR length functions read like any BSTR. Never free or change
// one.
#include <cstddef>
#include <cstdint>

#include "platform/win/WinTypes.h"
#include "tessik/Export.h"

template <size_t N>
struct alignas(4) StaticBstr {
  uint32_t byteCount;  // bytes of the text, terminator excluded
  char16_t text[N];    // the text and its zero
};
static_assert(offsetof(StaticBstr<1>, text) == 4, "the text must follow the byte count directly");

template <size_t N>
constexpr StaticBstr<N> MakeStaticBstr(const char16_t (&text)[N]) {
  StaticBstr<N> constant{};
  constant.byteCount = static_cast<uint32_t>((N - 1) * sizeof(char16_t));
  for (size_t i = 0; i < N; ++i) constant.text[i] = text[i];
  return constant;
}

// The text of the constant whose byte count lies at `byteCount`: that address plus 4 bytes.
TESSIK_API BSTR StaticBstrText(const uint32_t* byteCount);

TESSIK_API BSTR ShapeFieldName();          // "Shape"
TESSIK_API BSTR StatusFieldName();         // "Status"
TESSIK_API BSTR PercentFieldName();        // "percent"
TESSIK_API BSTR BundleNameFieldName();     // "bundleName"
TESSIK_API BSTR WorkerJobIDFieldName();    // "WorkerJobID"
TESSIK_API BSTR LevelScaleFieldName();     // "scale": the CacheStatus field
TESSIK_API BSTR TileCountFieldName();      // "tileCount"
TESSIK_API BSTR ObjectIDFieldName();       // "ObjectID"
TESSIK_API BSTR ScaleFieldName();          // "Scale"
TESSIK_API BSTR JobIDFieldName();          // "JobID"
TESSIK_API BSTR ExpectedTilesFieldName();  // "ExpectedTiles"
TESSIK_API BSTR ActualTilesFieldName();    // "ActualTiles"
TESSIK_API BSTR StartTimeFieldName();      // "StartTime"
TESSIK_API BSTR EndTimeFieldName();        // "EndTime"
TESSIK_API BSTR CacheStatusClassName();    // "CacheStatus"
TESSIK_API BSTR BundleStatusFieldName();   // "BundleStatus"
TESSIK_API BSTR TaskStatusClassName();     // "TaskStatus"
