#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"

namespace {
// Byte count + text + terminator, kept 8-aligned so the text sits 4 bytes past an aligned block
// start exactly as the original allocator lays it out.
BSTR AllocBytes(const void* src, size_t byteLength) {
  if (byteLength > std::numeric_limits<uint32_t>::max() - 16) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + byteLength + sizeof(char16_t) + 1));
  if (!block) return nullptr;
  uint32_t count = static_cast<uint32_t>(byteLength);
  std::memcpy(block, &count, sizeof count);
  unsigned char* text = block + sizeof(uint32_t);
  if (src) {
    std::memcpy(text, src, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  // Terminator (and one spare zero so an odd byte length still ends in a full 16-bit zero).
  text[byteLength] = 0;
  text[byteLength + 1] = 0;
  text[byteLength + 2] = 0;
  return reinterpret_cast<BSTR>(text);
}
}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocBytes(text, u16len(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (!target) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  return SysReAllocStringLen(target, text, static_cast<UINT>(u16len(text)));
}

void SysFreeString(BSTR text) {
  if (!text) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof count);
  return count;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
