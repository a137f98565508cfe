// The memory blob stream: IStream behaviour, in-place memory, file save and load.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/model/stream/Stream.h"
#include "platform/ole/OleAuto.h"
#include "platform/win/Utf.h"
#include "support/TempFolder.h"

namespace {

// Checks a stream that keeps its bytes in memory, reached through IStream for positioned reads and
// writes and through the blob interfaces for its size, its raw memory, variants and files. Most
// tests write a few bytes, act on the stream and then compare the whole block through Content.
// Reads and writes share one position, so a test has to seek back before it can read what it
// wrote. Failing calls are followed by a check that position or content did not change.
ComPtr<IMemoryBlobStream2> NewStream() {
  ComPtr<IMemoryBlobStream2> s;
  EXPECT_EQ(CreateObject(CLSID_MemoryBlobStream, &s), S_OK);
  return s;
}

// Builds the string from pointer and length, so zero bytes inside the block are kept and compared
// instead of ending the text.
std::string Content(IMemoryBlobStream* s) {
  BYTE* data = nullptr;
  ULONG size = 0;
  EXPECT_EQ(s->get_Memory(&data, &size), S_OK);
  return std::string(reinterpret_cast<char*>(data), size);
}

}  // namespace

TEST(MemoryBlobStream, CreatedByProgIdAndClassId) {
  ComPtr<IMemoryBlobStream> byProgId;
  EXPECT_EQ(QzCreateInstanceByProgID(u"kovoSystem.MemoryBlobStream", __uuidof(IMemoryBlobStream),
                                     reinterpret_cast<void**>(byProgId.GetAddressOf())),
            S_OK);
  ASSERT_TRUE(byProgId);
  EXPECT_TRUE(byProgId.As<IStream>());
  EXPECT_TRUE(byProgId.As<IBlobStream>());
  EXPECT_TRUE(byProgId.As<IMemoryBlobStream2>());
}

TEST(MemoryBlobStream, ReadWriteSeekAndSize) {
  auto s = NewStream();
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  ULARGE_INTEGER pos{};
  // The write left the position at 11, so 5 back is 6, the start of "world".
  ASSERT_EQ(s->Seek(LARGE_INTEGER{-5}, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 16, &n), S_FALSE) << "a short read says so";
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(s->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

  // Writing beyond the end fills the gap with zeros.
  ASSERT_EQ(s->Seek(LARGE_INTEGER{2}, STREAM_SEEK_END, nullptr), S_OK);
  // The position is 11 + 2 = 13, so this one byte makes the stream 14 long, with zeros at offsets
  // 11 and 12.
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
  // The length is given because the literal holds zero bytes; without it the expected string would
  // end after "world".
  EXPECT_EQ(Content(s), std::string("hello world\0\0!", 14));

  ULONG size = 0;
  // A smaller size cuts the content from the end, and Stat must report the same size as get_Size.
  ASSERT_EQ(s->put_Size(5), S_OK);
  EXPECT_EQ(s->get_Size(&size), S_OK);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(Content(s), "hello");
  STATSTG st{};
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 5u);
}

