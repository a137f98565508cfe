// Open against open, delete and move against open: in this process and against a second one.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;

namespace {

// Letters become access bits: "rw" gives both, and "-" matches neither letter and gives 0. The
// tests send the same strings to the helper process, so one table can describe opens on both
// sides.
DWORD AccessOf(const std::string& s) {
  return (s.find('r') != std::string::npos ? GENERIC_READ : 0) | (s.find('w') != std::string::npos ? GENERIC_WRITE : 0);
}
// Works as AccessOf does, with d for delete sharing. "-" gives 0, which shares nothing.
DWORD ShareOf(const std::string& s) {
  return (s.find('r') != std::string::npos ? FILE_SHARE_READ : 0) |
         (s.find('w') != std::string::npos ? FILE_SHARE_WRITE : 0) |
         (s.find('d') != std::string::npos ? FILE_SHARE_DELETE : 0);
}

// One pair of opens, spelled in the letters of AccessOf and ShareOf. The second open succeeds when
// the access of each side is covered by the share of the other.
struct OpenCase {
  const char* firstAccess;
  const char* firstShare;
  const char* secondAccess;
  const char* secondShare;
  DWORD expected;  // 0: the second open succeeds
};

// Both directions count. In "w/r then r/w" the first shares the reading the second wants, and the
// second shares the writing the first has, so it succeeds. In "rw/rw then r/r" the first would let
// the reader in, but the reader does not share writing, so it fails.
const OpenCase kOpenCases[] = {
    {"r", "r", "r", "r", 0},
    {"r", "r", "w", "rw", ERROR_SHARING_VIOLATION},   // the first lets no writer in
    {"r", "rw", "w", "rw", 0},
    {"rw", "-", "r", "rwd", ERROR_SHARING_VIOLATION},  // no sharing at all
    {"w", "r", "r", "r", ERROR_SHARING_VIOLATION},    // the second refuses the first's writing
    {"w", "r", "r", "w", 0},
    {"r", "w", "r", "rw", ERROR_SHARING_VIOLATION},   // the first refuses readers
    {"-", "-", "rw", "-", 0},                         // a handle without access denies nothing
    {"rw", "rwd", "rw", "rwd", 0},
    {"r", "rd", "r", "r", 0},                         // nobody holds delete access
    {"rw", "rw", "r", "r", ERROR_SHARING_VIOLATION},
};

// Gives a trace such as "r/r then w/rw", which names the failing row.
std::string Describe(const OpenCase& c) {
  return std::string(c.firstAccess) + "/" + c.firstShare + " then " + c.secondAccess + "/" + c.secondShare;
}

}  // namespace

// Both handles belong to this process, so the conflict has to be found between two opens of the
// same program.
TEST(FileSharing, OpenAgainstOpenInOneProcess) {
  TempFolder dir;
  const std::string path = dir / "f";
  WriteText(path, "x");
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(Describe(c));
    HANDLE first = Open(path, AccessOf(c.firstAccess), ShareOf(c.firstShare), OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(path, AccessOf(c.secondAccess), ShareOf(c.secondShare), OPEN_EXISTING);
    if (c.expected == 0) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
      CloseHandle(second);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      // The error is read before CloseHandle below gets a chance to change it.
      EXPECT_EQ(GetLastError(), c.expected);
    }
    CloseHandle(first);
    // Closing the first frees the file for any open.
    HANDLE again = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    // This open asks for everything and shares nothing, so it would fail if either earlier handle
    // still counted as open.
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
}

// Runs the same table with the first open in the helper, so records kept inside one process are
// not enough to pass.
TEST(FileSharing, OpenAgainstOpenOfAnotherProcess) {
  TempFolder dir;
  const std::string path = dir / "f";
  WriteText(path, "x");
  Holder holder;
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(Describe(c));
    // Send waits for the answer, so the helper's open is complete before ours is tried.
    ASSERT_EQ(holder.Send("open " + path + " " + c.firstAccess + " " + c.firstShare + " existing"), "ok");
    HANDLE second = Open(path, AccessOf(c.secondAccess), ShareOf(c.secondShare), OPEN_EXISTING);
    if (c.expected == 0) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.expected);
    }
    // And the other way round: the helper's open meets ours.
    if (second != INVALID_HANDLE_VALUE) {
      // Our handle stays open while the helper closes and opens again with the same rights. The
      // sharing rule is symmetric, so a pair that worked in one order must work in the other.
      ASSERT_EQ(holder.Send("close"), "ok");
      ASSERT_EQ(holder.Send("open " + path + " " + c.firstAccess + " " + c.firstShare + " existing"), "ok");
      CloseHandle(second);
    }
    ASSERT_EQ(holder.Send("close"), "ok");
  }
}

