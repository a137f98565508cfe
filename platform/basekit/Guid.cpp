/*
 * Makes new UUIDs, and parses text into a local GUID first so that a failed parse cannot disturb
 * the one held.
 */
#include "platform/basekit/Guid.h"

#include "platform/ole/Uuid.h"

Guid Guid::NewGuid() {
  Guid g;
  UuidCreate(&g.g_);
  return g;
}

bool Guid::FromString(const OLECHAR* text) {
  GUID parsed;
  if (!text || !GuidFromString(std::u16string(text), &parsed)) return false;
  g_ = parsed;
  return true;
}

String NewUuidString(bool dashes) {
  String s = Guid::NewGuid().ToUuidString();
  if (!dashes) s.Replace(u"-", u"");
  return s;
}
