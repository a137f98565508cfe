// Record files: numbering, emptying, the user header, readers beside a writer, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "platform/storekit/VFileNG.h"
#include "platform/win/FileApi.h"
#include "platform/storekit/support/RecordFiles.h"

using storetest::ReadAll;
using storetest::RecordBytes;
using tessiktest::TempFolder;
using storetest::WriteAll;

namespace {

// Gives no bytes both for an empty record (length 0) and for a refused number (length -1). The
// single byte 0xEE stands for a record that reports a length but fails to read, or reads with
// another length, so a broken record cannot pass for an empty one.
std::vector<uint8_t> Read(VFileNGBase& f, LONG n) {
  const LONG len = f.GetRecordLength(n);
  if (len <= 0) return {};
  std::vector<uint8_t> b(static_cast<size_t>(len));
  LONG got = 0;
  if (!f.ReadRecord(n, b.data(), len, &got) || got != len) return {0xEE};
  return b;
}

bool Write(VFileNGBase& f, LONG n, const std::vector<uint8_t>& b) {
  return f.UpdateRecord(n, b.data(), static_cast<LONG>(b.size()));
}

TEST(VFileNGInline, RecordsRoundTripAndEmptyWithNull) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  {
    VFileNGInline f(path.c_str());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetName(), path);
    // The last argument fixes the number of records at creation. Numbers 1 to 16 exist from here
    // on, all empty, and are filled with UpdateRecord; this kind is not grown by inserts in these
    // tests.
    ASSERT_TRUE(f.Create(1, false, 5, false, 16));
    EXPECT_TRUE(f.IsOpenForWrite());
    EXPECT_EQ(f.GetMaxRecordNumber(false), 16);
    ASSERT_TRUE(Write(f, 1, RecordBytes(1, 1, 100)));
    ASSERT_TRUE(Write(f, 16, RecordBytes(16, 1, 5000)));
    ASSERT_TRUE(Write(f, 1, RecordBytes(1, 2, 300)));  // replaced
    ASSERT_TRUE(Write(f, 7, RecordBytes(7, 1, 10)));
    ASSERT_TRUE(f.UpdateRecord(7, nullptr, 0));  // emptied
    // The longest record is number 16 with 5000 bytes; the replaced and the emptied ones were
    // shorter.
    EXPECT_EQ(f.GetMaxRecordLength(), 5000);
    EXPECT_TRUE(f.Close(false));
    EXPECT_FALSE(f.IsOpen());
  }
  // A second object reads the file from disk, so the checks below do not depend on anything the
  // writer kept in memory.
  VFileNGInline r(path.c_str());
  // Open takes 0 for reading and 1 for writing, here and in the tests below.
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_FALSE(r.IsOpenForWrite());
  EXPECT_EQ(Read(r, 1), RecordBytes(1, 2, 300));
  EXPECT_EQ(Read(r, 16), RecordBytes(16, 1, 5000));
  // Record 7 was emptied and record 2 was not written at all. Both report 0 and cannot be told
  // apart; -1 is kept for numbers outside the file and for a file that is not open.
  EXPECT_EQ(r.GetRecordLength(7), 0);
  EXPECT_EQ(r.GetRecordLength(2), 0);
  // Starts at a wrong value so that the 0 below must have been written by the call.
  LONG got = 99;
  EXPECT_TRUE(r.ReadRecord(2, nullptr, 0, &got));  // an empty record reads as no bytes
  EXPECT_EQ(got, 0);
  // A reader may not write.
  EXPECT_FALSE(Write(r, 2, RecordBytes(2, 1, 10)));
  EXPECT_EQ(r.GetLastError(), FileIO::eAccessViolation);
}

TEST(VFileNGInline, RecordNumbersOutsideTheFileAreRefused) {
  TempFolder dir;
  VFileNGInline f(dir.Path("a.bundle").c_str());
  ASSERT_TRUE(f.Create(1, false, 5, false, 4));
  const auto b = RecordBytes(1, 1, 8);
  // Valid numbers are 1 to 4, so 0 and 5 are the nearest wrong ones. The two extremes catch
  // arithmetic on the number before it is checked: INT32_MIN - 1 would overflow.
  for (LONG n : {0, -1, 5, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Write(f, n, b));
    EXPECT_EQ(f.GetRecordLength(n), -1);
    std::vector<uint8_t> buf(8);
    LONG got = 0;
    EXPECT_FALSE(f.ReadRecord(n, buf.data(), 8, &got));
  }
  EXPECT_FALSE(f.UpdateRecord(1, nullptr, 5));  // bytes promised, none given
  EXPECT_FALSE(f.UpdateRecord(1, b.data(), -1));
}

TEST(VFileNGInline, ShortBufferIsRefusedWithTheNeededLength) {
  TempFolder dir;
  VFileNGInline f(dir.Path("a.bundle").c_str());
  ASSERT_TRUE(f.Create(1, false, 5, false, 4));
  ASSERT_TRUE(Write(f, 2, RecordBytes(2, 1, 64)));
  std::vector<uint8_t> buf(10);
  LONG got = 0;
  EXPECT_FALSE(f.ReadRecord(2, buf.data(), 10, &got));
  // The refused call still reports the full 64 bytes, so a caller can enlarge its buffer and read
  // again.
  EXPECT_EQ(got, 64);
}

TEST(VFileNGInline, CreateAndOpenErrorStates) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  {
    VFileNGInline f(path.c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false, 4));
  }
  VFileNGInline again(path.c_str());
  // Create does not overwrite an existing bundle, whose records would be lost; a caller that wants
  // the old file has to open it.
  EXPECT_FALSE(again.Create(1, false, 5, false, 4));
  EXPECT_EQ(again.GetLastError(), FileIO::eFileAlreadyExists);
  // A bundle with room for no records is refused too.
  EXPECT_FALSE(again.Create(1, false, 5, false, 0));

  VFileNGInline missing(dir.Path("none.bundle").c_str());
  EXPECT_FALSE(missing.Open(0, false));
  EXPECT_EQ(missing.GetLastError(), FileIO::eFileNotFound);
  // A missing folder gives another error than a missing file, and Create does not make the folder
  // either.
  VFileNGInline noFolder(dir.Path("no/such/a.bundle").c_str());
  EXPECT_FALSE(noFolder.Open(0, false));
  EXPECT_EQ(noFolder.GetLastError(), FileIO::ePathNotFound);
  EXPECT_FALSE(noFolder.Create(1, false, 5, false, 4));

  VFileNGInline closed(path.c_str());
  EXPECT_EQ(closed.GetRecordLength(1), -1);
  EXPECT_EQ(closed.GetLastError(), FileIO::eFileNotOpen);
  // No half-made file is left under a temporary name.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.bundle"});
}

