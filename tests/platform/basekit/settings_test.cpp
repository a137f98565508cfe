/*
 * Reads settings from an ini-like file through registry-style calls and checks the server log,
 * whose default sink takes its file name from those settings. The fixture points
 * TESSIK_SETTINGS_FILE at a temporary file; after writing it, ReloadSettings must run before
 * lookups see the new content. Values set for a test lie over the file's values until they are
 * cleared. The log tests swap the sink for a capture or for the default file sink and put the
 * earlier one back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/basekit/ServerLogger.h"
#include "platform/basekit/RegistryKey.h"
#include "platform/win/Time.h"
#include "platform/win/WinError.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// A settings file named by TESSIK_SETTINGS_FILE for one test; the previous settings come back after.
class SettingsFile : public ::testing::Test {
 protected:
  // This just names the file; nothing is read until Write creates it and reloads.
  void SetUp() override {
    path_ = dir_ / "settings.ini";
    env_.emplace("TESSIK_SETTINGS_FILE", path_.c_str());
  }
  // The variable must be restored before the reload, otherwise the settings would be read from the
  // temporary file again and leak into later tests.
  void TearDown() override {
    platform::ClearRegistryTestValues();
    env_.reset();
    platform::ReloadSettings();
  }
  void Write(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the reload. Binary mode keeps the mixed line ends as written.
    std::ofstream(path_, std::ios::binary) << text;
    platform::ReloadSettings();
  }
  tessiktest::TempFolder dir_;
  fs::path path_;
  std::optional<tessiktest::ScopedEnv> env_;
};

// Mixes accepted and refused forms: a byte order mark, both line ends, short and long hive names,
// slashes either way, and values with or without quotes. Big is 2^32, one more than a DWORD holds.
// Lost stands under an unknown hive, and the last section has no values at all.
const char kFile[] =
    "\xEF\xBB\xBF; settings\n"
    "[HKEY_CURRENT_USER\\Software\\KOVO\\Settings]\r\n"
    "DisableAutoDeleteFolder = dword:1\n"
    "Hex = dword:0x20\n"
    "Big = dword:4294967296\n"
    "Neg = dword:-1\n"
    "Padded = \"  two words  \"\n"
    "Escaped = \"a\\\"b\\\\c\"\n"
    "Unterminated = \"abc\n"
    "no equals sign\n"
    "= no name\n"
    "[HKCU\\SOFTWARE\\KOVO\\UlmToolbox\\Settings]\n"
    "ExportShapesWorkspace = /data/shapes \xC3\xA4\n"
    "[HKEY_CURRENT_USER/Software/KOVO/Display/]\n"
    "JQDPerfLogFile=/tmp/perf.log\n"
    "[HKEY_NOWHERE\\Software]\n"
    "Lost = 1\n"
    "[HKLM\\Software\\KOVO\\Empty]\n";

TEST_F(SettingsFile, LookupsThroughRegistryKey) {
  Write(kFile);
  EXPECT_EQ(Utf16ToUtf8(platform::SettingsFilePath()), path_.string());
  // The path is spelled in another case than in the file, since key names compare without regard
  // to case, as value names do below.
  RegistryKey settings(HKEY_CURRENT_USER, u"software\\kovo\\SETTINGS");
  ASSERT_TRUE(settings.IsOpen());
  struct DwordCase {
    const char16_t* name;
    bool found;
    DWORD want;
  } dwords[] = {
      {u"DisableAutoDeleteFolder", true, 1}, {u"disableautodeletefolder", true, 1}, {u"Hex", true, 0x20},
      {u"Big", false, 0},  {u"Neg", false, 0}, {u"Padded", false, 0} /* a string */, {u"Missing", false, 0},
  };
  for (const auto& c : dwords) {
    // GetDword reports a malformed number, a number out of range, a string and a missing name
    // alike as not found.
    DWORD v = 12345;
    EXPECT_EQ(settings.GetDword(c.name, &v), c.found) << String(c.name).ToUtf8();
    if (c.found) {
      EXPECT_EQ(v, c.want) << String(c.name).ToUtf8();
    }
  }
  String s;
  EXPECT_TRUE(settings.GetString(u"Padded", &s));
  EXPECT_EQ(s, u"  two words  ");
  EXPECT_TRUE(settings.GetString(u"Escaped", &s));
  EXPECT_EQ(s, u"a\"b\\c");
  // A quoted value without its closing quote is dropped rather than read as far as it goes.
  EXPECT_FALSE(settings.GetString(u"Unterminated", &s));
  EXPECT_FALSE(settings.GetString(u"DisableAutoDeleteFolder", &s)) << "a DWORD is no string";

  RegistryKey toolbox(HKEY_CURRENT_USER, u"SOFTWARE\\KOVO\\UlmToolbox\\Settings");
  EXPECT_TRUE(toolbox.GetString(u"ExportShapesWorkspace", &s));
  EXPECT_EQ(s.ToUtf8(), "/data/shapes \xC3\xA4");
  RegistryKey display(HKEY_CURRENT_USER, u"Software\\KOVO\\Display");
  EXPECT_TRUE(display.GetString(u"JQDPerfLogFile", &s));
  EXPECT_EQ(s, u"/tmp/perf.log");

  EXPECT_TRUE(RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\KOVO\\Empty").IsOpen()) << "a section makes a key";
  EXPECT_TRUE(RegistryKey(HKEY_CURRENT_USER, u"Software\\KOVO").IsOpen()) << "a parent of a key exists";
  EXPECT_FALSE(RegistryKey(HKEY_LOCAL_MACHINE, u"Software\\KOVO\\Settings").IsOpen()) << "hives are apart";
  EXPECT_FALSE(RegistryKey(HKEY_CURRENT_USER, u"Software\\KOV").IsOpen()) << "no prefix match on names";
}

