#pragma once
// The stores the cloud tests run against: a local folder, Azure Blob on azurite and S3 on s3rver,
// the emulators started by the ctest fixtures (tests/emulators/). Each store a test opens gets a
// root prefix (or folder) of its own, so tests never see each other's files. azurite's
// well-known development key lives here and in the emulators only.
#include <string>
#include <vector>

#include "platform/model/cloud/CloudStoreCore.h"
#include "support/TempFolder.h"

namespace cloudtest {

enum class Kind { kLocal, kAzure, kS3 };
const char* KindName(Kind kind);
std::vector<Kind> AllKinds();

// The emulator of a kind: its port, or 0 when it is not running (the caller skips).
int EmulatorPort(Kind kind);

// A connection to a fresh, empty area of the store.
cloud::Connection FreshConnection(Kind kind);
// Opens the store of a connection as a COM object.
ComPtr<ICloudStorage2> Open(const cloud::Connection& c);

// azurite's development account and key.
extern const char* const kAzuriteAccount;
extern const char* const kAzuriteKey;
constexpr const char* kTestContainer = "tessik-test";
// An account SAS for the development account (all permissions, blob service).
std::string AzuriteSas(const char* permissions = "rwdlac");


void WriteFile(const std::string& path, const std::string& content);  // makes missing folders
std::string ReadFile(const std::string& path);                         // "<missing>" when absent
std::u16string U16(const std::string& s);
std::string U8(const std::u16string& s);

// ListFolder as one text "a,b/,c" ("<null>" for a null array).
std::string ListText(ICloudStorage* store, const std::u16string& path);
// ListFiles at every depth as one text "a,b/c" ("" for none, "<error>" when it fails).
std::string FilesText(IRasterCloudStorage* store, const std::u16string& folder);

// The description in the thread's error information (taken), "" when there is none.
std::string TakeErrorDescription();

// Runs a program with text on its standard input and returns its standard output.
std::string RunWithInput(const std::string& command, const std::string& input);

}  // namespace cloudtest
