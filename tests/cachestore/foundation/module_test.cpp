/*
 * Checks which message table the library uses: its own English one or a translated catalog found
 * through the environment. DllMain sets g_hResModule on attach and resets it on detach, and
 * messages are then read through that handle. The handle is shared by the whole process, so the
 * tests leave it equal to g_hModule for whichever test runs next.
 */
#include "tessik/Module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/basekit/Resources.h"
#include "platform/basekit/String.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "tessik/Messages.h"

namespace fs = std::filesystem;
using namespace TessikMessages;
using tessiktest::ScopedEnv;

namespace {
std::string Message(UINT id, HMODULE module) { return String(id, module).ToUtf8(); }

// A German catalog of the library: 6627 translated with the same placeholder, 6628 with one
// placeholder too few (so it must be refused), the rest left to the English table.
class GermanCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must exist before a test triggers the lookup. The "de" in its name corresponds to
    // the language part of de_DE.UTF-8.
    dir_.Write("libtessik.de.msg",
               "# test catalog\n"
               "6627\tDatei %s konnte nicht hochgeladen werden.\n"
               "6628\tDatei %1 konnte nicht hochgeladen werden.\n");
    dirEnv_.emplace("TESSIK_LOCALE_DIR", dir_.Utf8().c_str());
    allEnv_.emplace("LC_ALL", "de_DE.UTF-8");
  }

  tessiktest::TempFolder dir_;
  // The optionals delay the change until SetUp, when the folder path is known.
  std::optional<ScopedEnv> dirEnv_, allEnv_;  // put back before the folder goes
};

const char* const kGermanUpload = "Datei %s konnte nicht hochgeladen werden.";
const char* const kEnglishUpload = "Failed to upload file %s to cloud store.";
const char* const kEnglishUploadError = "Failed to upload file %1 to cloud with the following error: %2.";
}  // namespace

TEST(Module, LoadKeepsTheLibraryHandleAndItsOwnTableWithoutACatalog) {
  ASSERT_NE(g_hModule, nullptr);
  EXPECT_EQ(g_hResModule, g_hModule);
  const std::string file = GetModuleFileName(g_hModule).ToUtf8();
  EXPECT_EQ(fs::path(file).filename(), "libtessik.so");

  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, g_hResModule), kEnglishUpload);
  EXPECT_EQ(String::Format(IDS_CLOUD_UPLOAD_FAILED, g_hResModule, u"L03/R0000C0000.bundle").ToUtf8(),
            "Failed to upload file L03/R0000C0000.bundle to cloud store.");
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED_WITH_ERROR, g_hResModule), kEnglishUploadError);
  EXPECT_EQ(Message(IDS_ROW_NAME, g_hResModule), "name");
  EXPECT_EQ(Message(IDS_TIME_DAYS, g_hResModule), "%1!d! days %2!d! hours %3!d! minutes %4!d! seconds");
  EXPECT_EQ(Message(IDS_CALCULATING, g_hResModule), "Calculating");
  // The ids have no gaps: from kFirstId to kLastId there is a text for each, and the id after the
  // last gives an empty string rather than an error.
  for (UINT id = kFirstId; id <= kLastId; ++id) EXPECT_FALSE(String(id, g_hResModule).IsEmpty()) << id;
  EXPECT_TRUE(String(kLastId + 1, g_hResModule).IsEmpty());
}

TEST(Module, EntryPointIgnoresOtherReasonsAndDetachKeepsTheOwnTable) {
  // 2 and 3 are the thread attach and detach reasons and 99 is no defined reason. All must succeed
  // without touching the handle.
  for (DWORD reason : {2u, 3u, 99u}) EXPECT_EQ(DllMain(g_hModule, reason, nullptr), TRUE);
  EXPECT_EQ(g_hResModule, g_hModule);
  // Here the resource handle is the library itself, so detach must not free it; the message read
  // afterwards shows that the table is still there.
  EXPECT_EQ(DllMain(g_hModule, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, g_hModule), kEnglishUpload);
}

TEST_F(GermanCatalog, LocalizedEntryIsUsedOnlyWhenItsPlaceholdersMatch) {
  HMODULE german = KOVOLocale::LoadLocalizedRes(g_hModule);
  ASSERT_NE(german, nullptr);
  ASSERT_NE(german, g_hModule);
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, german), kGermanUpload);
  // Fallback works per entry: 6628 is refused for lacking %2 and comes out in English, while 6627
  // from the same catalog stays German.
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED_WITH_ERROR, german), kEnglishUploadError);
  EXPECT_EQ(Message(IDS_CALCULATING, german), "Calculating");
  EXPECT_EQ(FreeLibrary(german), TRUE);
}

TEST_F(GermanCatalog, AttachTakesTheCatalogAndDetachFreesIt) {
  ASSERT_EQ(DllMain(g_hModule, DLL_PROCESS_ATTACH, nullptr), TRUE);
  // Keep a copy of the handle, because detach resets the global and the check below needs the old
  // value.
  HMODULE res = g_hResModule;
  EXPECT_NE(res, g_hModule);
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, g_hResModule), kGermanUpload);

  EXPECT_EQ(DllMain(g_hModule, DLL_PROCESS_DETACH, nullptr), TRUE);
  // FreeLibrary fails on a handle that is already released, which proves that detach did the
  // freeing.
  EXPECT_EQ(FreeLibrary(res), FALSE) << "detach frees the separate module";
  EXPECT_EQ(g_hResModule, g_hModule) << "no handle of the freed catalog is left behind";
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, g_hResModule), kEnglishUpload);

  // Without a catalog a new attach falls back to the library itself.
  ScopedEnv noDir("TESSIK_LOCALE_DIR", "/nonexistent-tessik-locale");
  // LC_ALL still asks for German, so only the missing folder causes the fallback. This attach also
  // leaves the global at the library's own handle.
  ASSERT_EQ(DllMain(g_hModule, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(g_hResModule, g_hModule);
  EXPECT_EQ(Message(IDS_CLOUD_UPLOAD_FAILED, g_hResModule), kEnglishUpload);
}
