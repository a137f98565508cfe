/*
 * Computes MD5, SHA-256 and HMAC-SHA-256 through OpenSSL, writes bytes as hex or base64 text and
 * reads base64 back. The one-shot digests share Run, which throws when the library fails, while
 * Sha256File reports failure by its result. Both base64 decoders go through DecodeBase64, which
 * builds the bytes in a local string and moves them to the caller only once the whole text has
 * passed.
 */
#include "platform/basekit/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <stdexcept>

#include "platform/win/WinError.h"

namespace {
// N must be the digest length of `md`: the length OpenSSL reports is compared with it, and a
// mismatch throws.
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
    // High nibble first: 0x4F gives "4f".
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
Sha256Bytes HmacSha256(const void* key, size_t keySize, const void* data, size_t size) {
  Sha256Bytes out{};
  unsigned int len = 0;
  static const unsigned char kNothing = 0;
  if (!HMAC(EVP_sha256(), key ? key : &kNothing, static_cast<int>(keySize),
            static_cast<const unsigned char*>(data ? data : &kNothing), size, out.data(), &len) ||
      len != out.size())
    throw std::runtime_error("hmac failed");
  return out;
}

bool Sha256File(const std::string& utf8Path, Sha256Bytes* out) {
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Without a context ok starts false, the read loop is skipped, and the descriptor is still
  // closed below.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buffer(1 << 20);
  while (ok) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned int len = 0;
  if (ok) ok = EVP_DigestFinal_ex(ctx.get(), out->data(), &len) && len == out->size();
  // close may change errno, so the value a failed read left is saved here and put back for the
  // caller.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

std::string ToHexAscii(const uint8_t* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return s;
}

std::string Base64Encode(const void* data, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. The single byte 0x41 gives v = 0x410000, hence index 16 twice
  // and two pads: "QQ==".
  if (i < size) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (i + 1 < size) v |= uint32_t{p[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The decoding both forms share; `strict` asks for the canonical text only.
bool DecodeBase64(std::string_view text, bool strict, size_t maxBytes, std::string* out, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  size_t pads = 0;
  // The strict form strips two pads at most; a third stays in the text and fails the length test
  // or the alphabet lookup.
  while (!text.empty() && text.back() == '=' && (!strict || pads < 2)) {
    text.remove_suffix(1);
    ++pads;
  }
  // A single character beyond the groups of four carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  // Canonical text is padded to whole quanta and says nothing in the bits its last character
  // leaves over, so each byte string has exactly one text.
  if (strict && (text.size() + pads) % 4 != 0) return false;
  // Two characters over give one byte, three give two: 6 characters decode to 3 + 1 = 4 bytes.
  const size_t bytes = text.size() / 4 * 3 + (text.size() % 4 ? text.size() % 4 - 1 : 0);
  if (bytes > maxBytes) {
    if (tooLarge) *tooLarge = true;
    return false;
  }
  std::string result;
  result.reserve(bytes);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = Base64Value(c);
    if (v < 0) return false;
    // At most six bits are still waiting here, so the shift pushes only bits already written out
    // off the top.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // "QQ==" leaves the bits 0000 and decodes to 0x41; "QR==" leaves 0001 and is refused.
  if (strict && (acc & ((1u << bits) - 1)) != 0) return false;
  *out = std::move(result);
  return true;
}
}  // namespace

bool Base64Decode(std::string_view text, std::string* out) {
  return DecodeBase64(text, false, std::string::npos, out, nullptr);
}

HRESULT Base64DecodeStrict(std::string_view text, size_t maxBytes, std::string* out) {
  if (!out) return E_POINTER;
  bool tooLarge = false;
  if (DecodeBase64(text, true, maxBytes, out, &tooLarge)) return S_OK;
  // The size check comes before the characters are looked at, so an overlong text with bad
  // characters can also report too large.
  return tooLarge ? HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) : E_INVALIDARG;
}
}  // namespace Digest