TEST_F(SettingsFile, Win32StyleQueries) {
  Write(kFile);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\KOVO\\Settings", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  DWORD type = 0, value = 0, bytes = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"DisableAutoDeleteFolder", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(bytes, 4u);

  // Sizes in bytes with the terminator; a short buffer gives ERROR_MORE_DATA and the size.
  bytes = 0;
  // A null buffer asks for the size alone. Sizes count bytes, so the 14 units including the zero
  // make 28.
  EXPECT_EQ(RegQueryValueExW(key, u"Padded", nullptr, &type, nullptr, &bytes), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(bytes, 28u);  // 13 characters and the terminator
  // Four units are 8 bytes, less than the 28 needed.
  char16_t small[4];
  bytes = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Padded", nullptr, &type, reinterpret_cast<BYTE*>(small), &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 28u);  // 13 characters and the terminator
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &bytes), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));

  // Preset to a non-null value to show that a failed open resets the handle to null.
  HKEY none = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &none),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(none, nullptr);
  // Settings are read-only through this interface: asking for write access is refused even for a
  // key that exists.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\KOVO\\Settings", 0, 0x20006 /* KEY_WRITE */, &none),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));

  // Relative opening and the holder of the original.
  HKEY kovo = nullptr;
  // No section is named Software\KOVO; the key exists as the parent of others and can serve as the
  // base for a relative open.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software/KOVO", 0, KEY_READ, &kovo), static_cast<LSTATUS>(ERROR_SUCCESS));
  CRegKey display;
  ASSERT_EQ(display.Open(kovo, u"Display"), static_cast<LSTATUS>(ERROR_SUCCESS));
  char16_t buf[1024];
  // Here the length counts characters, not bytes: 1024 goes in as the capacity, and 14 comes back
  // for the 13 characters of "/tmp/perf.log" and the zero.
  ULONG chars = 1024;
  EXPECT_EQ(display.QueryStringValue(u"JQDPerfLogFile", buf, &chars), static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(buf), u"/tmp/perf.log");
  EXPECT_EQ(chars, 14u);
  DWORD dw = 0;
  // The value exists but is a string, so the error tells of its type and not of a missing name.
  EXPECT_EQ(display.QueryDWORDValue(u"JQDPerfLogFile", dw), ERROR_INVALID_DATA);
  RegCloseKey(kovo);
}

TEST_F(SettingsFile, TestValuesWinAndReloadSeesNewFile) {
  Write(kFile);
  RegistryKey key(HKEY_CURRENT_USER, u"Software\\KOVO\\Settings");
  DWORD v = 0;
  // The file says 1; the test value 0 lies over it and is found although the path is spelled in
  // another case.
  platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, u"SOFTWARE\\kovo\\Settings", u"DisableAutoDeleteFolder", 0);
  EXPECT_TRUE(key.GetDword(u"DisableAutoDeleteFolder", &v));
  EXPECT_EQ(v, 0u);
  // Removing hides the file's value behind a test-time mark and does not touch the file, which is
  // why 0x20 is back after the clear below.
  platform::RemoveRegistryValueForTest(HKEY_CURRENT_USER, u"Software\\KOVO\\Settings", u"Hex");
  EXPECT_FALSE(key.GetDword(u"Hex", &v));
  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, u"Software\\KOVO\\New", u"Name", u"value");
  String s;
  EXPECT_TRUE(RegistryKey(HKEY_CURRENT_USER, u"Software\\KOVO\\New").GetString(u"name", &s));
  EXPECT_EQ(s, u"value");

  platform::ClearRegistryTestValues();
  EXPECT_TRUE(key.GetDword(u"Hex", &v));
  EXPECT_EQ(v, 0x20u);

  // The key object was opened before this rewrite. It must look values up in the current settings
  // and hold no copy of its own.
  Write("[HKCU\\Software\\KOVO\\Settings]\nHex = dword:7\n");
  EXPECT_TRUE(key.GetDword(u"Hex", &v)) << "an open key sees the re-read file";
  EXPECT_EQ(v, 7u);
  fs::remove(path_);
  platform::ReloadSettings();
  EXPECT_FALSE(key.GetDword(u"Hex", &v)) << "no file, no values";
}

