#pragma once
// BaseKit's file helpers, the stat of one path and the listing of one folder. All go through
// platform/win/FileApi.h, so they keep its sharing rules and its test hook; errors are left in
// GetLastError. Walks and recursive deletes never follow symbolic links: a link is removed or
// measured as the link itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Export.h"
#include "platform/basekit/String.h"
#include "platform/win/WinTypes.h"

class PLATFORM_API File {
 public:
  // Anything at the path (file, folder, or link, even a dangling one).
  static bool Exists(const OLECHAR* path);
  // A regular file (through a link).
  static bool IsFile(const OLECHAR* path);
  // A folder (through a link).
  static bool IsDirectory(const OLECHAR* path);
  // Both paths name one file or folder on disk (same device and inode, through links): two
  // texts that differ only in case name two folders here.
  static bool IsSameEntry(const OLECHAR* a, const OLECHAR* b);
  // One level; false when the path exists or the parent is missing.
  static bool CreateDirectoryW(const OLECHAR* path);
  // Every missing level; true when the folder exists afterwards.
  static bool CreateDirectories(const OLECHAR* path);
  // One file; false while another handle holds it without delete sharing (error 32).
  static bool DeleteFileW(const OLECHAR* path);
  // The folder and everything in it; a link inside is deleted, never entered. True when nothing
  // is left at the path (also when there was nothing). Deletes as much as it can on failure.
  static bool DeleteDirectory(const OLECHAR* path);
  // Length of a file in bytes; false (length untouched) when there is no file.
  static bool GetLengthEx(const OLECHAR* path, LONGLONG* length);
  // overwrite false: fails (80) when `to` exists; true: replaces it atomically.
  static bool Copy(const OLECHAR* from, const OLECHAR* to, bool overwrite);
  // replace false: never replaces (183); true: replaces atomically.
  static bool Move(const OLECHAR* from, const OLECHAR* to, bool replace);

  // The whole content of a file. Opened sharing read, write and delete, so a reader never stands
  // in the way of a writer that replaces the file. A file longer than maxBytes gives
  // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), a failed read HRESULT_FROM_WIN32(ERROR_READ_FAULT),
  // a failed open its error; `bytes` is left as it was on failure.
  static HRESULT ReadWhole(const OLECHAR* path, std::string* bytes, size_t maxBytes = SIZE_MAX);
  // Creates or replaces the file with these bytes through a FileReplacement: a reader sees the old
  // file or the whole new one, also after a crash or power loss, and a failure leaves the old one.
  static HRESULT WriteWhole(const OLECHAR* path, const void* data, size_t size);
};

// The one way a file is written whole: the new content goes to a hidden temporary file beside
// the target (platform::TempPathBeside), which Commit syncs, moves over the target and then syncs
// the folder, so the name only ever shows the old file or the whole new one. Until Commit the
// target is untouched; a replacement destroyed without a successful Commit deletes its temporary.
//
//   FileReplacement r(path);
//   r.Write(bytes, size);              // or: open r.TempPath() with a file stream and write there
//   HRESULT hr = r.Commit();
class PLATFORM_API FileReplacement {
 public:
  explicit FileReplacement(const OLECHAR* target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  const String& Target() const { return target_; }
  // Where the content goes, for writers that open the file themselves; they close it before Commit.
  const String& TempPath() const { return temp_; }
  // Makes the temporary file and holds it without sharing; Write calls it when nobody has.
  HRESULT Create();
  // Appends to the temporary file.
  HRESULT Write(const void* data, size_t size);
  // Syncs the temporary file, moves it over the target and syncs the folder. On failure the
  // temporary file is gone and the target as it was; the result is the failing step's error.
  HRESULT Commit();
  // Commit for a file that must not exist yet: never replaces. When the target exists the
  // temporary file goes and the result is HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), so of many
  // writers of one new file exactly one wins and no reader meets a partial one.
  HRESULT CommitNew();
  // Deletes the temporary file; the target stays as it was.
  void Abandon();

 private:
  HRESULT CloseOwn(bool sync);
  HRESULT CommitWith(DWORD moveFlags);
  String target_;
  String temp_;
  HANDLE handle_ = nullptr;  // the temporary file while Write made and holds it
  bool done_ = false;
};

// What one path is, as of the last Stat. A link is reported as a link (IsLink) with the size and
// kind of its target; a dangling link exists but is neither file nor folder.
class PLATFORM_API FileStat {
 public:
  FileStat() = default;
  explicit FileStat(const OLECHAR* path) { Stat(path); }

