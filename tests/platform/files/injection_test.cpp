// The failure hook: a chosen operation on a chosen path fails N times with a chosen error.
#include <gtest/gtest.h>

#include <functional>

#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;
using platform::FileOp;

// Two failures are armed for moves of a, so the pending count falls 2, 1, 0 and the third move
// reaches the file system.
TEST(FileInjection, FailsTheChosenCallsThenLetsThemThrough) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "A");
  platform::ScopedFileFailure fail(FileOp::Move, W(a).c_str(), 2, ERROR_SHARING_VIOLATION);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(MoveFileW(W(a).c_str(), W(b).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadText(a), "A");  // nothing was done
  }
  EXPECT_EQ(fail.Pending(), 0);
  EXPECT_TRUE(MoveFileW(W(a).c_str(), W(b).c_str()));
  // The target name matches a move too.
  platform::InjectFileFailure(FileOp::Move, W(dir / "c").c_str(), 1, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileW(W(b).c_str(), W(dir / "c").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The failure above was armed without a scope, so nothing clears it when the test ends. The call
  // before this one uses up its count of 1, which lets this move pass.
  EXPECT_TRUE(MoveFileW(W(b).c_str(), W(dir / "c").c_str()));
}

// Each case makes one call on a with a failure armed for that operation. The failure comes before
// any work is done, so a still holds its text at the end although one case deletes it.
TEST(FileInjection, EachOperationAndPathIsSeparate) {
  TempFolder dir;
  const std::string a = dir / "a", other = dir / "other";
  WriteText(a, "A");
  WriteText(other, "O");
  struct Case {
    FileOp op;
    std::function<BOOL()> call;
  };
  const Case cases[] = {
      {FileOp::Create, [&] {
         HANDLE h = Open(a, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
         // CloseHandle is reached only after a successful open, so a failed one leaves its error
         // for the check below.
         return h == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(h);
       }},
      {FileOp::Delete, [&] { return DeleteFileW(W(a).c_str()); }},
      {FileOp::Copy, [&] { return CopyFileW(W(a).c_str(), W(dir / "copy").c_str(), FALSE); }},
      {FileOp::CreateDirectory, [&] { return CreateDirectoryW(W(a).c_str(), nullptr); }},
      {FileOp::RemoveDirectory, [&] { return RemoveDirectoryW(W(a).c_str()); }},
      {FileOp::GetAttributes, [&] { return PathFileExistsW(W(a).c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // Three armed and one call made leave 2 pending.
    platform::ScopedFileFailure fail(c.op, W(a).c_str(), 3, 1234);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(fail.Pending(), 2);
    // Another path and another operation are untouched.
    EXPECT_TRUE(PathFileExistsW(W(other).c_str()) || c.op == FileOp::GetAttributes);
    HANDLE h = Open(other, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  EXPECT_EQ(platform::PendingFileFailures(FileOp::Delete, W(a).c_str()), 0);  // the scopes cleared them
  EXPECT_EQ(ReadText(a), "A");
}

// A copy is published by a rename, so it is only in place once its folder is synced: a sync
// that fails is the copy's failure, with the copy already there.
TEST(FileInjection, CopyFailsWhenItsFolderCannotBeSynced) {
  for (const BOOL failIfExists : {TRUE, FALSE}) {
    SCOPED_TRACE(failIfExists);
    TempFolder dir;
    const std::string a = dir / "a", copy = dir / "copy";
    WriteText(a, "A");
    {
      // The failure is keyed on the folder, not on the copy; a pending count of 0 shows that the
      // folder's sync was tried.
      platform::ScopedFileFailure fail(FileOp::Flush, dir.Path().c_str(), 1, ERROR_IO_DEVICE);
      EXPECT_FALSE(CopyFileW(W(a).c_str(), W(copy).c_str(), failIfExists));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
      EXPECT_EQ(fail.Pending(), 0);
    }
    EXPECT_EQ(ReadText(copy), "A");
    // This needs a new name: copy now exists, and the round with TRUE would be refused for that
    // alone.
    EXPECT_TRUE(CopyFileW(W(a).c_str(), W(dir / "again").c_str(), failIfExists));
  }
}

TEST(FileInjection, AnyPathAndHandleOperations) {
  TempFolder dir;
  const std::string a = dir / "a";
  HANDLE h = Open(a, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  {
    // A null path matches a write to any file.
    platform::ScopedFileFailure fail(FileOp::Write, nullptr, 1, ERROR_HANDLE_DISK_FULL);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_DISK_FULL);
    EXPECT_EQ(n, 0u);
    // The failed write did not move the file position, so this x lands at offset 0, where the
    // reads below look for it.
    EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  }
  // Five armed and one used leave four, so the second read passes only because ClearFileFailures
  // drops the rest.
  platform::InjectFileFailure(FileOp::Read, W(a).c_str(), 5, ERROR_ACCESS_DENIED);
  char c;
  EXPECT_FALSE(ReadFileAt(h, &c, 1, 0, &n));
  platform::ClearFileFailures();
  EXPECT_TRUE(ReadFileAt(h, &c, 1, 0, &n));
  EXPECT_EQ(c, 'x');
  CloseHandle(h);
}
