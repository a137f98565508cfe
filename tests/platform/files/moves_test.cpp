// Moves that never replace, moves that replace, and both forms of copy.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;

namespace {
// Runs once, the moment something is about to be renamed onto `g_arriveAt`: another writer
// making that name in the instant after a replacing move or copy looked and found nothing.
std::string g_arriveAt;
std::function<void()> g_arrive;

void ArriveIfDue(const char* to) {
  if (!g_arrive || g_arriveAt != to) return;
  const std::function<void()> arrive = std::move(g_arrive);
  g_arrive = nullptr;  // the newcomer's own create renames too
  arrive();
}
}  // namespace

// Every rename of this program passes here first.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  ArriveIfDue(to);
  return real(from, to);
}
extern "C" __attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir,
                                                                const char* to, unsigned flags) noexcept {
  static const auto real =
      reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(dlsym(RTLD_NEXT, "renameat2"));
  ArriveIfDue(to);
  return real(fromDir, from, toDir, to, flags);
}

// The mode of the file a copy writes into, seen as its bytes go in.
mode_t g_copyTargetMode = 0;
extern "C" __attribute__((visibility("default"))) ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt,
                                                                         size_t length, unsigned flags) noexcept {
  static const auto real = reinterpret_cast<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>(
      dlsym(RTLD_NEXT, "copy_file_range"));
  struct stat st;
  if (fstat(out, &st) == 0) g_copyTargetMode = st.st_mode & 07777;
  return real(in, inAt, out, outAt, length, flags);
}

TEST(FileMoves, MoveNeverReplacesAndMoveExReplacesOnRequest) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "A");
  WriteText(b, "B");
  EXPECT_FALSE(MoveFileW(W(a).c_str(), W(b).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(b).c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(ReadText(b), "B");

  EXPECT_TRUE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(ReadText(b), "A");

  EXPECT_TRUE(MoveFileW(W(b).c_str(), W(a).c_str()));
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a"});
}

TEST(FileMoves, MoveErrors) {
  TempFolder dir;
  const std::string a = dir / "a";
  EXPECT_FALSE(MoveFileW(W(a).c_str(), W(dir / "b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(W(dir / "none/a").c_str(), W(dir / "b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  WriteText(a, "A");
  EXPECT_FALSE(MoveFileW(W(a).c_str(), W(dir / "none/b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(dir / "b").c_str(), 0x100));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A folder is not replaced, nor replaces.
  ASSERT_TRUE(CreateDirectoryW(W(dir / "sub").c_str(), nullptr));
  EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(dir / "sub").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileW(W(dir / "sub").c_str(), W(a).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Folders move when the target is free.
  EXPECT_TRUE(MoveFileW(W(dir / "sub").c_str(), W(dir / "sub2").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub2"));
}

TEST(FileMoves, ReplacingMoveRefusesAHeldTarget) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "A");
  WriteText(b, "B");
  Holder holder;
  ASSERT_EQ(holder.Send("open " + b + " r r existing"), "ok");
  EXPECT_FALSE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(ReadText(b), "B");
  ASSERT_EQ(holder.Send("close"), "ok");
  ASSERT_EQ(holder.Send("open " + b + " r rwd existing"), "ok");
  EXPECT_TRUE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(b), "A");
}

TEST(FileMoves, ReplacingMoveAndCopyRefuseATargetMadeAndHeldAfterTheyLooked) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    WriteText(a, "A");
    HANDLE held = INVALID_HANDLE_VALUE;
    g_arriveAt = b;
    g_arrive = [&] {
      held = Open(b, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_NEW);
      DWORD n = 0;
      WriteFile(held, "held", 4, &n, nullptr);
    };
    const BOOL done = copy ? CopyFileW(W(a).c_str(), W(b).c_str(), FALSE)
                           : MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD error = GetLastError();
    g_arrive = nullptr;
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "the newcomer came";
    EXPECT_FALSE(done);
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadText(b), "held") << "the held file keeps its name";
    EXPECT_EQ(ReadText(a), "A");
    CloseHandle(held);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(DeleteFileW(W(b).c_str()));
  }
  // Nobody coming: the name is simply taken.
  EXPECT_TRUE(MoveFileExW(W(a).c_str(), W(b).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(b), "A");
}

TEST(FileCopies, FailIfExistsKeepsTheTarget) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "new");
  EXPECT_TRUE(CopyFileW(W(a).c_str(), W(b).c_str(), TRUE));
  EXPECT_EQ(ReadText(b), "new");
  WriteText(a, "newer");
  EXPECT_FALSE(CopyFileW(W(a).c_str(), W(b).c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadText(b), "new");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));
}

TEST(FileCopies, OverwriteReplacesTheWholeFileAtOnce) {
  TempFolder dir, other;
  const std::string a = dir / "a", b = dir / "b";
  const std::string big(3 << 20, 'n');
  WriteText(a, big);
  WriteText(b, "old contents");
  // A second name of the old target shows whether the copy was written into it (a reader
  // could then have seen half of it) or put beside it and renamed over it.
  std::filesystem::create_hard_link(b, other / "old");
  EXPECT_TRUE(CopyFileW(W(a).c_str(), W(b).c_str(), FALSE));
  EXPECT_EQ(ReadText(other / "old"), "old contents");
  EXPECT_TRUE(ReadText(b) == big);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));
}