TEST(VFileNGInline, SecondWriterIsRefusedReadersAreNot) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  // Stays open to the end of the test, because the refusals below come from the hold this object
  // has on the file.
  VFileNGInline w(path.c_str());
  ASSERT_TRUE(w.Create(1, false, 5, false, 4));
  VFileNGInline w2(path.c_str());
  EXPECT_FALSE(w2.Open(1, false));
  EXPECT_EQ(w2.GetLastError(), FileIO::eSharingViolation);
  VFileNGInline r(path.c_str());
  EXPECT_TRUE(r.Open(0, false));
  // Held open, the bundle can be neither deleted nor replaced.
  VFileNGInline other(path.c_str());
  // This object has not opened the bundle itself, so the refusal is due to the writer and the
  // reader that still have it open.
  EXPECT_FALSE(other.DeleteFileW());
  EXPECT_EQ(other.GetLastError(), FileIO::eSharingViolation);
}

TEST(VFileNGInline, ReaderSeesOldOrNewBytesWhileTheWriterWrites) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  VFileNGInline w(path.c_str());
  ASSERT_TRUE(w.Create(1, false, 5, false, 8));
  ASSERT_TRUE(Write(w, 3, RecordBytes(3, 1, 700)));
  // Puts version 1 where readers can see it, so there is an old state to compare with once version
  // 2 is written.
  ASSERT_TRUE(w.Commit());
  VFileNGInline r(path.c_str());
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(Read(r, 3), RecordBytes(3, 1, 700));
  // A writer also commits by itself when it writes a second or more after its last commit. This
  // write and the next count on following the Commit above within that second, or readers would
  // see them early.
  ASSERT_TRUE(Write(w, 3, RecordBytes(3, 2, 900)));
  ASSERT_TRUE(Write(w, 4, RecordBytes(4, 1, 50)));
  // Until the writer commits, it reads its new bytes and readers the old ones.
  EXPECT_EQ(Read(w, 3), RecordBytes(3, 2, 900));
  VFileNGInline before(path.c_str());
  ASSERT_TRUE(before.Open(0, false));
  EXPECT_EQ(Read(before, 3), RecordBytes(3, 1, 700));
  // Record 4 was first written after the last commit, so a reader still finds it empty.
  EXPECT_EQ(before.GetRecordLength(4), 0);
  ASSERT_TRUE(w.Commit());
  // This reader was open before the commit and may or may not have picked up the new entry. Either
  // version is right as long as it is whole; a mixture of the two fails. Only a reader opened
  // after the commit is bound to see version 2.
  const auto seen = Read(r, 3);
  EXPECT_TRUE(seen == RecordBytes(3, 1, 700) || seen == RecordBytes(3, 2, 900));
  VFileNGInline fresh(path.c_str());
  ASSERT_TRUE(fresh.Open(0, false));
  EXPECT_EQ(Read(fresh, 3), RecordBytes(3, 2, 900));
  EXPECT_EQ(Read(fresh, 4), RecordBytes(4, 1, 50));
}

TEST(VFileNGInline, CopiesShareTheFileAndTheLastOneCloses) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  auto a = std::make_unique<VFileNGInline>(path.c_str());
  ASSERT_TRUE(a->Create(1, false, 5, false, 4));
  // The copy works on the same open file as the original, including the place where the next
  // record goes. With an end position of its own, the write through b would land on the bytes of
  // record 1.
  VFileNGInline b(*a);
  ASSERT_TRUE(Write(*a, 1, RecordBytes(1, 1, 40)));
  ASSERT_TRUE(Write(b, 2, RecordBytes(2, 1, 60)));  // appends after a's bytes, not over them
  // Destroying the first object must not close the file while the copy still uses it; the reads
  // below go through the copy.
  a.reset();
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(Read(b, 1), RecordBytes(1, 1, 40));
  EXPECT_EQ(Read(b, 2), RecordBytes(2, 1, 60));
  b.Close(false);
  VFileNGInline r(path.c_str());
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(Read(r, 1), RecordBytes(1, 1, 40));
}

// Unlike the inline kind, this one starts with no records and hands out numbers in order, 1 for
// the first insert. An index file beside the bundle grows with it.
TEST(VFileNG, InsertNumbersFollowInsertionAndHeaderPersists) {
  TempFolder dir;
  const String path = dir.Path("R0000C0000.bundle");
  {
    VFileNG f(path.c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false));
    EXPECT_EQ(f.GetRecordCount(), 0);
    uint8_t h[16];
    for (int i = 0; i < 16; ++i) h[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(f.WriteUserHeader(h, 16));
    // A header of 15 bytes is refused and must leave the 16 bytes just written as they are. After
    // reopening, h[3] is therefore 3 * 7 = 21.
    EXPECT_FALSE(f.WriteUserHeader(h, 15));
    for (LONG expect = 1; expect <= 5000; ++expect) {
      LONG n = 0;
      // Inserting null with length 0 adds an empty record, which takes a number like any other and
      // can be filled later, as 4096 is below.
      ASSERT_TRUE(f.InsertRecord(nullptr, 0, &n));
      ASSERT_EQ(n, expect);
    }
    const auto b = RecordBytes(5001, 1, 33);
    LONG n = 0;
    ASSERT_TRUE(f.InsertRecord(b.data(), static_cast<LONG>(b.size()), &n));
    EXPECT_EQ(n, 5001);
    ASSERT_TRUE(Write(f, 4096, RecordBytes(4096, 1, 77)));
    EXPECT_EQ(f.GetRecordCount(), 5001);
    EXPECT_EQ(f.GetMaxRecordNumber(false), 5001);
    // UpdateRecord changes existing records only: number 5002, one past the last, is refused and
    // not appended.
    EXPECT_FALSE(Write(f, 5002, b));
  }
  // The index has the bundle's name with the extension bundlx. The inline kind keeps its index
  // inside the bundle and has no such file.
  EXPECT_TRUE(dir.Has("R0000C0000.bundlx"));
  VFileNG r(path.c_str());
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(r.GetRecordCount(), 5001);
  uint8_t h[16] = {};
  ASSERT_TRUE(r.ReadUserHeader(h, 16));
  EXPECT_EQ(h[3], 21);
  EXPECT_EQ(Read(r, 5001), RecordBytes(5001, 1, 33));
  EXPECT_EQ(Read(r, 4096), RecordBytes(4096, 1, 77));
  EXPECT_EQ(r.GetRecordLength(1), 0);
}

