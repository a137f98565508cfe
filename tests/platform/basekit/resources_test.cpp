/*
 * Loads strings from a module's registered English table and from translated catalog files laid
 * over it. The fixture writes catalogs named after the test program into a temporary folder, and
 * the tests point TESSIK_LOCALE_DIR there and set the locale variables before LoadLocalizedRes
 * picks a file. The handle it returns is used like a module handle: strings are read through it
 * until FreeLibrary ends it. Entries the catalog lacks, or whose placeholders differ from the
 * English text, come from the English table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/basekit/Resources.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace {
namespace fs = std::filesystem;
using tessiktest::ScopedEnv;

// The texts cover the placeholder styles a translation is checked against: none, printf
// conversions, numbered inserts with a type, and bare numbered inserts.
const StringTableEntry kEnglish[] = {
    {10, u"Layer"},
    {11, u"Unsupported 'type' in symbol: %s."},
    {12, u"%1!d! minutes %2!d! seconds"},
    {13, u"Failed to upload file %1 to cloud with the following error: %2."},
    {14, u"Invalid %s value in color: %d."},
    {15, u"Calculating"},
    {16, u"Tab"},
};

// The function's own address identifies the program it is linked into. The static initializer
// registers the table once, however many tests ask for the handle.
HMODULE TestModule() {
  static HMODULE m = [] {
    HMODULE h = GetModuleHandleForAddress(reinterpret_cast<const void*>(&TestModule));
    RegisterStringTable(h, kEnglish, sizeof kEnglish / sizeof kEnglish[0]);
    return h;
  }();
  return m;
}

// A locale folder with one catalog for the test program, German unless told otherwise.
class LocalizedCatalog : public ::testing::Test {
 protected:
  // Catalog files are named by the program's file name up to its first dot: a program "unit.bin"
  // would read "unit.de.msg". Without a dot, find gives npos and the whole name is kept.
  void SetUp() override {
    std::string file = GetModuleFileName(TestModule()).ToUtf8();
    base_ = fs::path(file).filename().string();
    base_ = base_.substr(0, base_.find('.'));
  }
  void Write(const std::string& lang, const std::string& content) {
    dir_.Write(base_ + "." + lang + ".msg", content);
  }
  tessiktest::TempFolder dir_;
  std::string base_;
};

TEST(Resources, ModuleHandlesAndEnglishTable) {
  HMODULE m = TestModule();
  ASSERT_NE(m, nullptr);
  // Static, so that its address lies in the program's image; a local would lie on the stack, which
  // belongs to no module.
  static int other = 0;
  EXPECT_EQ(GetModuleHandleForAddress(&other), m) << "one handle per object";
  EXPECT_EQ(GetModuleHandleForAddress(nullptr), nullptr);
  EXPECT_FALSE(GetModuleFileName(m).IsEmpty());

  EXPECT_EQ(String(10, m), u"Layer");
  EXPECT_TRUE(String(9999, m).IsEmpty());
  // Starts non-empty to show that a failed load clears the output instead of leaving the old text.
  String out(u"stale");
  EXPECT_FALSE(LoadStringResource(m, 9999, &out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(LoadStringResource(nullptr, 10, &out));
  int notAModule = 0;
  EXPECT_FALSE(LoadStringResource(&notAModule, 10, &out));
  EXPECT_EQ(String::Format(11, m, u"cim").ToUtf8(), "Unsupported 'type' in symbol: cim.");
  EXPECT_EQ(FreeLibrary(m), TRUE) << "a base module stays loaded";
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST_F(LocalizedCatalog, UsesEntriesWhosePlaceholdersMatch) {
  Write("de",
        "# Deutsch\n"
        "10\tEbene\n"
        "11\tNicht unterst\xC3\xBCtzter 'type' im Symbol: %s.\n"
        "12\t%1!d! Minuten %2!d! Sekunden\r\n"
        "13\tDatei %2 konnte nicht hochgeladen werden: %1.\n"  // reordered markers: refused
        "14\tUng\xC3\xBCltiger Farbwert %d: %s.\n"             // other conversions: refused
        "16\tA\\tB\\nC\\\\\n"
        "not a line\n"
        "x17\tbad id\n"
        "99999999999\ttoo big\n"
        "\t no id\n"
        "10\tsecond line of an id is ignored\n");
  ScopedEnv dirEnv("TESSIK_LOCALE_DIR", dir_.Utf8().c_str());
  // LC_ALL has to be unset here, as it would override the LC_MESSAGES value under test.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv msgs("LC_MESSAGES", "de_DE.UTF-8");
  HMODULE loc = KOVOLocale::LoadLocalizedRes(TestModule());
  ASSERT_NE(loc, nullptr);
  EXPECT_NE(loc, TestModule());

  struct Case {
    UINT id;
    const char* want;
  } cases[] = {
      {10, "Ebene"},
      {11, "Nicht unterst\xC3\xBCtzter 'type' im Symbol: %s."},
      {12, "%1!d! Minuten %2!d! Sekunden"},
      {13, "Failed to upload file %1 to cloud with the following error: %2."},
      {14, "Invalid %s value in color: %d."},
      {15, "Calculating"},  // not in the catalog
      {16, "A\tB\nC\\"},
  };
  // Ids 13 and 14 are in the catalog yet read in English: their placeholders no longer fit the
  // arguments a caller passes in the English order.
  for (const auto& c : cases) EXPECT_EQ(String(c.id, loc).ToUtf8(), c.want) << c.id;
  EXPECT_TRUE(String(9999, loc).IsEmpty());
  EXPECT_EQ(String::Format(11, loc, u"x").ToUtf8(), "Nicht unterst\xC3\xBCtzter 'type' im Symbol: x.");

  EXPECT_EQ(FreeLibrary(loc), TRUE);
  EXPECT_EQ(FreeLibrary(loc), FALSE) << "a freed catalog is no module";
}

TEST_F(LocalizedCatalog, LocaleLookupOrder) {
  Write("de", "10\tEbene\n");
  Write("pt_BR", "10\tCamada\n");
  ScopedEnv dirEnv("TESSIK_LOCALE_DIR", dir_.Utf8().c_str());
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* want;  // null: no catalog
  } cases[] = {
      {"de_DE.UTF-8", nullptr, "Ebene"},  // falls back to the language alone
      {"pt_BR.UTF-8@x", nullptr, "Camada"},
      {nullptr, "pt_BR", "Camada"},
      {nullptr, "fr_FR.UTF-8", nullptr},
      {"C", "de_DE", nullptr},  // LC_ALL wins over LANG
      {nullptr, "../../de", nullptr},
      {nullptr, nullptr, nullptr},
  };
  // LC_MESSAGES is cleared in each round so that a value from the developer's shell cannot decide
  // the result. "pt_BR.UTF-8@x" loses its encoding and modifier and finds "pt_BR", while "de_DE"
  // has no file and goes on to "de". A name holding path parts finds no catalog.
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv msgs("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", c.lang);
    HMODULE loc = KOVOLocale::LoadLocalizedRes(TestModule());
    if (!c.want) {
      EXPECT_EQ(loc, nullptr) << (c.lcAll ? c.lcAll : "") << "/" << (c.lang ? c.lang : "");
      continue;
    }
    ASSERT_NE(loc, nullptr) << c.want;
    EXPECT_EQ(String(10, loc).ToUtf8(), c.want);
    FreeLibrary(loc);
  }
}

TEST_F(LocalizedCatalog, MissingFolderOrUnknownModuleGivesNull) {
  // The folder "none" is never created, so the lookup fails on the folder although the locale
  // itself is valid.
  ScopedEnv dirEnv("TESSIK_LOCALE_DIR", dir_.Utf8("none").c_str());
  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(KOVOLocale::LoadLocalizedRes(TestModule()), nullptr);
  EXPECT_EQ(KOVOLocale::LoadLocalizedRes(nullptr), nullptr);
}
}  // namespace
