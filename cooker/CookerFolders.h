#pragma once
// Folder texts and file steps the cooker's connection, layer, level and lock code share (not
// exported).
#include <string_view>

#include "platform/basekit/String.h"
#include "platform/ole/OleAuto.h"

namespace cooker_folders {

// A name that may become one folder below another: not empty, not "." or "..", and without '/',
// '\\' or NUL, so nothing built on it reaches outside the folder it is joined to.
bool IsFolderName(std::u16string_view name);
// The whole text of a BSTR, NULs inside included (empty for null).
inline std::u16string_view View(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
// The name with every blank as '_'.
String Underscored(std::u16string_view name);
// folder joined with name (name empty: the folder itself).
String Join(const String& folder, const String& name);
// The folder's own name is "_alllayers" or "tile" (any case).
bool IsDefaultFolder(const String& folder);
// The entry of folder named `word` without regard to case: its own spelling when one exists
// (the exact spelling first), else word itself.
String ExistingSpelling(const String& folder, const OLECHAR* word);
// Deletes the file; true also when it is not there.
bool DeleteIfThere(const String& path);

}  // namespace cooker_folders
