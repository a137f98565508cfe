#pragma once
// Request signing of the two object store protocols: Signature Version 4 (S3) and Shared Key
// (Azure Blob), plus the time stamps they carry. Pure functions, so tests compare them with the
// services' own signers.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/Export.h"

namespace cloud {

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct SigV4Request {
  std::string method;
  std::string canonicalUri;  // the path as sent (already percent-encoded)
  NameValues query;          // decoded names and values
  NameValues headers;        // every header to sign (Host included), any case
  std::string payloadHash;   // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
  std::string accessKeyId;
  std::string secret;
  std::string region;
  std::string service;
  std::string amzDate;  // "20150830T123600Z"
};
// The Authorization header value; the intermediate texts when asked for.
PLATFORM_API std::string SignV4(const SigV4Request& r, std::string* canonicalRequest = nullptr,
                                std::string* stringToSign = nullptr);
// The canonical query string of SigV4 (encoded names and values, sorted).
PLATFORM_API std::string CanonicalQueryV4(const NameValues& query);

struct SharedKeyRequest {
  std::string method;
  std::string account;
  std::string encodedPath;  // the URL's path as sent, beginning with "/"
  NameValues query;         // decoded names and values
  NameValues headers;       // the standard headers that are set, and every x-ms- header
  std::string contentLength;  // "" for no body
};
// "SharedKey account:signature"; false when the key is not base64.
PLATFORM_API bool SignSharedKey(const SharedKeyRequest& r, const std::string& base64Key, std::string* authorization,
                                std::string* stringToSign = nullptr);

// "20150830T123600Z" and "Sun, 30 Aug 2015 12:36:00 GMT" of a UTC time.
PLATFORM_API std::string AmzDate(std::time_t t);
PLATFORM_API std::string Rfc1123Date(std::time_t t);

}  // namespace cloud