// The explicit file wins, then an absolute XDG_CONFIG_HOME, then .config under HOME. A relative
// XDG_CONFIG_HOME is passed over, so "relative" with "/home/u" gives the path under /home/u.
TEST(SettingsLocation, EnvironmentOrder) {
  struct Case {
    const char* file;
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/etc/x.ini", "/xdg", "/home/u", "/etc/x.ini"},
      {nullptr, "/xdg", "/home/u", "/xdg/tessik/settings.ini"},
      {nullptr, "relative", "/home/u", "/home/u/.config/tessik/settings.ini"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/tessik/settings.ini"},
  };
  for (const auto& c : cases) {
    // The three variables are restored at the end of each round, in reverse order of their
    // declaration.
    tessiktest::ScopedEnv file("TESSIK_SETTINGS_FILE", c.file), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    platform::ReloadSettings();
    EXPECT_EQ(Utf16ToUtf8(platform::SettingsFilePath()), c.want);
  }
  // The last round left the settings loaded for its made-up HOME; with the variables restored,
  // this reads the real location again.
  platform::ReloadSettings();
}

TEST(ServerLog, CaptureKeepsEveryField) {
  platform::ScopedLogCapture capture;
  // The message is stored as passed: "%s %1" is not treated as a format. Without a time argument
  // the elapsed field is -1.
  ServerLogger().LogMessage(1, u"CacheUtils::TilesTable::Flush", 25802, u"text %s %1");
  ServerLogger().LogMessage(100, u"src", 10834, u"t", 0.25);
  auto r = capture.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].level, 1);
  EXPECT_EQ(r[0].source, u"CacheUtils::TilesTable::Flush");
  EXPECT_EQ(r[0].code, 25802);
  EXPECT_EQ(r[0].text, u"text %s %1");
  EXPECT_EQ(r[0].elapsed, -1);
  EXPECT_EQ(r[1].elapsed, 0.25);
  {
    platform::ScopedLogCapture inner;
    // Null source and text are accepted, and the null text is recorded as an empty string.
    ServerLogger().LogMessage(2, nullptr, 0, nullptr);
    ASSERT_EQ(inner.Records().size(), 1u);
    EXPECT_TRUE(inner.Records()[0].text.IsEmpty());
  }
  // The outer capture holds its first two records and this one; the message logged inside the
  // inner scope went to the inner capture, so the count is 3 and not 4.
  ServerLogger().LogMessage(2, u"after", 1, u"x");
  EXPECT_EQ(capture.Records().size(), 3u) << "the outer capture is back";
}

TEST_F(SettingsFile, DefaultSinkWritesOneLinePerMessageToTheConfiguredFile) {
  fs::path log = dir_ / "server.log";
  platform::SetRegistryStringForTest(HKEY_CURRENT_USER, u"Software\\KOVO\\Tessik", u"ServerLogFile",
                                     String::FromUtf8(log.string()).c_str());
  // The setting must be in place before this call, because the default sink finds its file through
  // it. The returned sink is kept to be restored at the end.
  auto previous = platform::SetServerLogSink(nullptr);  // the default, from the settings now
  SYSTEMTIME at{};
  at.wYear = 2026;
  at.wMonth = 12;
  at.wDay = 19;
  at.wHour = 13;
  at.wMinute = 20;
  at.wSecond = 5;
  {
    // A fixed clock makes the time stamps in the file predictable.
    platform::ScopedFixedClock clock(at);
    // Tab, line feed, carriage return and other control characters must be escaped. Otherwise the
    // text could start a line of its own or shift the tab-separated fields.
    ServerLogger().LogMessage(2, u"Src\tName", 25800, u"line one\nforged line\r\x01", 1.5);
    ServerLogger().LogMessage(100, u"S", -1, u"%s %d");
  }
  // Replacing the sink closes the file, so both lines are written out before they are read back.
  platform::SetServerLogSink(nullptr);  // closes the file
  platform::SetServerLogSink(previous);
  std::ifstream in(log);
  std::string a, b, c;
  ASSERT_TRUE(std::getline(in, a));
  ASSERT_TRUE(std::getline(in, b));
  // A third line would mean that the line feed in the first message got through unescaped.
  EXPECT_FALSE(std::getline(in, c));
  // The elapsed time 1.5 is written with three decimals as a last field; the second message has no
  // time, and its line ends after the text.
  EXPECT_EQ(a, "2026-12-19 13:20:05.000\t2\tSrc\\tName\t25800\tline one\\nforged line\\r\\x01\t1.500");
  EXPECT_EQ(b, "2026-12-19 13:20:05.000\t100\tS\t-1\t%s %d");
}

// Four threads log 250 messages at once, so a sink that lost records to a race would show fewer
// than 1000.
TEST(ServerLog, ThreadsDoNotLoseMessages) {
  platform::ScopedLogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) ServerLogger().LogMessage(100, u"t", i, u"m");
    });
  // The threads must be joined before the records are counted, or late messages would be missed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(capture.Records().size(), 1000u);
}
}  // namespace