// A record the file refuses is not added: the next insert takes its number, and no empty record
// stands in its place.
TEST(VFileNG, RefusedInsertAddsNoRecord) {
  TempFolder dir;
  const String path = dir.Path("R0000C0000.bundle");
  {
    VFileNG f(path.c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false));
    LONG n = 0;
    ASSERT_TRUE(f.InsertRecord(nullptr, 0, &n));
    const uint8_t byte = 1;  // the length is refused before any byte is read
    EXPECT_FALSE(f.InsertRecord(&byte, static_cast<LONG>(VFileNGBase::kMaxRecordLength) + 1, &n));
    // The first insert left 1 here, so 0 shows that the refused insert reset the number. A caller
    // that ignores the result is not handed the number of another record.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(f.GetRecordCount(), 1);
    const auto b = RecordBytes(2, 1, 40);
    // Takes number 2, the one the refused insert would have had, so the numbering has no gap.
    ASSERT_TRUE(f.InsertRecord(b.data(), static_cast<LONG>(b.size()), &n));
    EXPECT_EQ(n, 2);
  }
  VFileNG r(path.c_str());
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(r.GetRecordCount(), 2);
  EXPECT_EQ(Read(r, 2), RecordBytes(2, 1, 40));
}

TEST(VFileNG, DeleteTakesIndexAndFreeListAlong) {
  TempFolder dir;
  const String path = dir.Path("R0000C0080.bundle");
  VFileNG f(path.c_str());
  ASSERT_TRUE(f.Create(1, false, 5, false));
  // Written by hand, since deletion goes by the name: the bundle's own with another extension. The
  // contents do not matter here.
  WriteAll(dir.Utf8("R0000C0080.freelist"), {1, 2, 3});
  // The name differs from the deleted bundle's in its last digit, so deletion by a loose prefix
  // would take it as well.
  WriteAll(dir.Utf8("R0000C0081.bundle"), {1});  // a neighbour stays
  // A file that is held open cannot be deleted, so the writer lets go of it first.
  f.Close(false);
  EXPECT_TRUE(f.DeleteFileW());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"R0000C0081.bundle"});
}

TEST(VFileNG, ForeignIndexIsRefused) {
  TempFolder dir;
  {
    VFileNG a(dir.Path("a.bundle").c_str());
    ASSERT_TRUE(a.Create(1, false, 5, false));
    VFileNG b(dir.Path("b.bundle").c_str());
    ASSERT_TRUE(b.Create(1, false, 5, false));
  }
  // Both indexes are sound and empty, so the swap can be noticed only by something that ties an
  // index to its own bundle. Without such a tie, a reader would look up records at the places of
  // another file.
  WriteAll(dir.Utf8("a.bundlx"), ReadAll(dir.Utf8("b.bundlx")));
  VFileNG a(dir.Path("a.bundle").c_str());
  EXPECT_FALSE(a.Open(0, false));
  EXPECT_EQ(a.GetLastError(), FileIO::eReadError);
}

TEST(VFileNG, BundleWhoseIndexNeverAppearedOpensEmpty) {
  TempFolder dir;
  {
    VFileNG a(dir.Path("a.bundle").c_str());
    ASSERT_TRUE(a.Create(1, false, 5, false));
  }
  // Leaves a bundle with no index beside it, the state after a creation that got no further than
  // its first file. No record can be found in it, so it counts as empty and not as damaged.
  std::filesystem::remove(dir.Utf8("a.bundlx"));
  VFileNG r(dir.Path("a.bundle").c_str());
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(r.GetRecordCount(), 0);
  r.Close(false);
  VFileNG w(dir.Path("a.bundle").c_str());
  // A writer accepts the same state as the reader did, and numbering begins at 1.
  ASSERT_TRUE(w.Open(1, false));
  LONG n = 0;
  EXPECT_TRUE(w.InsertRecord(nullptr, 0, &n));
  EXPECT_EQ(n, 1);
}

// A count that reached the disk before the index's growth did (a power loss under an older writer):
// readers refuse the index, the next writer gives it the missing empty slots.
TEST(VFileNG, CountPastItsSlotsIsRepairedByAWriter) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  {
    VFileNG f(path.c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false));
    for (int i = 0; i < 10; ++i) {
      LONG n = 0;
      ASSERT_TRUE(f.InsertRecord(nullptr, 0, &n));
    }
  }
  auto index = ReadAll(dir.Utf8("a.bundlx"));
  // The header stays and still counts 10 records, but the slots behind it are gone.
  index.resize(VFileNGBase::kHeaderSize);
  WriteAll(dir.Utf8("a.bundlx"), index);
  VFileNG r(path.c_str());
  EXPECT_FALSE(r.Open(0, false));
  EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
  {
    VFileNG w(path.c_str());
    ASSERT_TRUE(w.Open(1, false));
    // The repair keeps the count of 10 and does not cut it back to the slots found. The restored
    // slots are empty and can be written, as record 10 is here.
    EXPECT_EQ(w.GetRecordCount(), 10);
    EXPECT_EQ(w.GetRecordLength(10), 0);
    ASSERT_TRUE(Write(w, 10, RecordBytes(10, 1, 20)));
    // The repaired index and the new record have to be on disk before the reader tries again.
    ASSERT_TRUE(w.Close(false));
  }
  // The same object failed to open above. A failed Open leaves it fit for another attempt, which
  // now finds ten slots for the ten counted records.
  ASSERT_TRUE(r.Open(0, false));
  EXPECT_EQ(r.GetRecordCount(), 10);
  EXPECT_EQ(Read(r, 10), RecordBytes(10, 1, 20));
}

