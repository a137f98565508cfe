// Whole files: written beside the target and moved over it, and read at once.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/basekit/File.h"
#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;
using platform::FileOp;

// Exercises the replacement of whole files, by File::WriteWhole in one call and by FileReplacement
// in separate write and commit steps, and File::ReadWhole for the way back. The tests that touch
// the disk work in a TempFolder of their own and check both the HRESULT and what is left there:
// the text through ReadText and the listing through dir.Names(), so a stray temporary file fails a
// test as surely as wrong content. ScopedFileFailure makes one chosen file operation fail.
// TempPathBeside is also tested alone, as plain text.
TEST(WholeFile, WritesAndReplacesLeavingNothingBeside) {
  TempFolder dir;
  const std::string path = dir / "conf.xml";
  ASSERT_EQ(File::WriteWhole(W(path).c_str(), "first version", 13), S_OK);
  EXPECT_EQ(ReadText(path), "first version");
  ASSERT_EQ(File::WriteWhole(W(path).c_str(), "second", 6), S_OK);
  EXPECT_EQ(ReadText(path), "second");
  ASSERT_EQ(File::WriteWhole(W(path).c_str(), nullptr, 0), S_OK) << "an empty content still makes the file";
  EXPECT_EQ(ReadText(path), "");
  // Three writes have gone through by now, and a temporary file left by any of them would be a
  // second entry.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"conf.xml"});
  EXPECT_EQ(File::WriteWhole(u"", "x", 1), E_INVALIDARG);
}

TEST(WholeFile, AFailedStepLeavesTheOldFileWholeAndNoTemporary) {
  TempFolder dir;
  const std::string path = dir / "root.json";
  struct Case {
    FileOp op;
    bool onTarget;  // else on any path
    DWORD error;
  };
  const Case cases[] = {
      {FileOp::Create, false, ERROR_ACCESS_DENIED},
      {FileOp::Write, false, ERROR_HANDLE_DISK_FULL},
      {FileOp::Move, true, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    WriteText(path, "old and whole");
    // Create and Write are armed for any path, because they happen on the temporary file, whose
    // random name the test cannot know; the move is matched by its target.
    platform::ScopedFileFailure fail(c.op, c.onTarget ? W(path).c_str() : nullptr, 1, c.error);
    EXPECT_EQ(File::WriteWhole(W(path).c_str(), "new", 3), HRESULT_FROM_WIN32(c.error));
    // Nothing pending means the armed failure was used up, so the error above came from the
    // intended step.
    EXPECT_EQ(fail.Pending(), 0);
    EXPECT_EQ(ReadText(path), "old and whole");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"root.json"});
  }
}

TEST(WholeFile, LongNamesKeepShortTemporaryNames) {
  TempFolder dir;
  // The longest name the file system takes; a temporary name built from all of it would not fit.
  const std::string longest = std::string(250, 'n') + ".json";
  ASSERT_EQ(longest.size(), 255u);
  ASSERT_EQ(File::WriteWhole(W(dir / longest).c_str(), "{}", 2), S_OK);
  EXPECT_EQ(ReadText(dir / longest), "{}");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{longest});
}

