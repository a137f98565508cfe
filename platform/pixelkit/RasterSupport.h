#pragma once
// PixelKit's raster support records: small values and scoped holders that raster code copies,
// assigns and destroys. Their fields keep the order and kinds the exchanged records have; where no
// member names a field's meaning it is named by its kind and position (m_value2 is the second
// plain value), as PixelKit's callers know it. Unless a class says otherwise, copies are
// member-wise: interface pointers are shared with a reference, texts, paths, lists and VARIANTs
// copied, and moves leave the source's texts, lists and VARIANTs empty.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Export.h"
#include "platform/basekit/BaseArray.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/basekit/String.h"
#include "platform/basekit/Variant.h"
#include "platform/com/ComPtr.h"

namespace RasterUtil {

struct FileAdapter {
  uint8_t m_flag1 = 0;
  uint8_t m_flag2 = 0;
  uint8_t m_flag3 = 0;
  int64_t m_value1 = 0;
  BString m_text1;
  BString m_text2;
  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
};

// Output to a file system, local or in a cloud store. Not copyable: it owns its name.
class FSOutputHelper {
 public:
  FSOutputHelper(bool isCloud, LONG status, const OLECHAR* name, std::u16string path1, std::u16string path2,
                 IUnknown* object)
      : isCloud_(isCloud),
        status_(status),
        name_(name),
        path1_(std::move(path1)),
        path2_(std::move(path2)),
        object_(object) {}
  FSOutputHelper(const FSOutputHelper&) = delete;
  FSOutputHelper& operator=(const FSOutputHelper&) = delete;
  // Members go in reverse order: the object is released first, then the texts and the name.
  ~FSOutputHelper() = default;

  bool IsCloud() const { return isCloud_; }
  LONG Status() const { return status_; }

 private:
  bool isCloud_;
  LONG status_;
  BString name_;
  std::u16string path1_;
  std::u16string path2_;
  ComPtr<IUnknown> object_;
};

// A field's description. Its list of texts stays with the object it was filled in: a copy starts
// with an empty list, and an assignment leaves the target's list as it was.
class FieldInfo {
 public:
  FieldInfo() = default;
  FieldInfo(const FieldInfo& other)
      : m_number1(other.m_number1),
        m_name(other.m_name),
        m_number2(other.m_number2),
        m_number3(other.m_number3),
        m_flag(other.m_flag) {}
  FieldInfo& operator=(const FieldInfo& other) {
    if (this == &other) return *this;
    m_number1 = other.m_number1;
    m_name = other.m_name;
    m_number2 = other.m_number2;
    m_number3 = other.m_number3;
    m_flag = other.m_flag;
    return *this;
  }
  ~FieldInfo() = default;

  LONG m_number1 = -1;
  BString m_name{u""};
  LONG m_number2 = 1;
  LONG m_number3 = -1;
  StringArray m_list;
  SHORT m_flag = 0;
};

class ImageViewInstaller {
 public:
  ImageViewInstaller() = default;
  ImageViewInstaller(const ImageViewInstaller&) = default;

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
  Variant m_variant;
  SHORT m_flag1 = 0;
  LONG m_value1 = 0;
  LONG m_value2 = 0;
  BString m_text1;
  BString m_text2;
  BString m_text3;
  ComPtr<IUnknown> m_object3;
  ComPtr<IUnknown> m_object4;
  LONG m_value3 = 0;
  SHORT m_flag2 = 0;
  SHORT m_flag3 = 0;
  ComPtr<IUnknown> m_object5;
  ComPtr<IUnknown> m_object6;

 private:
  // An installed view is not assigned over; the assignment does nothing.
  ImageViewInstaller& operator=(const ImageViewInstaller&) { return *this; }
};

// Plain values start at 0 here (never indeterminate, so a copy reads defined values).
struct TableFieldProperties {
  LONG m_value1 = 0;
  int64_t m_value2 = 0;
  int64_t m_value3 = 0;
  SHORT m_flag1 = 0;
  SHORT m_flag2 = 0;
  LONG m_value4 = 0;
  LONG m_value5 = 0;
  LONG m_value6 = 0;
  Variant m_variant;
  int64_t m_value7 = 0;
};

// A scratch file's path.
class ScratchFileHelper {
 public:
  ScratchFileHelper() = default;
  explicit ScratchFileHelper(FileSystemPath path) : path_(std::move(path)) {}
  ScratchFileHelper(const ScratchFileHelper&) = default;
  ScratchFileHelper& operator=(const ScratchFileHelper&) = default;
  const FileSystemPath& GetPath() const { return path_; }

