/*
 * Gives a test object a folder of its own on disk and deletes it, contents included, when the
 * object goes. The name joins the process id and a running number, so test processes working side
 * by side do not meet. The path accessors build names without creating files, as std::string for
 * the standard library or as String for the platform code. The free functions read and write whole
 * files as bytes and make repeatable record contents to compare against.
 */
#pragma once
// A fresh folder under the temp path for one test, removed with everything in it afterwards.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/basekit/String.h"

namespace storetest {

class TempFolder {
 public:
  TempFolder() {
    // Shared by the objects of the process, and atomic so that two threads cannot draw the same
    // number.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tessik-bundles-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // Process ids come round again, so a killed run may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Utf8() const { return path_.string(); }
  String Path() const { return String::FromUtf8(path_.string()); }
  String File(const std::string& name) const { return String::FromUtf8((path_ / name).string()); }
  std::string FileUtf8(const std::string& name) const { return (path_ / name).string(); }
  bool Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, and tests compare the whole list.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes of a record that name their record number and version, so a check can tell whose they are.
inline std::vector<uint8_t> RecordBytes(int32_t record, uint32_t version, size_t length) {
  std::vector<uint8_t> b(length);
  // The length is part of the seed, so a shorter record is not simply the start of a longer one.
  uint32_t x = static_cast<uint32_t>(record) * 2654435761u ^ version * 40503u ^ static_cast<uint32_t>(length);
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

}  // namespace storetest
