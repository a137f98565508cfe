#pragma once
// A map service URL taken apart: the URL without its query, the token of the query, the root
// of the services folder, the service's name with its folders, its type and the path below it.
// A URL that names no known service type (ServiceTypeNames) can be probed: the service is asked
// for its description in JSON and the type read from the answer. Probes reach public addresses
// only (IMessageConnection method 3) unless the library setting allows others.
#include "platform/basekit/String.h"
#include "tessik/Export.h"

class TESSIK_API ServiceURLInfo {
 public:
  ServiceURLInfo() = default;
  ServiceURLInfo(const OLECHAR* url, bool probe) { ParseURLInfo(url, probe); }
  ServiceURLInfo(const ServiceURLInfo&) = default;
  ServiceURLInfo(ServiceURLInfo&&) = default;
  ServiceURLInfo& operator=(const ServiceURLInfo&) = default;
  ServiceURLInfo& operator=(ServiceURLInfo&&) = default;

  // S_OK, or E_FAIL when the URL can't be taken apart (every field is reset first, so a
  // failed parse leaves no field of an earlier one).
  long ParseURLInfo(const OLECHAR* url, bool probe);
  // Whether the service at url answers a JSON request ("f=json") with a JSON content type
  // within 2 seconds.
  static bool checkJSONResponse(const OLECHAR* url);

  String url;                 // as given, trailing "/" removed
  String serviceURL;          // without query and fragment, ending with the type segment
  String servicesRoot;        // the segments up to and including "services"
  String servicesRootNoRest;  // the same without "rest" segments
  String jobURL;              // the URL without query when "jobs" or "results" follows the type
  String serviceName;         // folders and name between "services" and the type
  String serviceType;         // the type segment as written
  String token;               // the last "token" parameter of the query
  String subPath;             // the segments after the type, joined with "/"
  String query;               // after the first "?" (without a fragment)
  StringArray subPathSegments;
  bool isWMS = false;
  bool isWMTS = false;
  bool isWFS = false;
  bool isWCS = false;
  bool isKML = false;
  bool isNonStandard = false;  // the type came from probing the service

 private:
  long ParseNonStandardURL();
};