// A move whose target passes the largest position is refused like one before the start, and the
// stream stays where it was.
TEST(MemoryBlobStream, SeeksPastTheLargestPositionAreRefused) {
  constexpr LONGLONG kMax = 0x7FFFFFFFFFFFFFFFll;
  auto s = NewStream();
  ASSERT_EQ(s->Write("hello world", 11, nullptr), S_OK);
  ULARGE_INTEGER pos{};
  // Seeking far beyond the 11 bytes held is allowed; the limit is the largest signed 64-bit value,
  // not the end of the data.
  ASSERT_EQ(s->Seek(LARGE_INTEGER{kMax}, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, static_cast<ULONGLONG>(kMax));
  struct Case {
    const char* name;
    LONGLONG move;
    DWORD origin;
  } cases[] = {
      {"one past the largest position", 1, STREAM_SEEK_CUR},
      {"the largest move from the largest position", kMax, STREAM_SEEK_CUR},
      {"the largest move from the end", kMax, STREAM_SEEK_END},
  };
  for (const auto& c : cases) {
    // Each case starts again from the largest position, so the check after the refused move has a
    // known value to compare with. The move from the end would reach 11 + kMax, which no longer
    // fits.
    ASSERT_EQ(s->Seek(LARGE_INTEGER{kMax}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Seek(LARGE_INTEGER{c.move}, c.origin, nullptr), STG_E_INVALIDFUNCTION) << c.name;
    ASSERT_EQ(s->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, static_cast<ULONGLONG>(kMax)) << c.name;
  }
  ASSERT_EQ(s->Seek(LARGE_INTEGER{-kMax}, STREAM_SEEK_CUR, &pos), S_OK) << "back to the start";
  EXPECT_EQ(pos.QuadPart, 0u);
}

TEST(MemoryBlobStream, CopyToAnotherStreamAndToItself) {
  auto a = NewStream();
  a->Write("abcdef", 6, nullptr);
  a->Seek(LARGE_INTEGER{2}, STREAM_SEEK_SET, nullptr);
  auto b = NewStream();
  ULARGE_INTEGER read{}, written{};
  // The limit of 100 is more than is left: from position 2 of 6 only 4 bytes can be copied, and
  // reaching the end early is still S_OK.
  ASSERT_EQ(a->CopyTo(b, ULARGE_INTEGER{100}, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(Content(b), "cdef");
  // Copying onto itself writes what was read at the position after the read.
  ComPtr<IStream> self(a.Get());
  a->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  // Reading "abc" moves the shared position to 3, so the write lands on "def" and the length stays
  // 6.
  ASSERT_EQ(a->CopyTo(self, ULARGE_INTEGER{3}, nullptr, nullptr), S_OK);
  EXPECT_EQ(Content(a), "abcabc");
}

TEST(MemoryBlobStream, ImportAndCloneCopyTheBytes) {
  auto s = NewStream();
  const BYTE bytes[] = {1, 2, 3};
  ASSERT_EQ(s->ImportMemory(bytes, 3), S_OK);
  EXPECT_EQ(Content(s), std::string("\1\2\3", 3));
  ComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  // The source is emptied before the clone is looked at, so a clone that shared its bytes would
  // come out empty here.
  s->put_Size(0);
  auto cloneBlob = clone.As<IMemoryBlobStream>();
  ASSERT_TRUE(cloneBlob);
  EXPECT_EQ(Content(cloneBlob), std::string("\1\2\3", 3));
}

TEST(MemoryBlobStream, VariantExportAndImport) {
  auto s = NewStream();
  s->Write("pict", 4, nullptr);
  VARIANT v;
  ASSERT_EQ(s->ExportToVariant(&v), S_OK);
  // The bytes travel as an array of unsigned bytes in the variant, which the caller owns and frees
  // with VariantClear.
  ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
  auto t = NewStream();
  ASSERT_EQ(t->ImportFromVariant(v), S_OK);
  EXPECT_EQ(Content(t), "pict");
  VariantClear(&v);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_I4;
  // A variant that holds a number is refused, and the bytes imported earlier stay in place.
  EXPECT_EQ(t->ImportFromVariant(text), E_INVALIDARG);
  EXPECT_EQ(Content(t), "pict");
}

TEST(MemoryBlobStream, OnCallerMemoryCannotGrow) {
  // The block is declared before the stream that works on it, so it outlives the stream at the end
  // of the test.
  char block[4] = {'w', 'x', 'y', 'z'};
  ComPtr<IMemoryBlobStream> s;
  ASSERT_EQ(CreateMemoryStreamOnMemory(block, 4, false, &s), S_OK);
  EXPECT_EQ(Content(s), "wxyz");
  BYTE* data = nullptr;
  ULONG size = 0;
  s->get_Memory(&data, &size);
  EXPECT_EQ(static_cast<void*>(data), static_cast<void*>(block)) << "used in place";
  ASSERT_EQ(s->Write("AB", 2, nullptr), S_OK);
  EXPECT_EQ(std::string(block, 4), "AByz");
  // After "AB" the position is 2, so three more bytes would need 5 and the block has 4.
  EXPECT_EQ(s->Write("CDE", 3, nullptr), STG_E_WRITEFAULT);
}

TEST(MemoryBlobStream, SavesAndLoadsFiles) {
  auto s = NewStream();
  s->Write("tile bytes", 10, nullptr);
  tessiktest::TempFolder dir;
  const std::string path = dir.Utf8("blob.bin");
  BSTR p = SysAllocString(Utf8ToUtf16(path).c_str());
  ASSERT_EQ(s->SaveToFile(p), S_OK);
  auto t = NewStream();
  // The old content gives the load something to replace: the result must be the file's bytes
  // alone, not added to "old".
  t->Write("old", 3, nullptr);
  ASSERT_EQ(t->LoadFromFile(p), S_OK);
  EXPECT_EQ(Content(t), "tile bytes");
  // With the file gone the same path can no longer be loaded, which makes the failure for the
  // check on kept content.
  std::remove(path.c_str());
  EXPECT_TRUE(FAILED(t->LoadFromFile(p)));
  EXPECT_EQ(Content(t), "tile bytes") << "a failed load keeps the content";
  BSTR bad = SysAllocString(u"/no/such/folder/x.bin");
  EXPECT_TRUE(FAILED(s->SaveToFile(bad)));
  SysFreeString(bad);
  SysFreeString(p);
}
