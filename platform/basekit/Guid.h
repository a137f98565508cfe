#pragma once
// BaseKit's GUID holder.
#include "platform/basekit/String.h"
#include "platform/com/Guid.h"

class PLATFORM_API Guid {
 public:
  Guid() : g_(GUID_NULL) {}
  Guid(const GUID& g) : g_(g) {}
  // A new random UUID.
  static Guid NewGuid();
  // Either text form, any case; false (the holder unchanged) for anything else.
  bool FromString(const OLECHAR* text);

  // "{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}"
  String ToString() const { return String(GuidToBracedString(g_)); }
  // "00a5cb41-52da-11d0-a8f2-00608c85ede5"
  String ToUuidString() const { return String(GuidToUuidString(g_)); }
  bool IsNull() const { return g_ == GUID_NULL; }

  operator const GUID&() const { return g_; }
  const GUID& Get() const { return g_; }
  GUID* operator&() { return &g_; }
  friend bool operator==(const Guid& a, const Guid& b) { return a.g_ == b.g_; }

 private:
  GUID g_;
};

// A new UUID as 36 lower-case characters, e.g. for unique file names; with `dashes` false the 32
// hex digits alone.
PLATFORM_API String NewUuidString(bool dashes = true);