 private:
  FileSystemPath path_;
};

struct sVSIAffixPath {
  String m_text1;
  String m_text2;
  String m_text3;
  BString m_text4;
};

class ProjectionHelper {
 public:
  SHORT GetUseLocalCache() const { return useLocalCache_; }
  SHORT GetUseEnvDefault() const { return useEnvDefault_; }
  void SetUseLocalCache(SHORT use) { useLocalCache_ = use; }
  void SetUseEnvDefault(SHORT use) { useEnvDefault_ = use; }

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
  ComPtr<IUnknown> m_object3;

 private:
  SHORT useLocalCache_ = 0;
  SHORT useEnvDefault_ = 0;

 public:
  LONG m_value1 = 0;
};

struct AutoLock {
  int64_t m_value1 = 0;
  String m_name;
  bool m_flag = false;
};

// Moves take the texts, pairs and map over and leave the source's empty.
struct StacItemInfo {
  StacItemInfo() = default;
  StacItemInfo(const StacItemInfo&) = default;
  StacItemInfo& operator=(const StacItemInfo&) = default;
  StacItemInfo(StacItemInfo&& other) noexcept { *this = std::move(other); }
  StacItemInfo& operator=(StacItemInfo&& other) noexcept {
    if (this == &other) return *this;
    m_text = std::exchange(other.m_text, {});
    m_pairs = std::exchange(other.m_pairs, {});
    m_map = std::exchange(other.m_map, {});
    return *this;
  }
  ~StacItemInfo() = default;

  std::string m_text;
  std::vector<std::pair<std::string, std::string>> m_pairs;
  std::map<std::string, std::string> m_map;
};

// Plain values start at 0 (never indeterminate); moves leave the source's texts empty.
struct VertCoordSysInfo {
  VertCoordSysInfo() = default;
  VertCoordSysInfo(const VertCoordSysInfo&) = default;
  VertCoordSysInfo& operator=(const VertCoordSysInfo&) = default;
  VertCoordSysInfo(VertCoordSysInfo&& other) noexcept { *this = std::move(other); }
  VertCoordSysInfo& operator=(VertCoordSysInfo&& other) noexcept {
    if (this == &other) return *this;
    *this = static_cast<const VertCoordSysInfo&>(other);
    other.m_text1.clear();
    other.m_text2.clear();
    other.m_text3.clear();
    return *this;
  }
  ~VertCoordSysInfo() = default;

  LONG m_value1 = 0;
  std::string m_text1;
  LONG m_value2 = 0;
  int64_t m_value3 = 0;
  int64_t m_value4 = 0;
  LONG m_value5 = 0;
  std::string m_text2;
  LONG m_value6 = 0;
  std::string m_text3;
  LONG m_value7 = 0;
  BYTE m_data[64] = {};
  LONG m_value8 = 0;
};

struct ScopedProcessEnvironment {
  int64_t m_value1 = 0;
  std::vector<String> m_texts;
};

// Where a dataset lives remotely and where its local copy goes.
class RemoteDatasetSyncer {
 public:
  enum Kind : LONG { kCloudStorage = 1, kEnterpriseGDB = 2, kFileShare = 3 };
  static constexpr int kPathCount = 14;
  using Paths = std::filesystem::path[kPathCount];

  RemoteDatasetSyncer() = default;
  // Paths in field order (see the getters).
  RemoteDatasetSyncer(LONG kind, const Paths& paths) : kind_(kind) {
    for (int i = 0; i < kPathCount; ++i) paths_[i] = paths[i];
  }
  RemoteDatasetSyncer(const RemoteDatasetSyncer&) = default;
  RemoteDatasetSyncer& operator=(const RemoteDatasetSyncer&) = default;

  const std::filesystem::path& GetRemoteRelativePath() const { return paths_[1]; }
  const std::filesystem::path& GetRemoteDatasetPath() const { return paths_[2]; }
  const std::filesystem::path& GetRemoteWorkspacePath() const { return paths_[3]; }
  const std::filesystem::path& GetRemoteDatasetName() const { return paths_[6]; }
  const std::filesystem::path& GetRemoteWorkspaceName() const { return paths_[7]; }
  const std::filesystem::path& GetLocalBasePath() const { return paths_[8]; }
  const std::filesystem::path& GetLocalRelativePath() const { return paths_[9]; }
  const std::filesystem::path& GetLocalDatasetPath() const { return paths_[10]; }
  const std::filesystem::path& GetLocalWorkspacePath() const { return paths_[11]; }
  const std::filesystem::path& GetLocalDatasetName() const { return paths_[12]; }
  const std::filesystem::path& GetLocalWorkspaceName() const { return paths_[13]; }

