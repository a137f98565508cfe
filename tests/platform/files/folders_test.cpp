// Folders, attributes, existence, temporary names, handles and the error numbers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;

// Checks the Windows-style file calls on a POSIX system: what each does to the disk, what it
// returns and which last error it leaves. The tests go from folders, attributes and temporary
// names to open handles, and end with the table that turns errno into Windows numbers.
// GetLastError is read right after the failing call, because a later call may overwrite it.
// Several tests use a handle with limited sharing to make another open or a deletion fail.
TEST(FileFolders, CreateAndRemoveOneLevel) {
  TempFolder dir;
  const std::string sub = dir / "sub";
  EXPECT_TRUE(CreateDirectoryW(W(sub).c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(W(sub).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // One level is made at a time: with "x" missing, "x/y" fails for its path, not for its name.
  EXPECT_FALSE(CreateDirectoryW(W(dir / "x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  WriteText(sub + "/f", "x");
  EXPECT_FALSE(RemoveDirectoryW(W(sub).c_str()));
  // The calls refuse in turn a folder with content, a file given as a folder and a folder given as
  // a file, each with its own number; emptying the folder first is what lets it go.
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(W(sub + "/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileW(W(sub).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(W(sub + "/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_FALSE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(W(sub).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileFolders, DeleteReportsTheBytesThatWent) {
  TempFolder dir;
  WriteText(dir / "f", std::string(1234, 'x'));
  WriteText(dir / "target", "xy");
  ASSERT_EQ(0, symlink((dir / "target").c_str(), (dir / "link").c_str()));
  WriteText(dir / "held", "xyz");

  ULONGLONG size = 7;
  EXPECT_TRUE(platform::DeleteFileSized(W(dir / "f").c_str(), &size));
  EXPECT_EQ(1234u, size);
  EXPECT_TRUE(platform::DeleteFileSized(W(dir / "link").c_str(), &size));
  // The 1234 from the call before is overwritten: removing a link frees none of the target's
  // bytes.
  EXPECT_EQ(0u, size);  // the link went, not what it names
  EXPECT_TRUE(std::filesystem::exists(dir / "target"));

  HANDLE h = CreateFileW(W(dir / "held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Reset so that the check below can tell an untouched size from a written one.
  size = 7;
  EXPECT_FALSE(platform::DeleteFileSized(W(dir / "held").c_str(), &size));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(7u, size);
  CloseHandle(h);
  EXPECT_TRUE(platform::DeleteFileSized(W(dir / "held").c_str(), nullptr));
}

TEST(FileFolders, AttributesAndExistence) {
  TempFolder dir;
  WriteText(dir / "plain", "x");
  WriteText(dir / ".hidden", "x");
  WriteText(dir / "ro", "x");
  // Mode 0444 has no write bit for anyone, which is reported as read-only.
  chmod((dir / "ro").c_str(), 0444);
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  std::filesystem::create_symlink(dir / "none", dir / "dangling");

  struct Case {
    const char* name;
    DWORD attributes;
    BOOL exists;
  };
  // Attributes describe the link itself, existence follows it: "dangling" has attributes yet does
  // not exist. FILE_ATTRIBUTE_NORMAL stands alone, for a file with no other attribute.
  const Case cases[] = {
      {"plain", FILE_ATTRIBUTE_NORMAL, TRUE},
      {".hidden", FILE_ATTRIBUTE_HIDDEN, TRUE},
      {"ro", FILE_ATTRIBUTE_READONLY, TRUE},
      {"sub", FILE_ATTRIBUTE_DIRECTORY, TRUE},
      {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TRUE},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileAttributesW(W(dir / c.name).c_str()), c.attributes);
    EXPECT_EQ(PathFileExistsW(W(dir / c.name).c_str()), c.exists);
  }
  EXPECT_EQ(GetFileAttributesW(W(dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(W(dir / "none/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileFolders, TempNamesAreUniqueAndMade) {
  TempFolder dir;
  std::set<std::u16string> seen;
  for (int i = 0; i < 50; ++i) {
    WCHAR name[MAX_PATH];
    // With the number 0 the call picks a free name and creates the file, which reserves it; that
    // is why the next round cannot get the same name.
    const UINT n = GetTempFileNameW(W(dir.Utf8()).c_str(), u"Level", 0, name);
    ASSERT_NE(n, 0u);
    const std::u16string s(name);
    EXPECT_TRUE(seen.insert(s).second);
    // The prefix is cut to three characters, "Level" to "Lev"; the 4 counts these and the slash.
    EXPECT_EQ(s.substr(0, dir.Utf8().size() + 4), W(dir.Utf8() + "/Lev"));
    EXPECT_EQ(s.substr(s.size() - 4), u".tmp");
    EXPECT_TRUE(PathFileExistsW(name));
  }
  WCHAR name[MAX_PATH];
  // A number other than 0 is used as given, in upper-case hex, so 0x1f becomes "1F". No file is
  // made, and uniqueness is left to the caller.
  EXPECT_EQ(GetTempFileNameW(W(dir.Utf8()).c_str(), u"L", 0x1f, name), 0x1fu);  // name only
  EXPECT_EQ(std::u16string(name), W(dir.Utf8() + "/L1F.tmp"));
  EXPECT_FALSE(PathFileExistsW(name));
  EXPECT_EQ(GetTempFileNameW(W(dir / "none").c_str(), u"L", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  WCHAR small[2];
  // A buffer that is too small yields the size needed with the terminator, a large enough one the
  // length without it. For "/tmp/" that is 6, then 5, and the last slash is at index 4, needed -
  // 2.
  const DWORD needed = GetTempPathW(2, small);
  ASSERT_GT(needed, 2u);
  std::u16string temp(needed, u'\0');
  EXPECT_EQ(GetTempPathW(needed, temp.data()), needed - 1);
  EXPECT_EQ(temp[needed - 2], u'/');
}

TEST(FileHandles, CloseTwiceIsHarmlessAndNeverClosesAnotherFile) {
  TempFolder dir;
  HANDLE first = Open(dir / "a", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(first));
  // The slot is free again; the next file may get it, but not the old handle's identity.
  HANDLE second = Open(dir / "b", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // Handle values must differ even if the slot is reused; otherwise the stale close and write
  // below would hit "b".
  EXPECT_NE(second, first);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(second, "ok", 2, &n, nullptr));
  EXPECT_FALSE(WriteFile(first, "no", 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // "b" is still held: the stray close did not release it.
  EXPECT_FALSE(DeleteFileW(W(dir / "b").c_str()));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileHandles, ReadWriteSeekAndAccess) {
  TempFolder dir;
  const std::string path = dir / "f";
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  // Two bytes go to offset 4, making "0123AB6789", while the file pointer stays at 10.
  ASSERT_TRUE(WriteFileAt(h, "AB", 2, 4, &n));
  OVERLAPPED at;
  // Eight bytes are asked for at offset 8 of 10, so two arrive and the call still succeeds.
  at.Offset = 8;
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, &at));  // stops at the end
  EXPECT_EQ(std::string(buf, n), "89");
  // Positioned calls leave the file pointer where it was (at the end).
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  LARGE_INTEGER to{}, pos{};
  to.QuadPart = 6;
  ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
  EXPECT_EQ(pos.QuadPart, 6);
  // The file is cut at the current pointer, hence the seek to 6 first: "0123AB6789" becomes
  // "0123AB".
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 6);
  to.QuadPart = -1;
  // A target before the start of the file is refused.
  EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(ReadText(path), "0123AB");

  h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // Access is fixed when the handle is opened, whatever the file's own mode allows; the final
  // ReadText confirms that the refused write and truncation changed nothing.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);
  h = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_EQ(ReadText(path), "0123AB");
}

TEST(FileHandles, AppendDataWritesLandAtTheEndWhoeverAppends) {
  TempFolder dir;
  const std::string path = dir / "server.log";
  WriteText(path, "kept\n");
  // Both handles have to share writing, or the second open would be refused because of the first.
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE a = Open(path, FILE_APPEND_DATA, all, OPEN_ALWAYS);
  HANDLE b = Open(path, FILE_APPEND_DATA, all, OPEN_ALWAYS);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Two writers with their own file pointers: neither overwrites the other's lines.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WriteFile(a, "a\n", 2, &n, nullptr));
    ASSERT_TRUE(WriteFile(b, "bb\n", 3, &n, nullptr));
  }
  char c;
  EXPECT_FALSE(ReadFile(a, &c, 1, &n, nullptr)) << "append access is write access only";
  // It is write access for sharing too: a reader that shares no write is refused.
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  CloseHandle(b);
  // The lines alternate in the order of the calls, after the text that was there before. Had each
  // writer used its own pointer, "a" and "bb" would have overwritten each other.
  EXPECT_EQ(ReadText(path), "kept\na\nbb\na\nbb\na\nbb\n");
  HANDLE made = Open(dir / "new.log", FILE_APPEND_DATA, all, OPEN_ALWAYS);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << "made when missing";
  ASSERT_TRUE(WriteFile(made, "x", 1, &n, nullptr));
  CloseHandle(made);
  EXPECT_EQ(ReadText(dir / "new.log"), "x");
}

TEST(FileHandles, AReaderOfANamedPipeSeesItsEndOnceTheWriterCloses) {
  TempFolder dir;
  const std::string path = dir / "feed";
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  // A plain blocking open of a pipe for reading waits for a writer. None exists yet and this same
  // thread opens it next, so the call has to return without one.
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The reader must be open already: a non-blocking open for writing fails on a pipe that has no
  // reader.
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(3, write(writer, "abc", 3));
  // A pipe reports its end when no write end is open any more, so the reading handle must not hold
  // one itself.
  close(writer);

  char buf[8] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abc");
  // A read that never saw the end would wait for good; past a generous limit one more byte
  // is written so that it returns, and the test fails instead of hanging.
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  // The predicate is checked before waiting too, so a read that returns before this thread starts
  // is not missed. The late open is non-blocking, so the rescue cannot hang in its turn.
  std::thread rescue([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) return;
    const int late = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (late >= 0) {
      (void)!write(late, "X", 1);
      close(late);
    }
  });
  const BOOL ok = ReadFile(h, buf, 1, &n, nullptr);
  {
    // The flag is set under the mutex, so the change cannot slip in between the rescue's check and
    // its wait and lose the wake-up.
    std::lock_guard<std::mutex> lock(m);
    returned = true;
  }
  cv.notify_all();
  // Joined before the checks and the close, as the thread uses locals of this test by reference.
  rescue.join();
  EXPECT_TRUE(ok);
  // TRUE with 0 bytes is how the end shows; had the rescue stepped in, n would be 1.
  EXPECT_EQ(n, 0u) << "the end of the pipe, not a byte written after it";
  CloseHandle(h);
}

TEST(FileErrors, ErrnoMapsToTheWindowsNumbers) {
  // POSIX gives ENOENT for a missing file and a missing folder alike, so the ERROR_PATH_NOT_FOUND
  // expected for "none/x" above cannot come from this table alone. EACCES and EPERM share one
  // Windows number, so the mapping cannot be reversed.
  const std::pair<int, DWORD> cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},   {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},     {EWOULDBLOCK, ERROR_SHARING_VIOLATION}, {ENOSPC, ERROR_HANDLE_DISK_FULL},
      {EEXIST, ERROR_ALREADY_EXISTS},   {EILSEQ, ERROR_INVALID_NAME},      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
  };
  for (const auto& [err, win] : cases) EXPECT_EQ(Win32ErrorFromErrno(err), win) << err;
}
