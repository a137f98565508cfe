#pragma once
#include <string>

namespace exporttest {
// Whether libEMF reads the file back as an enhanced metafile.
bool LibEmfReads(const std::string& path);
}  // namespace exporttest