// Both kinds behind one face, for the tests of what they share.
struct Kind {
  const char* name;
  // With create set, makes a file open for writing that has 8 empty records; otherwise opens an
  // existing one for reading. Gives null when any step fails, so callers check the pointer before
  // using it.
  std::unique_ptr<VFileNGBase> (*make)(const String& path, bool create);
};
const Kind kKinds[] = {
    {"Inline",
     [](const String& path, bool create) -> std::unique_ptr<VFileNGBase> {
       auto f = std::make_unique<VFileNGInline>(path.c_str());
       if (!(create ? f->Create(1, false, 5, false, 8) : f->Open(0, false))) return nullptr;
       return f;
     }},
    {"Legacy",
     [](const String& path, bool create) -> std::unique_ptr<VFileNGBase> {
       auto f = std::make_unique<VFileNG>(path.c_str());
       if (!(create ? f->Create(1, false, 5, false) : f->Open(0, false))) return nullptr;
       // Gives this kind by inserts the 8 empty records the inline kind gets at creation, so that
       // tests can write either by number. The loop needs no step of its own, because InsertRecord
       // stores the new number in n and the loop ends once that is 8. When an existing file is
       // opened, create is false and nothing is inserted.
       for (LONG n = 0; create && n < 8;)
         if (!f->InsertRecord(nullptr, 0, &n)) return nullptr;
       return f;
     }},
};

// A new file of each kind, open for writing, with 8 empty records.
class RecordFiles : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use w_ without
    // checking it.
    w_ = GetParam().make(path_, true);
    ASSERT_TRUE(w_);
  }
  std::unique_ptr<VFileNGBase> Reader() { return GetParam().make(path_, false); }
  // The order of these members matters. path_ is built from dir_, which therefore comes first, and
  // since members are destroyed in reverse, w_ closes its file before the folder is removed.
  TempFolder dir_;
  const String path_ = dir_.Path("a.bundle");
  std::unique_ptr<VFileNGBase> w_;
};

TEST_P(RecordFiles, FailedCommitTakesNoMoreWrites) {
  ASSERT_TRUE(Write(*w_, 1, RecordBytes(1, 1, 300)));
  // Record 1 is committed before the fault is set up, so it must outlive the failure; record 2 is
  // still waiting for its commit.
  ASSERT_TRUE(w_->Commit());
  ASSERT_TRUE(Write(*w_, 2, RecordBytes(2, 1, 300)));
  {
    // While this object lives, a flush of the bundle reports a device error. It goes out of scope
    // before the next write, so the refusals after it come from the state of the file object and
    // not from another fault.
    platform::ScopedFileFailure fail(platform::FileOp::Flush, path_.c_str(), 1, ERROR_IO_DEVICE);
    EXPECT_FALSE(w_->Commit());
  }
  // The disk may have dropped what the failed sync held: nothing more is pointed at it.
  EXPECT_FALSE(Write(*w_, 3, RecordBytes(3, 1, 30)));
  EXPECT_EQ(w_->GetLastError(), FileIO::eWriteError);
  // The failure lasts: a later Commit that reported success would suggest that record 2 had
  // reached the disk. Close reports it as well, for callers that check nothing else.
  EXPECT_FALSE(w_->Commit());
  EXPECT_FALSE(w_->Close(false));
  auto r = Reader();
  ASSERT_TRUE(r);
  EXPECT_EQ(Read(*r, 1), RecordBytes(1, 1, 300));
  // Record 2 belonged to the commit that failed and record 3 was refused, so a reader must find
  // both slots empty instead of an entry that points at bytes which may be lost.
  EXPECT_EQ(r->GetRecordLength(2), 0);
  EXPECT_EQ(r->GetRecordLength(3), 0);
}

// Readers beside a writer that never closes still see its records, a second or so late.
TEST_P(RecordFiles, AWriterThatKeepsWritingCommitsEverySecond) {
  // Starts the second afresh after the inserts of the setup, so the write that follows does not
  // commit on its own and the reader still finds record 1 empty.
  ASSERT_TRUE(w_->Commit());
  ASSERT_TRUE(Write(*w_, 1, RecordBytes(1, 1, 300)));
  EXPECT_EQ(Reader()->GetRecordLength(1), 0);
  // Slightly more than the one second after which a write commits.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // No Commit is called here. This write comes after the interval has passed, so by its return
  // both record 1, which was waiting, and record 2 itself must be visible to a new reader.
  ASSERT_TRUE(Write(*w_, 2, RecordBytes(2, 1, 40)));
  auto r = Reader();
  EXPECT_EQ(Read(*r, 1), RecordBytes(1, 1, 300));
  EXPECT_EQ(Read(*r, 2), RecordBytes(2, 1, 40));
}

