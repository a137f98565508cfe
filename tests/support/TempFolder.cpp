/*
 * Creates a uniquely named folder in the constructor and deletes the whole tree in the destructor.
 * The methods in between resolve entry names against that one path, with Utf8 as the base for the
 * library's String form.
 */
#include "support/TempFolder.h"

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessiktest {

TempFolder::TempFolder() {
  // mkdtemp gives every folder its own name, also across test programs that ctest runs at once.
  std::string pattern = (std::filesystem::temp_directory_path() / "tessik-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::Utf8(const std::string& name) const {
  // Appending an empty name would leave a trailing separator, so the folder itself is returned as
  // it stands.
  return name.empty() ? path_.string() : (path_ / name).string();
}

String TempFolder::Path(const std::string& name) const { return String::FromUtf8(Utf8(name)); }

bool TempFolder::Has(const std::string& name) const {
  std::error_code ec;
  return std::filesystem::exists(path_ / name, ec);
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  std::sort(out.begin(), out.end());
  return out;
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempFolder::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tessiktest
