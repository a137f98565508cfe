#pragma once
// File steps shared by the description file readers and writers (not exported).
#include "platform/basekit/String.h"
#include "platform/com/ComPtr.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

struct IEnvelope;

namespace CacheUtils {
namespace config_detail {

// The path of `name` in the folder of `filePath` ("/c/conf.xml", "conf.cdi" -> "/c/conf.cdi").
String SiblingPath(const OLECHAR* filePath, const OLECHAR* name);
// folder joined with name, with or without a trailing separator on folder.
String JoinPath(const OLECHAR* folder, const OLECHAR* name);
bool FileExists(const String& path);
// Which step of reading an object from a file failed: making the XML objects, loading the file,
// or reading the object from it.
enum class ReadStep { kNone, kMake, kLoad, kParse };
// One object read whole from an XML file by the object model's XML stream, reader and
// serializer; each step's failure is returned (and named in `failed`), and a file holding no
// object is E_FAIL.
HRESULT ReadObjectFromFile(const String& path, ComPtr<IUnknown>& object, ReadStep* failed = nullptr);
// One object written whole as XML of the serializer to a hidden file beside path, synced and
// moved in (see "Whole files" in docs/ARCHITECTURE.md). Without replace the move never replaces:
// when the file exists already the result is HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) and
// nothing changed. On any failure the old file stays and no temporary is left.
HRESULT WriteObjectToFile(const String& path, IUnknown* object, bool replace);
// conf.cdi replaced by the extent, under the appenders' lock (AppendExtentToCDI).
HRESULT ReplaceExtentInCdi(const String& cdiPath, IEnvelope* extent);

// Holds "<path>.lock" opened without sharing for as long as it lives; other holders in this
// and other processes wait up to waitMs for it.
class FileLock {
 public:
  FileLock(const String& path, DWORD waitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  void* handle_ = nullptr;
  HRESULT hr_ = E_FAIL;
};

}  // namespace config_detail
}  // namespace CacheUtils