// Until the copy is whole, nobody but the owner may read it: a copy of an owner-only file must not
// be open to others while its bytes go in. The copy ends with the source's mode.
TEST(FileCopies, TheCopyIsTheOwnersAloneUntilItTakesTheSourcesMode) {
  const mode_t old = umask(022);
  for (mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0400}}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    TempFolder dir;
    const std::string a = dir / "a", b = dir / "b";
    WriteText(a, std::string(1 << 16, 's'));
    ASSERT_EQ(chmod(a.c_str(), mode), 0);
    g_copyTargetMode = 07777;
    ASSERT_TRUE(CopyFileW(W(a).c_str(), W(b).c_str(), FALSE));
    EXPECT_NE(g_copyTargetMode, mode_t{07777});
    EXPECT_EQ(g_copyTargetMode & 077, 0u);
    struct stat st;
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  umask(old);
}

TEST(FileCopies, HeldEndsAndErrors) {
  TempFolder dir;
  const std::string a = dir / "a", b = dir / "b";
  WriteText(a, "A");
  WriteText(b, "B");
  Holder holder;
  // A target held by anyone stays as it is.
  ASSERT_EQ(holder.Send("open " + b + " r rw existing"), "ok");
  EXPECT_FALSE(CopyFileW(W(a).c_str(), W(b).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadText(b), "B");
  ASSERT_EQ(holder.Send("close"), "ok");
  // A source being written without letting writers in is not read half-way.
  ASSERT_EQ(holder.Send("open " + a + " w r existing"), "ok");
  EXPECT_FALSE(CopyFileW(W(a).c_str(), W(dir / "c").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(Exists(dir / "c"));
  ASSERT_EQ(holder.Send("close"), "ok");

  EXPECT_FALSE(CopyFileW(W(dir / "none").c_str(), W(b).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(W(a).c_str(), W(dir / "none/b").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(W(a).c_str(), W(a).c_str(), FALSE));
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));
}

TEST(FileMoves, AcrossFileSystemsOnlyWhenCopyingIsAllowed) {
  TempFolder dir;
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || stat(dir.Utf8().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string from = "/dev/shm/tessik-move-" + std::to_string(getpid());
  const std::string to = dir / "moved";
  WriteText(from, "A");
  EXPECT_FALSE(MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_FALSE(MoveFileW(W(from).c_str(), W(to).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(Exists(from));
  EXPECT_TRUE(MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(ReadText(to), "A");
}
