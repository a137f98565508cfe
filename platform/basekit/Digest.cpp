#include "platform/basekit/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {
template <size_t N>
std::array<uint8_t, N> Run(const EVP_MD* md, const void* data, size_t size) {
  std::array<uint8_t, N> out{};
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  // A digest of known input cannot fail short of a broken library; fail loudly then.
  if (!EVP_Digest(data ? data : &kNothing, size, out.data(), &len, md, nullptr) || len != N)
    throw std::runtime_error("digest failed");
  return out;
}
}  // namespace

namespace Digest {
Md5Bytes Md5(const void* data, size_t size) { return Run<16>(EVP_md5(), data, size); }

Sha256Bytes Sha256(const void* data, size_t size) { return Run<32>(EVP_sha256(), data, size); }

String ToHex(const uint8_t* bytes, size_t size) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return String(std::move(s));
}

String Md5Hex(const void* data, size_t size) {
  Md5Bytes d = Md5(data, size);
  return ToHex(d.data(), d.size());
}

String Sha256Hex(const void* data, size_t size) {
  Sha256Bytes d = Sha256(data, size);
  return ToHex(d.data(), d.size());
}
}  // namespace Digest
