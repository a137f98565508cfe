/*
 * Computes the authorization values for two storage protocols and formats their time stamps. Both
 * signers work alike: they normalise and sort headers and query, build one exact text from them,
 * and sign it with HMAC-SHA256. The service rebuilds that text from the request it receives, so
 * what is sent must match what was signed, byte for byte. No state is kept between calls; the
 * optional outputs expose the intermediate texts for comparison.
 */
#include "platform/model/cloud/CloudSigning.h"

#include <algorithm>
#include <cstdio>

#include "platform/basekit/Digest.h"
#include "platform/net/HttpClient.h"

namespace cloud {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Trims the value and folds runs of blanks into one, as both protocols canonicalise headers.
std::string FoldBlanks(const std::string& v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing ones vanish: "  a \t b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Returns the 32 raw bytes, not hex, so that a result can serve as the key of the next call.
std::string Hmac(const std::string& key, const std::string& data) {
  Digest::Sha256Bytes d = Digest::HmacSha256(key.data(), key.size(), data.data(), data.size());
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string HexSha256(const std::string& data) {
  Digest::Sha256Bytes d = Digest::Sha256(data.data(), data.size());
  return Digest::ToHexAscii(d.data(), d.size());
}

// gmtime_r fills the caller's buffer, so threads do not overwrite each other's result as they
// could with gmtime.
bool UtcParts(std::time_t t, std::tm* out) { return gmtime_r(&t, out) != nullptr; }

}  // namespace

std::string CanonicalQueryV4(const NameValues& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [n, v] : query) encoded.emplace_back(net::UriEncode(n, false), net::UriEncode(v, false));
  // Sorting comes after encoding because the protocol orders the encoded text, and escapes can
  // change the order. Equal names are ordered by value.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [n, v] : encoded) {
    if (!out.empty()) out += '&';
    out += n + "=" + v;
  }
  return out;
}

std::string SignV4(const SigV4Request& r, std::string* canonicalRequestOut, std::string* stringToSignOut) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [n, v] : r.headers) headers.emplace_back(Lower(n), FoldBlanks(v));
  // Names are lowercased before sorting, so the order does not depend on the case the caller used.
  std::sort(headers.begin(), headers.end());
  std::string canonicalHeaders, signedHeaders;
  for (const auto& [n, v] : headers) {
    canonicalHeaders += n + ":" + v + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += n;
  }
  // The header block already ends in a line break, so the one added after it makes the empty line
  // that the format requires before the signed names.
  std::string canonicalRequest = r.method + "\n" + r.canonicalUri + "\n" + CanonicalQueryV4(r.query) + "\n" +
                                 canonicalHeaders + "\n" + signedHeaders + "\n" + r.payloadHash;
  // The first eight characters are the day: "20150830T123600Z" gives "20150830". Scope and key
  // both use it, so they cannot disagree with the time stamp.
  std::string date = r.amzDate.substr(0, 8);
  std::string scope = date + "/" + r.region + "/" + r.service + "/aws4_request";
  std::string stringToSign = "AWS4-HMAC-SHA256\n" + r.amzDate + "\n" + scope + "\n" + HexSha256(canonicalRequest);
  // Read from the inside out: the secret signs the day, and each result is the key for the region,
  // the service and the closing word. The final key is thus valid for that scope alone.
  std::string key = Hmac(Hmac(Hmac(Hmac("AWS4" + r.secret, date), r.region), r.service), "aws4_request");
  std::string signature = Hmac(key, stringToSign);
  if (canonicalRequestOut) *canonicalRequestOut = canonicalRequest;
  if (stringToSignOut) *stringToSignOut = stringToSign;
  return "AWS4-HMAC-SHA256 Credential=" + r.accessKeyId + "/" + scope + ", SignedHeaders=" + signedHeaders +
         ", Signature=" +
         Digest::ToHexAscii(reinterpret_cast<const uint8_t*>(signature.data()), signature.size());
}

bool SignSharedKey(const SharedKeyRequest& r, const std::string& base64Key, std::string* authorization,
                   std::string* stringToSignOut) {
  std::string key;
  if (!Digest::Base64Decode(base64Key, &key)) return false;
  // Finds a header whatever its case. An absent one yields empty text, which still takes up its
  // line in the string to sign.
  auto standard = [&r](const char* name) {
    for (const auto& [n, v] : r.headers)
      if (Lower(n) == name) return v;
    return std::string();
  };
  std::vector<std::pair<std::string, std::string>> ms;
  for (const auto& [n, v] : r.headers) {
    std::string lower = Lower(n);
    if (lower.rfind("x-ms-", 0) == 0) ms.emplace_back(lower, FoldBlanks(v));
  }
  std::sort(ms.begin(), ms.end());
  std::string canonicalHeaders;
  for (const auto& [n, v] : ms) canonicalHeaders += n + ":" + v + "\n";

  std::vector<std::pair<std::string, std::string>> query;
  for (const auto& [n, v] : r.query) query.emplace_back(Lower(n), v);
  std::sort(query.begin(), query.end());
  std::string resource = "/" + r.account + r.encodedPath;
  // Repeated names fold into one line with their values in sorted order: b=2, a=1, b=1 becomes
  // "a:1" and "b:1,2". The inner loop relies on the sort having put equal names side by side.
  for (size_t i = 0; i < query.size();) {
    std::string name = query[i].first, values = query[i].second;
    for (++i; i < query.size() && query[i].first == name; ++i) values += "," + query[i].second;
    resource += "\n" + name + ":" + values;
  }
  // Position alone identifies these values, so no line may be dropped or moved. A length of "0" is
  // signed as empty, as for no body. The x-ms- block brings its own line breaks, so the resource
  // follows directly.
  std::string stringToSign = r.method + "\n" + standard("content-encoding") + "\n" + standard("content-language") +
                             "\n" + (r.contentLength == "0" ? std::string() : r.contentLength) + "\n" +
                             standard("content-md5") + "\n" + standard("content-type") + "\n" + standard("date") +
                             "\n" + standard("if-modified-since") + "\n" + standard("if-match") + "\n" +
                             standard("if-none-match") + "\n" + standard("if-unmodified-since") + "\n" +
                             standard("range") + "\n" + canonicalHeaders + resource;
  std::string signature = Hmac(key, stringToSign);
  *authorization = "SharedKey " + r.account + ":" + Digest::Base64Encode(signature.data(), signature.size());
  if (stringToSignOut) *stringToSignOut = stringToSign;
  return true;
}

std::string AmzDate(std::time_t t) {
  std::tm tm{};
  if (!UtcParts(t, &tm)) return std::string();
  char text[64];
  // tm counts years from 1900 and months from 0, so August 2015 is held as 115 and 7.
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string Rfc1123Date(std::time_t t) {
  // Fixed English names are used because strftime would follow the process locale, and the header
  // format allows only these.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!UtcParts(t, &tm)) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace cloud