// Takes one path through its states in order: missing, made with "hello", emptied, refilled, held.
// Later checks rely on what earlier steps left in the file, so the steps cannot be reordered
// freely.
TEST(FileSharing, DispositionsAndTheirErrors) {
  TempFolder dir;
  const std::string path = dir / "f";
  const DWORD rw = GENERIC_READ | GENERIC_WRITE;

  HANDLE h = Open(path, rw, 0, OPEN_EXISTING);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // OPEN_ALWAYS makes a missing file but not a missing folder, hence the path error and not the
  // file error.
  h = Open(dir / "no/f", rw, 0, OPEN_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  h = Open(path, rw, 0, TRUNCATE_EXISTING);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The file is still missing here, yet the answer is the parameter error: truncating without
  // write access is refused before the file is looked for.
  h = Open(path, GENERIC_READ, 0, TRUNCATE_EXISTING);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  h = Open(path, rw, 0, OPEN_ALWAYS);  // made
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful OPEN_ALWAYS also sets the last error: success when it made the file,
  // ERROR_ALREADY_EXISTS when it found one. Callers can tell the two apart by it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
  CloseHandle(h);

  h = Open(path, rw, 0, CREATE_NEW);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadText(path), "hello");
  // Neither the made file nor the refused one left a temporary name behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Utf8()), std::filesystem::directory_iterator()), 1);

  h = Open(path, rw, 0, OPEN_ALWAYS);  // opened, kept, and says it was there
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(ReadText(path), "hello");

  h = Open(path, rw, 0, CREATE_ALWAYS);  // emptied
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(ReadText(path), "");

  WriteText(path, "again");
  h = Open(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(ReadText(path), "");

  // A truncating open that meets a holder changes nothing.
  WriteText(path, "kept");
  HANDLE holder = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The holder shares reading alone and this open wants to write. The conflict has to be found
  // before the file is emptied, or "kept" would be lost to a call that failed.
  EXPECT_EQ(Open(path, rw, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(holder);
  EXPECT_EQ(ReadText(path), "kept");

  // A link to nothing is not a file to open, nor a free name to make one under.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(Open(dir / "dangling", rw, 0, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  // Had OPEN_ALWAYS or CREATE_ALWAYS followed the link, the file it points to would now exist.
  EXPECT_FALSE(Exists(dir / "nowhere"));

  EXPECT_EQ(Open(dir.Utf8(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // 0xD800 is the first half of a surrogate pair with no second half, so the name is not valid
  // UTF-16. The final 0 ends the string.
  const char16_t lone[] = {u'/', u't', u'm', u'p', u'/', 0xD800, 0};
  EXPECT_EQ(CreateFileW(lone, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// What a holder shares, and whether others may then move and delete the file under it.
struct HeldCase {
  const char* share;
  bool deletable;
};
const HeldCase kHeldCases[] = {{"-", false}, {"rw", false}, {"d", true}, {"rwd", true}};

// Tries each share with the holder here and in the helper, eight rounds in all. The rounds reuse
// the same two names, so each must end with neither of them left.
TEST(FileSharing, DeleteAndMoveWhileHeldHereOrElsewhere) {
  TempFolder dir;
  Holder holder;
  for (const HeldCase& c : kHeldCases) {
    for (bool elsewhere : {false, true}) {
      SCOPED_TRACE(std::string("share ") + c.share + (elsewhere ? " in the helper" : " here"));
      const std::string path = dir / "held";
      const std::string moved = dir / "moved";
      WriteText(path, "x");
      HANDLE h = INVALID_HANDLE_VALUE;
      if (elsewhere) {
        ASSERT_EQ(holder.Send("open " + path + " rw " + c.share + " existing"), "ok");
      } else {
        h = Open(path, GENERIC_READ | GENERIC_WRITE, ShareOf(c.share), OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
      }
      if (c.deletable) {
        EXPECT_TRUE(MoveFileW(W(path).c_str(), W(moved).c_str()));
        // The holder still has the file open, so its delete sharing must hold good under the new
        // name too, and the name must go at once, not at the last close.
        EXPECT_TRUE(DeleteFileW(W(moved).c_str()));
        EXPECT_FALSE(Exists(moved));
      } else {
        EXPECT_FALSE(MoveFileW(W(path).c_str(), W(moved).c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(DeleteFileW(W(path).c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(Exists(path));
        EXPECT_FALSE(Exists(moved));
      }
      if (elsewhere) {
        ASSERT_EQ(holder.Send("close"), "ok");
      } else {
        CloseHandle(h);
      }
      // Closed: gone at the first attempt.
      if (!c.deletable) {
        EXPECT_TRUE(DeleteFileW(W(path).c_str()));
      }
      EXPECT_FALSE(Exists(path));
    }
  }
}

// The killed helper never closes its handle, so the hold has to end with the process itself.
// Otherwise a crash would leave a lock that nobody could remove.
TEST(FileSharing, AKilledHolderLeavesADeletableFile) {
  TempFolder dir;
  const std::string path = dir / "R0000C0000.bundle.lock";
  Holder holder;
  ASSERT_EQ(holder.Send("open " + path + " rw - new"), "ok");
  EXPECT_FALSE(DeleteFileW(W(path).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Kill returns after the process has been reaped, so the delete below cannot run while the
  // helper is still alive.
  holder.Kill();
  EXPECT_TRUE(DeleteFileW(W(path).c_str())) << GetLastError();
  // And the name is free for a new holder.
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(FileSharing, SharedUpdateLockIsDeletedOnlyByTheLastHolder) {
  // Every writer holds "lock" for reading with read sharing; only the last can delete it.
  TempFolder dir;
  const std::string path = dir / "lock";
  Holder holder;
  ASSERT_EQ(holder.Send("open " + path + " r r openalways"), "ok");
  HANDLE mine = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // The helper made the file, so this open finds it and says so. Read sharing on both sides lets
  // the two coexist.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(mine);
  // The helper is now the last holder, but it does not share delete, so nobody else can remove the
  // file.
  EXPECT_FALSE(DeleteFileW(W(path).c_str()));
  ASSERT_EQ(holder.Send("close"), "ok");
  EXPECT_TRUE(DeleteFileW(W(path).c_str()));
}

// Eight threads try the same 100 names, 800 attempts in all. A winner keeps its handle open
// without sharing until the threads are joined, so each name can be won once and no delete may
// succeed.
TEST(FileSharing, CreateNewRaceInOneProcessHasOneWinner) {
  TempFolder dir;
  constexpr int kThreads = 8, kRounds = 100;
  std::vector<std::vector<HANDLE>> won(kThreads);
  // One slot per thread, here and in won, so the threads need no lock to record their results.
  std::vector<int> deletedHeld(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        const std::u16string path = W(dir / ("lock" + std::to_string(k)));
        if (PathFileExistsW(path.c_str()) && DeleteFileW(path.c_str())) ++deletedHeld[t];
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) won[t].push_back(h);
      }
    });
  }
  // Handles are closed only after this. Closing one earlier would let a slower thread delete the
  // free lock and win the name again, pushing the count above 100.
  for (auto& th : threads) th.join();
  size_t winners = 0;
  for (int t = 0; t < kThreads; ++t) {
    winners += won[t].size();
    EXPECT_EQ(deletedHeld[t], 0);
    for (HANDLE h : won[t]) CloseHandle(h);
  }
  EXPECT_EQ(winners, static_cast<size_t>(kRounds));
}

TEST(FileSharing, CreateNewRaceAcrossProcessesHasOneWinnerWhoseFileStays) {
  // Each helper runs the bundle lock protocol (delete a lock that nobody holds, then create it
  // new and hold it) over the same names, all at once.
  TempFolder dir;
  constexpr int kProcesses = 4, kRounds = 300;
  std::vector<std::unique_ptr<Holder>> holders;
  // The helpers are all running before the first race command goes out, so their rounds overlap.
  for (int i = 0; i < kProcesses; ++i) holders.push_back(std::make_unique<Holder>());
  for (int i = 0; i < kProcesses; ++i)
    holders[i]->Write("race " + dir.Utf8() + " " + std::to_string(kRounds) + " p" + std::to_string(i));
  std::vector<int> wins(kRounds, 0);
  std::vector<std::string> winner(kRounds);
  for (int i = 0; i < kProcesses; ++i) {
    for (;;) {
      const std::string line = holders[i]->ReadLine();
      if (line == "done") break;
      ASSERT_EQ(line.rfind("deleted", 0), std::string::npos) << "a held lock was deleted: " << line;
      const size_t space = line.find(' ');
      ASSERT_NE(space, std::string::npos) << line;
      // Lines have the form of a word, a space and the round: "won 17" has its space at 3, and the
      // text from 4 on gives k = 17.
      const int k = std::stoi(line.substr(space + 1));
      if (line.rfind("won", 0) == 0) {
        ++wins[k];
        winner[k] = "p" + std::to_string(i);
      }
    }
  }
  // One win per round is not enough: the file must also hold the winner's own label, p0 to p3,
  // which shows that no loser put its file in the winner's place.
  for (int k = 0; k < kRounds; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(wins[k], 1);
    EXPECT_EQ(ReadText(dir / ("lock" + std::to_string(k))), winner[k]);
  }
}