INSTANTIATE_TEST_SUITE_P(Bundles, RecordFiles, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged files ---------------------------------------------------------------------------

struct Damage {
  const char* name;
  // Changes the file's bytes; record 2 holds 1000 bytes, record 3 holds 10.
  void (*apply)(std::vector<uint8_t>& bytes);
  bool opens;            // whether Open still succeeds
  int goodRecord;        // a record that must still read (0: none)
  int badRecord;         // a record that must read as an error (0: none)
};

// The header takes 64 bytes and an entry 16, so slot n starts at 64 + 16 * (n - 1), which is 80
// for slot 2. An entry begins with the 64-bit offset of the record's frame, and its 32-bit length
// follows 8 bytes in. Within the frame, the payload starts after 16 bytes.
constexpr size_t kEntry2 = 64 + 16;  // inline: slot 2's entry
// Written byte by byte, lowest first, so the result is the same on any processor. The vector must
// already reach at + 8.
void PutLE64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A header changed on purpose gets a matching checksum, so only the bounds can refuse it.
void Reseal(std::vector<uint8_t>& b) { PutLE32(b, 60, storekit::Crc32c(0, b.data(), 60)); }
// The cast comes before the shift because a byte would otherwise be promoted to int, where a shift
// by 32 or more is undefined.
uint64_t GetLE64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// Damage to the header or to the space for the index stops Open; damage to an entry or a payload
// shows when that record is read. Cutting to 64 + 20 bytes leaves slot 1 and four bytes of slot 2,
// where 8 slots need 192 bytes in all. Cutting inside record 2 also removes record 3, written
// after it, so no good record is named. A length of 1001 still lies within the file, as record 3's
// frame follows, so a bounds check alone would not notice it.
const Damage kDamages[] = {
    {"empty file", [](auto& b) { b.clear(); }, false, 0, 0},
    {"torn header", [](auto& b) { b.resize(40); }, false, 0, 0},
    {"index cut short", [](auto& b) { b.resize(64 + 20); }, false, 0, 0},
    {"bad magic", [](auto& b) { b[0] ^= 0xFF; }, false, 0, 0},
    {"header checksum", [](auto& b) { b[13] ^= 1; }, false, 0, 0},
    {"capacity beyond any bundle", [](auto& b) { PutLE32(b, 12, 0x7FFFFFFF), Reseal(b); }, false, 0, 0},
    {"capacity beyond the file", [](auto& b) { PutLE32(b, 12, 1 << 20), Reseal(b); }, false, 0, 0},
    {"data cut inside record 2", [](auto& b) { b.resize(static_cast<size_t>(GetLE64(b, kEntry2)) + 500); }, true, 0, 2},
    {"payload byte flipped", [](auto& b) { b[static_cast<size_t>(GetLE64(b, kEntry2)) + 16 + 999] ^= 0x40; }, true, 3, 2},
    {"offset far beyond the end", [](auto& b) { PutLE64(b, kEntry2, 1ull << 60); }, true, 3, 2},
    {"offset into the index", [](auto& b) { PutLE64(b, kEntry2, 64); }, true, 3, 2},
    {"length huge", [](auto& b) { PutLE32(b, kEntry2 + 8, 0xFFFFFFF0u); }, true, 3, 2},
    {"length grown by one", [](auto& b) { PutLE32(b, kEntry2 + 8, 1001); }, true, 3, 2},
    {"record 3's entry in slot 2",
     [](auto& b) { std::memcpy(b.data() + kEntry2, b.data() + kEntry2 + 16, 16); }, true, 3, 2},
    {"garbage everywhere after the header",
     [](auto& b) {
       // The header stays valid, so the file opens, while offsets and lengths become arbitrary.
       // The row names no good or bad record; the loop over all slots in the test judges the
       // outcome.
       for (size_t i = 64; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
     },
     true, 0, 0},
};

class DamagedInline : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedInline, GivesErrorsNeverWrongBytes) {
  TempFolder dir;
  const String path = dir.Path("a.bundle");
  {
    VFileNGInline f(path.c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false, 8));
    ASSERT_TRUE(Write(f, 2, RecordBytes(2, 1, 1000)));
    ASSERT_TRUE(Write(f, 3, RecordBytes(3, 1, 10)));
  }
  auto bytes = ReadAll(dir.Utf8("a.bundle"));
  GetParam().apply(bytes);
  // The writer was closed at the end of its block, so the bytes read are complete and nothing
  // writes over the damaged ones.
  WriteAll(dir.Utf8("a.bundle"), bytes);

  VFileNGInline r(path.c_str());
  const bool opened = r.Open(0, false);
  ASSERT_EQ(opened, GetParam().opens);
  if (!opened) {
    EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
    return;
  }
  if (GetParam().goodRecord == 3) {
    EXPECT_EQ(Read(r, 3), RecordBytes(3, 1, 10));
  }
  if (GetParam().badRecord) {
    // Twice the true length of record 2, so a refusal cannot be put down to a buffer too short for
    // it.
    std::vector<uint8_t> buf(2000);
    LONG got = 0;
    EXPECT_FALSE(r.ReadRecord(GetParam().badRecord, buf.data(), 2000, &got));
    // A huge length in the entry must also end as a read error and not as a request for a larger
    // buffer, so the length is judged before it is compared with the buffer.
    EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
  }
  // Whatever the damage, every slot answers without a crash and never with foreign bytes.
  for (LONG n = 1; n <= r.GetMaxRecordNumber(false); ++n) {
    // No bytes and the 0xEE marker are both acceptable answers here. Anything else must equal the
    // bytes made for this very number and length; since both go into the seed of RecordBytes, the
    // contents of another slot or a shortened record do not match.
    const auto got = Read(r, n);
    if (!got.empty() && got != std::vector<uint8_t>{0xEE}) {
      EXPECT_TRUE(got == RecordBytes(n, 1, got.size())) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, DamagedInline, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // blanks and apostrophes are replaced. The names must still differ
                           // afterwards, because two tests of a suite cannot share one.
                           std::string s = info.param.name;
                           for (auto& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

TEST(VFileNG, DamagedIndexFileIsRefused) {
  // Here the bundle stays sound and just its index is changed: 30 bytes end inside the header, and
  // a count of 0x00FFFFFF promises over 16 million slots where the file has one. A reader does not
  // repair such a count, it refuses the file.
  struct Case {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
  } cases[] = {
      {"cut inside header", [](auto& b) { b.resize(30); }},
      {"count beyond entries", [](auto& b) { PutLE32(b, 24, 0x00FFFFFF); }},
      {"magic", [](auto& b) { b[1] ^= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    {
      VFileNG f(dir.Path("a.bundle").c_str());
      ASSERT_TRUE(f.Create(1, false, 5, false));
      LONG n = 0;
      ASSERT_TRUE(f.InsertRecord(nullptr, 0, &n));
    }
    auto bytes = ReadAll(dir.Utf8("a.bundlx"));
    c.apply(bytes);
    WriteAll(dir.Utf8("a.bundlx"), bytes);
    VFileNG r(dir.Path("a.bundle").c_str());
    EXPECT_FALSE(r.Open(0, false));
    EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
  }
}

TEST(Crc32c, KnownValue) {
  // The standard check value of CRC-32C over "123456789".
  EXPECT_EQ(storekit::Crc32c(0, "123456789", 9), 0xE3069283u);
  // Chained calls equal one call.
  const char* text = "the quick brown fox jumps over the lazy dog, twice over";
  const uint32_t whole = storekit::Crc32c(0, text, std::strlen(text));
  EXPECT_EQ(storekit::Crc32c(storekit::Crc32c(0, text, 13), text + 13, std::strlen(text) - 13), whole);
}

}  // namespace

namespace {
TEST(Crc32c, BothFormsMatchBitwiseAtEveryLengthAndAlignment) {
  // Each form at the lanes' block edges (6 x 1024, 6 x 256, 6 x 64 bytes), the folds' (256, 16),
  // the rounds of folds beside lanes (448, from four rounds on, moved by tabled constants below 128
  // rounds and worked-out ones from there) and their neighbours, every short length, at every
  // alignment of the start, against a plain bitwise CRC-32C; chained calls too.
  auto bitwise = [](uint32_t crc, const uint8_t* p, size_t n) {
    // The value is inverted on the way in and again on the way out. The two cancel between chained
    // calls, so a result can be passed as the start of the next piece, and 0 starts a new
    // checksum.
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      // The constant is the CRC-32C polynomial with its bits reversed, which goes with shifting
      // right and taking the lowest bit first.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    return ~c;
  };
  // The longest length below is 65543 and the start moves by up to 7, so 65550 bytes are needed at
  // most.
  const auto bytes = storetest::RecordBytes(1, 1, 70000);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 800; ++n) lengths.push_back(n);
  // The blocks are 6 x 64, 448, 6 x 256 and 6 x 1024 bytes. One to four of them are taken with a
  // few bytes less or more, up to 383, the longest remainder that does not fill another 384. The
  // sum is done in signed numbers because d can be negative; the smallest result is 384 - 9 = 375.
  for (size_t block : {384, 448, 1536, 6144})
    for (size_t k = 1; k <= 4; ++k)
      for (long d : {-9, -1, 0, 1, 8, 383})
        lengths.push_back(static_cast<size_t>(static_cast<long>(block * k) + d));
  lengths.push_back(20000);
  // These are the last count of rounds that uses tabled constants and the first that works them
  // out: 448 * 127 = 56896 and 448 * 128 = 57344 bytes. 447 more is the longest tail short of
  // another round.
  for (size_t rounds : {127, 128})
    for (long d : {-1, 0, 447})
      lengths.push_back(static_cast<size_t>(static_cast<long>(448 * rounds) + d));
  lengths.push_back(65536 + 7);
  std::vector<storekit::Crc32cForm> forms;
  for (auto form : {storekit::Crc32cForm::kFolded, storekit::Crc32cForm::kLanes, storekit::Crc32cForm::kTable})
    if (storekit::Crc32cFormAvailable(form)) forms.push_back(form);
  // The table form runs everywhere; the others where this processor has their instructions.
  EXPECT_FALSE(forms.empty());
  for (size_t n : lengths)
    for (size_t at = 0; at < 8; ++at) {
      const uint8_t* p = bytes.data() + at;
      const uint32_t want = bitwise(0, p, n);
      ASSERT_EQ(storekit::Crc32c(0, p, n), want) << "length " << n << " at " << at;
      // For lengths 0 and 1 the first half is empty, so this also checks that a call with no bytes
      // hands its start value on unchanged.
      const size_t half = n / 2;
      ASSERT_EQ(storekit::Crc32c(storekit::Crc32c(0, p, half), p + half, n - half), want) << "length " << n;
      for (auto form : forms) {
        ASSERT_EQ(storekit::Crc32cBy(form, 0, p, n), want) << "form " << int(form) << ", length " << n << " at " << at;
        // The start value comes from the bitwise reference and not from the form itself, so two
        // errors of one form cannot cancel each other out.
        ASSERT_EQ(storekit::Crc32cBy(form, bitwise(0, p, half), p + half, n - half), want)
            << "form " << int(form) << ", length " << n;
      }
    }
}
}  // namespace

namespace {
TEST(VFileNG, DamagedBundleFile) {
  // The header checksum covers the user header too, so one changed bit at byte 40 refuses the
  // whole file. Record 2 is written last and ends the file: the flipped last byte and the cut of
  // 100 bytes, less than its 400, hit that record and leave record 1 whole.
  struct Case {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
    bool opens;
  } cases[] = {
      {"header cut", [](auto& b) { b.resize(63); }, false},
      {"user header changed under its checksum", [](auto& b) { b[40] ^= 1; }, false},
      {"last payload byte flipped", [](auto& b) { b.back() ^= 1; }, true},
      {"data cut short", [](auto& b) { b.resize(b.size() - 100); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const String path = dir.Path("a.bundle");
    {
      VFileNG f(path.c_str());
      ASSERT_TRUE(f.Create(1, false, 5, false));
      const auto one = RecordBytes(1, 1, 50), two = RecordBytes(2, 1, 400);
      LONG n = 0;
      ASSERT_TRUE(f.InsertRecord(one.data(), 50, &n));
      ASSERT_TRUE(f.InsertRecord(two.data(), 400, &n));
    }
    auto bytes = ReadAll(dir.Utf8("a.bundle"));
    c.apply(bytes);
    WriteAll(dir.Utf8("a.bundle"), bytes);
    VFileNG r(path.c_str());
    ASSERT_EQ(r.Open(0, false), c.opens);
    if (!c.opens) {
      EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
      continue;
    }
    EXPECT_EQ(Read(r, 1), RecordBytes(1, 1, 50));  // the record before the damage still reads
    std::vector<uint8_t> buf(400);
    LONG got = 0;
    EXPECT_FALSE(r.ReadRecord(2, buf.data(), 400, &got));
    EXPECT_EQ(r.GetLastError(), FileIO::eReadError);
  }
}
}  // namespace

namespace {
// Random truncations, byte flips and overwritten words of a small bundle and of its index: every
// open and every read answers, and a record that reads gives one of the versions written to it.
TEST(VFileNGFuzz, MangledFilesGiveErrorsOrWrittenBytes) {
  struct Written {
    LONG record;
    uint32_t version;
    size_t length;
  };
  // Record 2 is written twice, so the file holds a stale version beside the live one, and either
  // passes when read back. Records 4, 6 and 7 are not in the list, so any bytes they gave would
  // fail the check.
  const Written writes[] = {{1, 1, 300}, {2, 1, 5000}, {5, 1, 17}, {2, 2, 900}, {8, 1, 2000}, {3, 1, 64}};
  for (bool inlineKind : {true, false}) {
    SCOPED_TRACE(inlineKind ? "inline" : "legacy");
    TempFolder dir;
    const String path = dir.Path("a.bundle");
    {
      std::unique_ptr<VFileNGBase> f;
      if (inlineKind) {
        auto g = std::make_unique<VFileNGInline>(path.c_str());
        ASSERT_TRUE(g->Create(1, false, 5, false, 8));
        f = std::move(g);
      } else {
        auto g = std::make_unique<VFileNG>(path.c_str());
        ASSERT_TRUE(g->Create(1, false, 5, false));
        // Update needs existing records, so the numbers 1 to 8 are inserted empty before the list
        // is written.
        for (int i = 0; i < 8; ++i) {
          LONG n = 0;
          ASSERT_TRUE(g->InsertRecord(nullptr, 0, &n));
        }
        f = std::move(g);
      }
      for (const auto& w : writes) ASSERT_TRUE(Write(*f, w.record, RecordBytes(w.record, w.version, w.length)));
      // Record 3 ends up empty but stays in the list, so its former 64 bytes are still accepted if
      // a read finds them.
      ASSERT_TRUE(f->UpdateRecord(3, nullptr, 0));
    }
    const std::string files[] = {dir.Utf8("a.bundle"), dir.Utf8("a.bundlx")};
    // The writer's block has ended, so the files are closed and complete. The inline kind has no
    // index file; its second entry stays empty and is not used, as which is 0 for it.
    const std::vector<uint8_t> originals[] = {ReadAll(files[0]), inlineKind ? std::vector<uint8_t>() : ReadAll(files[1])};
    // Fixed seeds make a run repeat exactly, so the round number in a failure message is enough to
    // find the same damage again.
    std::mt19937 rng(inlineKind ? 7 : 8);
    int opened = 0, readBack = 0;
    for (int round = 0; round < 600; ++round) {
      const int which = inlineKind ? 0 : static_cast<int>(rng() % 2);
      // Both files are restored, because the round before may have damaged the other one. Damage
      // from separate rounds would otherwise pile up until hardly a file opened.
      for (int i = 0; i < (inlineKind ? 1 : 2); ++i) WriteAll(files[i], originals[i]);
      auto bytes = originals[which];
      switch (rng() % 4) {
        case 0:  // cut anywhere
          // The new length runs from 0 to the full size, so a round may empty the file or leave it
          // as it was.
          bytes.resize(rng() % (bytes.size() + 1));
          break;
        case 1:  // a few bits flipped
          for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) bytes[rng() % bytes.size()] ^= 1u << (rng() % 8);
          break;
        // Takes two of the four draws, so about half of the rounds go to the fields that hold
        // offsets, lengths and counts.
        default: {  // a word of the head or the index overwritten with a small, huge or random value
          // A header and eight entries make 64 + 16 * 8 = 192 bytes. Four less keeps the whole
          // word inside: the highest start is 187 and the last byte written 190.
          const size_t span = std::min<size_t>(bytes.size(), 64 + 16 * 8) - 4;
          const size_t at = rng() % span;
          const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 64, 4096, static_cast<uint32_t>(rng())};
          const uint32_t v = values[rng() % 8];
          for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
        }
      }
      WriteAll(files[which], bytes);
      std::unique_ptr<VFileNGBase> f;
      bool ok = false;
      if (inlineKind) {
        auto g = std::make_unique<VFileNGInline>(path.c_str());
        ok = g->Open(0, false);
        f = std::move(g);
      } else {
        auto g = std::make_unique<VFileNG>(path.c_str());
        ok = g->Open(0, false);
        uint8_t h[16];
        if (ok) {
          // Open has accepted the header, so the user header must be readable, whatever state the
          // records are in.
          EXPECT_TRUE(g->ReadUserHeader(h, 16));
        }
        f = std::move(g);
      }
      // Refusing a mangled file is a correct answer.
      if (!ok) continue;
      ++opened;
      const LONG count = f->GetMaxRecordNumber(false);
      // Eight records were made, and damage must not lead to a higher count being believed.
      ASSERT_LE(count, 8) << round;
      // Begins one below the first valid number and ends one past the last, so refused numbers are
      // tried on damaged files too.
      for (LONG n = 0; n <= count + 1; ++n) {
        const LONG len = f->GetRecordLength(n);
        if (len <= 0) continue;
        // No record was longer than 5000 bytes. The check stands before the buffer is made, so a
        // damaged length does not turn into a huge allocation.
        ASSERT_LE(len, 5000) << round;
        std::vector<uint8_t> b(static_cast<size_t>(len));
        LONG got = 0;
        if (!f->ReadRecord(n, b.data(), len, &got)) continue;
        bool known = false;
        for (const auto& w : writes) known = known || (w.record == n && b == RecordBytes(n, w.version, w.length));
        EXPECT_TRUE(known) << "round " << round << " record " << n;
        ++readBack;
      }
    }
    // Without these two checks, code that refused every file or every record would pass the test.
    EXPECT_GT(opened, 0);
    EXPECT_GT(readBack, 0);
  }
}
}  // namespace

namespace {
TEST(Crc32c, CombineEqualsTheCrcOfBothParts) {
  const auto bytes = RecordBytes(3, 1, 70000);
  // The largest pair needs 1000 + 65537 = 66537 bytes.
  for (size_t a : {0, 1, 16, 1000})
    for (size_t b : {0, 1, 7, 8, 255, 4096, 65537}) {
      SCOPED_TRACE(std::to_string(a) + " + " + std::to_string(b));
      // Combining takes the two checksums and the length of the second part, not the bytes. A
      // length of 0 on either side must give back the checksum of the other part.
      EXPECT_EQ(storekit::Crc32cCombine(storekit::Crc32c(0, bytes.data(), a), storekit::Crc32c(0, bytes.data() + a, b), b),
                storekit::Crc32c(0, bytes.data(), a + b));
    }
}

// A source of each kind with records written in order, overwritten out of order (so that stale
// frames lie between live ones), emptied, and one larger than a copy's batch; the copy must hold
// exactly the live records, each reading back (its check verified) after the copy is reopened.
template <class File>
void ExpectCopied(File& from, File& to, const String& toPath, LONG records, const std::vector<std::vector<uint8_t>>& want) {
  ASSERT_EQ(from.CopyRecordsTo(to, records), VFileNGBase::CopyOutcome::kCopied);
  // Close has to succeed before the copy is opened again, since it is what puts the last of the
  // records within a reader's reach.
  ASSERT_TRUE(to.Close(false));
  File r(toPath.c_str());
  ASSERT_TRUE(r.Open(0, false));
  for (LONG n = 1; n <= records; ++n) {
    SCOPED_TRACE(n);
    // An emptied record has an empty vector in want, which is also what Read gives for it.
    EXPECT_EQ(Read(r, n), want[static_cast<size_t>(n - 1)]);
  }
  // Record 7 of FillSource, 9 MiB or 9437184 bytes, is the longest in the copy.
  EXPECT_EQ(r.GetMaxRecordLength(), 9 << 20);
}

// Fills the source and returns what each record must hold at the end, with record n at index n -
// 1. The records must already exist, because they are written by number.
std::vector<std::vector<uint8_t>> FillSource(VFileNGBase& f, LONG records) {
  std::vector<std::vector<uint8_t>> want(static_cast<size_t>(records));
  auto put = [&](LONG n, uint32_t version, size_t length) {
    want[static_cast<size_t>(n - 1)] = RecordBytes(n, version, length);
    EXPECT_TRUE(Write(f, n, want[static_cast<size_t>(n - 1)]));
  };
  for (LONG n = 1; n <= records; ++n) put(n, 1, 100 + 37 * static_cast<size_t>(n));
  // Goes down from the last record in steps of three, for 64 records 64, 61 and so on to 1. The
  // new versions lie in the file in the opposite order to their numbers, and each leaves its first
  // version behind as stale bytes: record 64 shrinks from 2468 to 754 bytes.
  for (LONG n = records; n >= 1; n -= 3) put(n, 2, 50 + 11 * static_cast<size_t>(n));
  // Empties records 2, 7, 12 and so on, whether or not the loop before replaced them.
  for (LONG n = 2; n <= records; n += 5) {
    EXPECT_TRUE(f.UpdateRecord(n, nullptr, 0));
    want[static_cast<size_t>(n - 1)].clear();
  }
  // Must come after the emptying, which includes record 7. That record has then been written,
  // replaced, emptied and filled again, and its last version is the one larger than a batch.
  put(7, 3, 9 << 20);
  return want;
}

TEST(VFileNGCopy, InlineCopyHoldsTheLiveRecords) {
  TempFolder dir;
  constexpr LONG kRecords = 64;
  VFileNGInline from(dir.Path("a.bundle").c_str());
  ASSERT_TRUE(from.Create(1, false, 5, false, kRecords));
  const auto want = FillSource(from, kRecords);
  VFileNGInline to(dir.Path("b.bundle").c_str());
  to.SetUnpublished(true);
  // The target gets as many records as are to be copied; a copy that goes beyond them fails.
  ASSERT_TRUE(to.Create(1, false, 5, false, kRecords));
  ExpectCopied(from, to, dir.Path("b.bundle"), kRecords, want);
}

TEST(VFileNGCopy, LegacyCopyHoldsTheLiveRecords) {
  TempFolder dir;
  constexpr LONG kRecords = 64;
  VFileNG from(dir.Path("a.bundle").c_str());
  ASSERT_TRUE(from.Create(1, false, 5, false));
  // The numbers are not wanted here, and InsertRecord accepts null in place of the out argument.
  for (LONG n = 1; n <= kRecords; ++n) ASSERT_TRUE(from.InsertRecord(nullptr, 0, nullptr));
  const auto want = FillSource(from, kRecords);
  VFileNG to(dir.Path("b.bundle").c_str());
  to.SetUnpublished(true);
  ASSERT_TRUE(to.Create(1, false, 5, false));
  // The copy fills records the target already has and adds none, so the empty ones are inserted
  // first.
  for (LONG n = 1; n <= kRecords; ++n) ASSERT_TRUE(to.InsertRecord(nullptr, 0, nullptr));
  ExpectCopied(from, to, dir.Path("b.bundle"), kRecords, want);
}

TEST(VFileNGCopy, DamagedRecordOrClosedTargetFailsTheCopy) {
  TempFolder dir;
  {
    VFileNGInline f(dir.Path("a.bundle").c_str());
    ASSERT_TRUE(f.Create(1, false, 5, false, 8));
    for (LONG n = 1; n <= 8; ++n) ASSERT_TRUE(Write(f, n, RecordBytes(n, 1, 1000)));
    ASSERT_TRUE(f.Close(false));
  }
  auto bytes = ReadAll(dir.Utf8("a.bundle"));
  // Record 8 was written last and has 1000 bytes, so the file's last 500 belong to it and records
  // 1 to 7 stay sound.
  bytes[bytes.size() - 500] ^= 1;  // inside record 8's payload
  WriteAll(dir.Utf8("a.bundle"), bytes);
  VFileNGInline from(dir.Path("a.bundle").c_str());
  // Opening succeeds despite the damage, because a payload is checked when its record is read.
  ASSERT_TRUE(from.Open(1, false));
  VFileNGInline to(dir.Path("b.bundle").c_str());
  // A target that cannot take the records counts as a write failure, even though the source is
  // damaged as well. This and the next check therefore do not depend on record 8.
  EXPECT_EQ(from.CopyRecordsTo(to, 8), VFileNGBase::CopyOutcome::kWriteFailed);  // not open
  ASSERT_TRUE(to.Create(1, false, 5, false, 8));
  EXPECT_EQ(from.CopyRecordsTo(to, 9), VFileNGBase::CopyOutcome::kWriteFailed);  // beyond its records
  // The target is now open and large enough, so the copy gets as far as the damaged record. One
  // such record fails the whole copy; it is not skipped or left empty in the target.
  EXPECT_EQ(from.CopyRecordsTo(to, 8), VFileNGBase::CopyOutcome::kReadFailed);
  // The source keeps the reason, as it does after a failed ReadRecord.
  EXPECT_EQ(from.GetLastError(), FileIO::eReadError);
}
}  // namespace
