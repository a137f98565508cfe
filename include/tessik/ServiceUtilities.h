#pragma once
// The service records and scoped owners hosts pass between modules, and the process-wide table
// of service type names.
#include <map>

#include "platform/basekit/String.h"
#include "platform/com/Unknown.h"
#include "platform/ole/SafeArray.h"
#include "tessik/Export.h"

// The thirteen service type words, in this order, built when the library loads (read only):
// MapServer, FeatureServer, ImageServer, GPServer, GlobeServer, SceneServer, VectorTileServer,
// StreamServer, KnowledgeGraphServer, GeocodeServer, 3DTilesServer, VideoServer,
// OGCFeatureServer. Readers compare without regard to case, in table order.
constexpr int kServiceTypeNameCount = 13;
extern TESSIK_API const String ServiceTypeNames[kServiceTypeNameCount];

namespace ServiceUtilities {

// A server object and its name and type.
struct TESSIK_API sServerObjectNameItem {
  sServerObjectNameItem() = default;
  sServerObjectNameItem(const sServerObjectNameItem& other);
  sServerObjectNameItem(sServerObjectNameItem&& other) noexcept;
  sServerObjectNameItem& operator=(const sServerObjectNameItem& other);
  sServerObjectNameItem& operator=(sServerObjectNameItem&& other) noexcept;
  ~sServerObjectNameItem();

  IUnknown* object = nullptr;  // one reference, or null
  BString name;
  BString type;
  LONG id = -1;
};

struct TESSIK_API sFieldDefinition {
  sFieldDefinition(const OLECHAR* name, const OLECHAR* alias, const OLECHAR* type)
      : name(name), alias(alias), type(type) {}
  String name;
  String alias;
  String type;
};

struct TESSIK_API PortalItemInfo {
  PortalItemInfo(const OLECHAR* id, const OLECHAR* url) : id(id), url(url) {}
  BString id;
  BString url;
};

// Texts compared without regard to case; 0x7FFFFFFF when either is null.
TESSIK_API int CompareNoCase(const OLECHAR* a, const OLECHAR* b);
TESSIK_API int CompareNoCase(OLECHAR* a, const OLECHAR* b);
TESSIK_API int CompareNoCase(const OLECHAR* a, OLECHAR* b);
TESSIK_API int CompareNoCase(OLECHAR* a, OLECHAR* b);

class TESSIK_API CExtVersion {
 public:
  CExtVersion(LONG minor = 0, LONG major = 0, LONG full = 0) : minor_(minor), major_(major), full_(full) {}
  CExtVersion(const CExtVersion&) = default;
  CExtVersion& operator=(const CExtVersion&) = default;
  ~CExtVersion() = default;
  long GetFullVersion() const { return full_; }
  long GetMajorVersion() const { return major_; }
  long GetMinorVersion() const { return minor_; }

 private:
  int32_t minor_;
  int32_t major_;
  int32_t full_;
};

// The one owner of a SAFEARRAY, destroyed with it. Moves hand the array over; there are no copies.
class TESSIK_API AutoSafeArray {
 public:
  explicit AutoSafeArray(SAFEARRAY* array = nullptr) : array_(array) {}
  AutoSafeArray(const AutoSafeArray&) = delete;
  AutoSafeArray& operator=(const AutoSafeArray&) = delete;
  AutoSafeArray(AutoSafeArray&& other) noexcept : array_(other.release()) {}
  AutoSafeArray& operator=(AutoSafeArray&& other) noexcept;
  ~AutoSafeArray();
  SAFEARRAY* get() const { return array_; }
  // Hands the array back; this holder then destroys nothing.
  SAFEARRAY* release() {
    SAFEARRAY* a = array_;
    array_ = nullptr;
    return a;
  }

 private:
  SAFEARRAY* array_;
};

// Deletes its folder (with everything in it) when it goes, unless detached. A copy deletes the
// same folder; whichever goes second finds nothing.
class TESSIK_API AutoDeleteFolder {
 public:
  AutoDeleteFolder() = default;
  explicit AutoDeleteFolder(const OLECHAR* path) : path_(path) {}
  AutoDeleteFolder(const AutoDeleteFolder&) = default;
  AutoDeleteFolder& operator=(const AutoDeleteFolder&) = default;
  ~AutoDeleteFolder();
  void SetFolder(const OLECHAR* path) { path_ = path; }
  void DetachFromFolder() { path_.Empty(); }

 private:
  String path_;
};

// Deletes its file when it goes.
class TESSIK_API AutoDeleteFile {
 public:
  explicit AutoDeleteFile(const OLECHAR* path) : path_(path) {}
  AutoDeleteFile(const AutoDeleteFile&) = delete;
  AutoDeleteFile& operator=(const AutoDeleteFile&) = delete;
  ~AutoDeleteFile();

 private:
  String path_;
};

}  // namespace ServiceUtilities

namespace ServiceConstants {

// A user type and its file extension; its users fill it.
class TESSIK_API UserTypeExtensionMap {
 public:
  UserTypeExtensionMap() = default;
  UserTypeExtensionMap(const UserTypeExtensionMap& other);
  UserTypeExtensionMap& operator=(const UserTypeExtensionMap& other);
  ~UserTypeExtensionMap();

  std::map<std::u16string, std::u16string> entries;
};

}  // namespace ServiceConstants