  // False (and the error in GetLastError) when nothing is at the path.
  bool Stat(const OLECHAR* path);

  bool Exists() const { return exists_; }
  bool IsFile() const { return isFile_; }
  bool IsDirectory() const { return isDirectory_; }
  bool IsLink() const { return isLink_; }
  // The name begins with '.'.
  bool IsHidden() const { return isHidden_; }
  ULONGLONG GetSize() const { return size_; }
  // Last modification, OLE automation date in UTC.
  DATE GetModificationTime() const { return modified_; }
  // FILE_ATTRIBUTE_* as GetFileAttributesW gives them; INVALID_FILE_ATTRIBUTES when absent.
  DWORD GetAttributes() const;

 private:
  bool exists_ = false;
  bool isFile_ = false;
  bool isDirectory_ = false;
  bool isLink_ = false;
  bool isHidden_ = false;
  bool readOnly_ = false;
  ULONGLONG size_ = 0;
  DATE modified_ = 0;
};

// The entries of one folder, read at construction and sorted: "." and ".." first, then by name
// (UTF-16 code units). An optional pattern with '*' and '?' is matched without regard to case
// ("*.bundle"). Use:  DirectoryCursor c(folder, u"*.bundle"); while (c.Next()) c.GetName() ...
class PLATFORM_API DirectoryCursor {
 public:
  enum : DWORD {
    kFiles = 0x1,    // regular files and links to them, dangling links
    kFolders = 0x2,  // folders and links to folders
    kHidden = 0x4,   // names beginning with '.' (other than "." and "..")
    kDots = 0x8,     // the "." and ".." entries
    kAll = kFiles | kFolders | kHidden | kDots,
  };

  struct Entry {
    String name;
    bool isDirectory = false;  // through a link
    bool isLink = false;
    bool isHidden = false;
    ULONGLONG size = 0;
  };

  DirectoryCursor() = default;
  explicit DirectoryCursor(const OLECHAR* folder, const OLECHAR* pattern = nullptr, DWORD flags = kAll) {
    Open(folder, pattern, flags);
  }

  // Reads the folder; false (error 3, 267, 5 ...) when it cannot be listed.
  bool Open(const OLECHAR* folder, const OLECHAR* pattern = nullptr, DWORD flags = kAll);
  bool IsValid() const { return valid_; }
  DWORD GetError() const { return error_; }

  // Moves to the next entry (the first on the first call); false past the last one.
  bool Next();
  void Reset() { position_ = -1; }
  void Close();

  const Entry& Current() const { return entries_[static_cast<size_t>(position_)]; }
  const String& GetName() const { return Current().name; }
  // The folder joined with the name.
  String GetPath() const;
  bool IsDirectory() const { return Current().isDirectory; }
  bool IsLink() const { return Current().isLink; }
  bool IsHidden() const { return Current().isHidden; }
  ULONGLONG GetSize() const { return Current().size; }

  const std::vector<Entry>& Entries() const { return entries_; }
  size_t GetCount() const { return entries_.size(); }

  // Windows-style name match: '*' any run, '?' one character, without regard to case.
  static bool Matches(const OLECHAR* pattern, const OLECHAR* name);

 private:
  String folder_;
  std::vector<Entry> entries_;
  long position_ = -1;
  bool valid_ = false;
  DWORD error_ = 0;
};
