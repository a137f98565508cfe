// The file stream: its modes, IStream calls, and the sharing rules it keeps through the file API.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/String.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"
#include "platform/win/FileApi.h"
#include "support/TempFolder.h"

namespace {

// Drives a file stream through two interfaces of one object: IFileStream opens and closes a path,
// IStream moves the bytes. The object can be opened again after Close, in another mode or on
// another path, so an IStream pointer taken before the first Open serves for the later ones too.
// Content is checked on disk after Close, and sharing is checked against a second stream and
// against raw handles.
ComPtr<IFileStream> NewFileStream() {
  ComPtr<IFileStream> f;
  EXPECT_EQ(S_OK, CreateObject(CLSID_FileStream, &f));
  return f;
}

}  // namespace

TEST(FileStream, WriteModeTruncatesAndReadModeReads) {
  tessiktest::TempFolder d;
  ComPtr<IFileStream> f = NewFileStream();
  ComPtr<IStream> s = ComPtr<IStream>::QueryFrom(f.Get());
  d.Write("a.txt", "a long old content");
  ASSERT_EQ(S_OK, f->Open(BString(d.Path("a.txt")), kovoFileStreamModeWrite));
  ULONG n = 0;
  ASSERT_EQ(S_OK, s->Write("new", 3, &n));
  // Write mode gives no read access, so even a one-byte read fails rather than reporting an empty
  // file.
  EXPECT_EQ(STG_E_READFAULT, s->Read(&n, 1, nullptr));
  ASSERT_EQ(S_OK, f->Close());
  // Closing a stream that is already closed is harmless, and S_FALSE tells it apart from the Close
  // that did the work.
  EXPECT_EQ(S_FALSE, f->Close());
  EXPECT_EQ("new", d.Read("a.txt"));

  ASSERT_EQ(S_OK, f->Open(BString(d.Path("a.txt")), kovoFileStreamModeRead));
  char buf[8] = {};
  // The buffer takes 8 bytes and the file has 3, so the read succeeds with S_FALSE and the count
  // in n says how much of the buffer is valid.
  EXPECT_EQ(S_FALSE, s->Read(buf, sizeof buf, &n));
  EXPECT_EQ(3u, n);
  EXPECT_TRUE(FAILED(s->Write("x", 1, &n)));

  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), f->Open(BString(d.Path("missing.txt")), kovoFileStreamModeRead));
  // Write mode makes a missing file but not a missing folder, so this is a path error and not a
  // file error.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), f->Open(BString(d.Path("no/b.txt")), kovoFileStreamModeWrite));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), f->Open(BString(d.Path("")), kovoFileStreamModeRead));
  // A mode outside the known ones and an empty path are both refused as bad arguments, not as file
  // system errors.
  EXPECT_EQ(E_INVALIDARG, f->Open(BString(d.Path("a.txt")), 7));
  EXPECT_EQ(E_INVALIDARG, f->Open(BString(u""), kovoFileStreamModeRead));
}

TEST(FileStream, ReadWriteModeKeepsTheContentAndSeeksSizesAndSyncs) {
  tessiktest::TempFolder d;
  d.Write("b.txt", "0123456789");
  ComPtr<IFileStream> f = NewFileStream();
  ComPtr<IStream> s = ComPtr<IStream>::QueryFrom(f.Get());
  ASSERT_EQ(S_OK, f->Open(BString(d.Path("b.txt")), kovoFileStreamModeReadWrite));
  ULARGE_INTEGER at{};
  // The file holds 10 bytes, so 3 back from the end is position 7. This also shows that opening in
  // this mode did not truncate it.
  ASSERT_EQ(S_OK, s->Seek(LARGE_INTEGER{-3}, STREAM_SEEK_END, &at));
  EXPECT_EQ(7u, at.QuadPart);
  ASSERT_EQ(S_OK, s->Write("ab", 2, nullptr));
  // SetSize moves the end, not the position.
  ASSERT_EQ(S_OK, s->SetSize(ULARGE_INTEGER{4}));
  // A move of 0 from the current position only reports it: 7 plus the 2 bytes written is 9, now
  // beyond the end at 4.
  ASSERT_EQ(S_OK, s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(9u, at.QuadPart);
  STATSTG st{};
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(4u, st.cbSize.QuadPart);
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, nullptr));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(LARGE_INTEGER{0}, 9, nullptr));
  EXPECT_EQ(S_OK, s->Commit(0));
  f->Close();
  // The "ab" written at offsets 7 and 8 was cut off by SetSize(4), so only the first four original
  // bytes remain.
  EXPECT_EQ("0123", d.Read("b.txt"));
  ASSERT_EQ(S_OK, f->Open(BString(d.Path("new.txt")), kovoFileStreamModeReadWrite)) << "made when missing";
  f->Close();
  EXPECT_EQ("", d.Read("new.txt"));
}

TEST(FileStream, KeepsTheSharingRules) {
  tessiktest::TempFolder d;
  d.Write("c.txt", "held");
  const String path = d.Path("c.txt");
  ComPtr<IFileStream> writer = NewFileStream();
  ComPtr<IFileStream> other = NewFileStream();
  // A second writer is refused; readers are not.
  ASSERT_EQ(S_OK, writer->Open(BString(path), kovoFileStreamModeWrite));
  // Both modes that write are tried, because read-write must respect the first writer just as
  // plain write does.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), other->Open(BString(path), kovoFileStreamModeWrite));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), other->Open(BString(path), kovoFileStreamModeReadWrite));
  EXPECT_EQ(S_OK, other->Open(BString(path), kovoFileStreamModeRead));
  other->Close();
  writer->Close();
  // A handle that shares nothing keeps every stream out; a reader that shares all keeps none out.
  struct Case {
    DWORD access;
    DWORD share;
    bool refused;
  };
  const Case cases[] = {
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const Case& c : cases) {
    HANDLE h = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Write mode truncates the file when it opens, but the cases look only at whether Open
    // succeeds, so the lost content does not matter.
    for (LONG mode : {kovoFileStreamModeRead, kovoFileStreamModeWrite, kovoFileStreamModeReadWrite}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(c.refused ? HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) : S_OK, other->Open(BString(path), mode));
      // Closing after each mode keeps this stream's own handle from causing the next sharing
      // violation. After a refused Open the result of Close is of no interest.
      other->Close();
    }
    CloseHandle(h);
  }
  // A reader never stands in the way of a file replaced under it.
  ASSERT_EQ(S_OK, other->Open(BString(path), kovoFileStreamModeRead));
  d.Write("d.txt", "new");
  // The reader is still open here, and the replacement can succeed only if its handle shares
  // delete access.
  EXPECT_TRUE(MoveFileExW(d.Path("d.txt").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}