TEST(WholeFile, TemporaryNamesAreHiddenPrefixedAndRandom) {
  const std::u16string emoji = u"\U0001F600";  // a surrogate pair
  struct Case {
    std::u16string target;
    std::u16string begins;  // the temporary path up to its random part
  };
  // At most 16 UTF-16 units of the target's name are copied: 300 letters come out as 16, and 14
  // letters plus a pair just fit.
  const Case cases[] = {
      {u"/c/conf.xml", u"/c/.conf.xml~"},
      {u"conf.xml", u".conf.xml~"},
      {u"/c/" + std::u16string(300, u'n'), u"/c/." + std::u16string(16, u'n') + u"~"},
      // The pair at characters 16 and 17 is left out whole, never cut in half.
      {u"/c/" + std::u16string(15, u'x') + emoji + u"yy", u"/c/." + std::u16string(15, u'x') + u"~"},
      {u"/c/" + std::u16string(14, u'x') + emoji + u"yy", u"/c/." + std::u16string(14, u'x') + emoji + u"~"},
  };
  for (const Case& c : cases) {
    const std::u16string t = platform::TempPathBeside(c.target);
    SCOPED_TRACE(Utf16ToUtf8(t));
    // Sixteen random digits and ".tmp" follow the prefix, so "/c/conf.xml" gives 13 + 16 + 4 = 33.
    // Asserted, since the substr calls below rely on the length.
    ASSERT_EQ(t.size(), c.begins.size() + 16 + 4);
    EXPECT_EQ(t.substr(0, c.begins.size()), c.begins);
    EXPECT_EQ(t.substr(t.size() - 4), u".tmp");
    for (char16_t h : t.substr(c.begins.size(), 16)) EXPECT_TRUE(std::isxdigit(h)) << static_cast<int>(h);
  }
  std::set<std::u16string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(platform::TempPathBeside(u"/c/conf.xml"));
  // The set drops duplicates, so a full thousand means no name came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(WholeFile, APathWithAnUnpairedSurrogateIsRefusedWithItsError) {
  TempFolder dir;
  // Inside the part the temporary name copies, and beyond it.
  for (const std::u16string& name : {std::u16string(u"bad\xD800.json"), std::u16string(20, u'x') + u"\xDC00.json"}) {
    // The path is joined in UTF-16, because an unpaired surrogate has no valid UTF-8 form that W()
    // could start from.
    EXPECT_EQ(File::WriteWhole((W(dir.Utf8()) + u"/" + name).c_str(), "x", 1), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_TRUE(dir.Names().empty());
  }
}

TEST(WholeFile, ReplacementCommitsWhatAnotherHandleWrote) {
  TempFolder dir;
  const std::string path = dir / "conf.cdi";
  WriteText(path, "old");
  {
    FileReplacement r(W(path).c_str());
    EXPECT_EQ(r.Target(), String(W(path)));
    // The file at the temporary path need not come from FileReplacement::Write; the commit takes
    // what stands there.
    HANDLE h = CreateFileW(r.TempPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "written elsewhere", 17, &written, nullptr));
    // Closed before the commit: the handle shares only reading, and by the Win32 sharing rules a
    // move needs delete sharing.
    CloseHandle(h);
    EXPECT_EQ(ReadText(path), "old") << "the target is untouched until the commit";
    ASSERT_EQ(r.Commit(), S_OK);
    EXPECT_EQ(r.Commit(), E_UNEXPECTED);
  }
  EXPECT_EQ(ReadText(path), "written elsewhere");
  {
    FileReplacement dropped(W(path).c_str());
    // Written but not committed, so leaving the block must drop the temporary file.
    ASSERT_EQ(dropped.Write("never seen", 10), S_OK);
  }
  EXPECT_EQ(ReadText(path), "written elsewhere");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"conf.cdi"});
  // Nothing was written at the temporary name: the commit says so and leaves the target.
  FileReplacement empty(W(path).c_str());
  EXPECT_EQ(empty.Commit(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ReadText(path), "written elsewhere");
}

TEST(WholeFile, ReadsWithinALimitAndKeepsTheBytesOnFailure) {
  TempFolder dir;
  const std::string path = dir / "tile.png";
  WriteText(path, "0123456789");
  // A marker text, so that a failed read which cleared or partly filled the string would show.
  std::string bytes = "kept";
  // Ten bytes against a limit of nine; a limit of exactly ten passes further down.
  EXPECT_EQ(File::ReadWhole(W(path).c_str(), &bytes, 9), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(File::ReadWhole(W(dir / "none").c_str(), &bytes), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(File::ReadWhole(W(dir / "none/x").c_str(), &bytes), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(File::ReadWhole(W(dir.Utf8()).c_str(), &bytes), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "a folder";
  EXPECT_EQ(bytes, "kept");
  {
    // The injected end of file does not reach the caller under its own code but as a read fault.
    platform::ScopedFileFailure fail(FileOp::Read, W(path).c_str(), 1, ERROR_HANDLE_EOF);
    EXPECT_EQ(File::ReadWhole(W(path).c_str(), &bytes), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
  }
  EXPECT_EQ(bytes, "kept");
  // A writer sharing read does not stop a reader; a holder that shares nothing does.
  HANDLE writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_EQ(File::ReadWhole(W(path).c_str(), &bytes, 10), S_OK);
  EXPECT_EQ(bytes, "0123456789");
  CloseHandle(writer);
  HANDLE holder = Open(path, GENERIC_READ, FILE_SHARE_NONE, OPEN_EXISTING);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(File::ReadWhole(W(path).c_str(), &bytes), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
}