  bool IsDatasetRemote() const { return !GetRemoteDatasetPath().empty(); }
  bool IsCloudStorage() const { return IsDatasetRemote() && kind_ == kCloudStorage; }
  bool IsEnterpriseGDB() const { return IsDatasetRemote() && kind_ == kEnterpriseGDB; }
  bool IsFileShare() const { return IsDatasetRemote() && kind_ == kFileShare; }

 private:
  LONG kind_ = 0;
  std::filesystem::path paths_[kPathCount];
};

struct CreateRasterHelper {
  ComPtr<IUnknown> m_object;
};

struct ParallelProcessingSettings {
  ComPtr<IUnknown> m_object;
};

class MessageCacheHelper {
 public:
  // Caches the messages of `messages` (an IGPMessages; none by default).
  explicit MessageCacheHelper(IUnknown* messages = nullptr) : m_messages(messages) {}

  ComPtr<IUnknown> m_messages;
  ComPtr<IUnknown> m_object2;
};

class SpatialReferenceHelper {
 public:
  virtual ~SpatialReferenceHelper() = default;  // the second pointer goes first, then the first

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
  LONG m_value1 = 0;
};

class TempTableHelper {
 public:
  virtual ~TempTableHelper() = default;

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
  ComPtr<IUnknown> m_object3;
  String m_name;
};

}  // namespace RasterUtil

// Reports a raster operation's progress under a message.
class RasterStatusHelper {
 public:
  RasterStatusHelper() : RasterStatusHelper(nullptr) {}
  explicit RasterStatusHelper(const OLECHAR* message) : m_message(message) {}
  virtual ~RasterStatusHelper() = default;

  // Makes `position` the current one; 0 (S_OK).
  long FirePosition(long position) {
    m_position = static_cast<LONG>(position);
    return 0;
  }
  long FireStep(long step) { return FirePosition(step); }

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
  ComPtr<IUnknown> m_object3;
  String m_message;
  bool m_flag1 = false;
  bool m_flag2 = false;
  LONG m_value1 = 0;
  LONG m_value2 = 0;
  int64_t m_value3 = 0;
  LONG m_position = 0;
};

class FeatureClassLoadHelper {
 public:
  virtual ~FeatureClassLoadHelper() = default;
  ComPtr<IUnknown> m_object;
};

class MultiresolutionDatasetHelper {
 public:
  virtual ~MultiresolutionDatasetHelper() = default;
  ComPtr<IUnknown> m_object;
};

// The locks a schema change holds; the array holds the locked objects without a reference of its
// own, so copies copy their addresses (BaseArray's copy: out of memory throws std::bad_alloc).
class SchemaLockHelper {
 public:
  virtual ~SchemaLockHelper() = default;
  BaseArray<IUnknown*> m_objects;
  ComPtr<IUnknown> m_object;
};

class ReadWriteLockHelper {
 public:
  virtual ~ReadWriteLockHelper() = default;
  BaseArray<IUnknown*> m_objects1;
  BaseArray<IUnknown*> m_objects2;
  BaseArray<IUnknown*> m_objects3;
  ComPtr<IUnknown> m_object;
};

class RemoveProgressor {
 public:
  virtual ~RemoveProgressor() = default;
  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
};

struct FormatControlHelper {
  ComPtr<IUnknown> m_object;
  LONG m_value1 = 0;
};

// Two pointers that a display's bounds are clipped with. A move assignment takes each pointer
// that differs from the target's and leaves the source's null there; a pointer both already hold
// stays in both, so nothing is released.
class DisplayBoundsClipper {
 public:
  DisplayBoundsClipper() = default;
  DisplayBoundsClipper(IUnknown* first, IUnknown* second) : m_object1(first), m_object2(second) {}
  DisplayBoundsClipper(const DisplayBoundsClipper&) = default;
  DisplayBoundsClipper& operator=(const DisplayBoundsClipper&) = default;
  DisplayBoundsClipper(DisplayBoundsClipper&& other) noexcept = default;
  DisplayBoundsClipper& operator=(DisplayBoundsClipper&& other) noexcept {
    if (m_object1 != other.m_object1) m_object1 = std::move(other.m_object1);
    if (m_object2 != other.m_object2) m_object2 = std::move(other.m_object2);
    return *this;
  }
  ~DisplayBoundsClipper() = default;  // the second pointer goes first, then the first

  ComPtr<IUnknown> m_object1;
  ComPtr<IUnknown> m_object2;
};
