#pragma once
// The one scratch folder of the tests: a fresh folder below the temp folder ($TMPDIR or /tmp)
// for one test, removed with everything in it when the object goes.
//
//   tessiktest::TempFolder dir;
//   std::string path = dir / "conf.xml";      // an entry, as text or std::filesystem::path
//   table.Open(dir.Path(), ...);               // the folder as the library takes paths
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/basekit/String.h"

namespace tessiktest {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The folder, or an entry of it, as UTF-8 text and as the library's UTF-16 paths.
  std::string Utf8(const std::string& name = "") const;
  String Path(const std::string& name = "") const;

  bool Has(const std::string& name) const;
  // Entry names, sorted, hidden and temporary ones included.
  std::vector<std::string> Names() const;
  // A whole file's bytes ("" when it is missing) and a whole file written over.
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tessiktest
