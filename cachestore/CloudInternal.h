#pragma once
// Small store calls shared by the cloud helper's files.
#include <vector>

#include "cachestore/CacheFileNames.h"
#include "platform/basekit/String.h"
#include "platform/model/cloud/CloudStorage.h"

namespace CacheUtils::cloudinternal {

BSTR Bstr(const OLECHAR* text);
// The entries of a store folder; *listed is false when the store gave no array.
std::vector<String> ListNames(ICloudStorage* store, const OLECHAR* path, bool* listed);
HRESULT ChangeFolder(ICloudStorage* store, const OLECHAR* path);
String CurrentFolder(ICloudStorage* store);
bool HasFile(ICloudStorage* store, const OLECHAR* path);
// A name from a store listing that names an entry of that folder and can be a local file or
// folder name: not empty, "." or "..", and without a separator.
bool UsableName(const String& name);
// 'L05/' -> 'L05'; 'a/b/' -> 'b'.
String FolderNameOfEntry(const String& entry);
}  // namespace CacheUtils::cloudinternal
