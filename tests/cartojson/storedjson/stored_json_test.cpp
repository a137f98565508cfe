// The stored JSON form in streams, picture ids and unique strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ole/SafeArray.h"
#include "support/JSONText.h"
#include "support/StreamStub.h"
#include "tessik/JSONSerializerCarto.h"

namespace {
using testjson::Parse;
using testjson::Text;

// A stream over a byte vector that can be told to fail: Write fails (or takes less) once
// `writeLimit` bytes are in, Read fails, Stat is refused (as a pipe would).
class TestStream final : public StreamStub {
 public:
  std::vector<BYTE> bytes;
  // Reads and writes share this one position, as with a real stream, so a test that saves and then
  // loads has to rewind it first.
  size_t pos = 0;
  // An absolute position in the stream, not a count of bytes per call: bytes placed before the
  // first write use up part of it.
  size_t writeLimit = SIZE_MAX;
  bool shortWrites = false;  // past the limit a write reports fewer bytes instead of failing
  bool failReads = false;
  bool canStat = true;

  // Copies what is left from `pos` on. A short read still moves the position and reports its size,
  // but answers S_FALSE, so a caller must look at the count or compare with S_OK exactly. At or
  // past the end `n` is 0 and nothing is copied.
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (failReads) return STG_E_READFAULT;
    ULONG n = static_cast<ULONG>(std::min<size_t>(cb, pos < bytes.size() ? bytes.size() - pos : 0));
    if (n) std::memcpy(pv, bytes.data() + pos, n);
    pos += n;
    if (read) *read = n;
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    // With a limit of 2, a four-byte write at position 0 finds room for 2. It then fails outright
    // without moving, or, with `shortWrites`, stores two bytes and returns S_OK with `written` at
    // 2.
    size_t room = writeLimit > pos ? writeLimit - pos : 0;
    if (cb > room && !shortWrites) return STG_E_WRITEFAULT;
    ULONG n = static_cast<ULONG>(std::min<size_t>(cb, room));
    // Grows the vector but does not shrink it, so writing over earlier bytes keeps whatever
    // follows them.
    if (bytes.size() < pos + n) bytes.resize(pos + n);
    if (n) std::memcpy(bytes.data() + pos, pv, n);
    pos += n;
    if (written) *written = n;
    return S_OK;
  }
  // Refused together with Stat, so a caller cannot learn the size by seeking to the end either.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
    if (!canStat) return E_NOTIMPL;
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos)
                                                : static_cast<LONGLONG>(bytes.size());
    pos = static_cast<size_t>(base + move.QuadPart);
    if (at) at->QuadPart = pos;
    return S_OK;
  }
  // Fills in the size and leaves the rest of STATSTG as the caller had it.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!canStat) return E_NOTIMPL;
    stat->cbSize.QuadPart = bytes.size();
    return S_OK;
  }
};

// The position stays 0 whatever bytes are given: the stream is ready to be read, while a write
// would start over the given bytes.
ComPtr<TestStream> NewStream(std::vector<BYTE> bytes = {}) {
  auto s = MakeComObject<TestStream>();
  s->bytes = std::move(bytes);
  return s;
}

// Builds the stored form by hand, independently of the serializer: a four-byte count, lowest byte
// first, then the text without a terminator. "{}" becomes 2, 0, 0, 0, '{', '}'.
std::vector<BYTE> Counted(const std::string& text) {
  auto n = static_cast<uint32_t>(text.size());
  std::vector<BYTE> out(4 + text.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<BYTE>(n >> (8 * i));
  std::copy(text.begin(), text.end(), out.begin() + 4);
  return out;
}

// A marker for out parameters: if it is still there after a call, the call did not write the
// parameter. It points at no object, so it must stay in a raw pointer; a ComPtr would try to
// release it.
IUnknown* const kUntouched = reinterpret_cast<IUnknown*>(0x1);

// A null value and an object that is not JSON are stored alike. Loading the zero count succeeds
// without touching the result, so S_OK alone does not tell a caller that it received an object.
TEST(StoredJSON, NothingToStoreIsCountZero) {
  ComPtr<IColor> notJSON;
  ASSERT_EQ(CreateObject(CLSID_RgbColor, &notJSON), S_OK);
  for (IUnknown* value : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(notJSON.Get())}) {
    auto s = NewStream();
    ASSERT_EQ(JSONSerializerCarto::SaveJSON(value, s), S_OK);
    EXPECT_EQ(s->bytes, (std::vector<BYTE>{0, 0, 0, 0}));
    s->pos = 0;
    IUnknown* result = kUntouched;
    EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &result), S_OK);
    EXPECT_EQ(result, kUntouched);
    // The count has been consumed, which leaves the stream at whatever the host stored next.
    EXPECT_EQ(s->pos, 4u);
  }
}

// Two values are saved back to back inside foreign bytes. Each load has to stop exactly at the end
// of its own text, or the second one would start in the wrong place.
TEST(StoredJSON, RoundTripsEndRightAfterTheirBytes) {
  ComPtr<IJSONObject> object = Parse(R"({"name": "Straße", "n": [1, 2.5, null], "o": {}})");
  ComPtr<IJSONArray> array = testjson::ParseArray(R"([true, "x", {"k": 1}])");
  auto s = NewStream({0xEE});  // a byte of the host's own before ours
  s->pos = 1;
  ASSERT_EQ(JSONSerializerCarto::SaveJSON(object, s), S_OK);
  ASSERT_EQ(JSONSerializerCarto::SaveJSON(array, s), S_OK);
  s->bytes.push_back(0xFF);  // and one after
  std::string objectText = Text(object);
  // The slice skips the host's byte at 0 and takes four count bytes plus the text, hence the end
  // at 1 + 4 + the text's length.
  EXPECT_EQ(std::vector<BYTE>(s->bytes.begin() + 1, s->bytes.begin() + 5 + static_cast<long>(objectText.size())),
            Counted(objectText));

  s->pos = 1;
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &first), S_OK);
  EXPECT_EQ(s->pos, 5 + objectText.size());
  ASSERT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONArray::iid, &second), S_OK);
  // One short of the end: the trailing 0xFF belongs to the host and must not be read.
  EXPECT_EQ(s->pos, s->bytes.size() - 1);
  ASSERT_TRUE(ComPtr<IJSONObject>::QueryFrom(first));
  ASSERT_TRUE(ComPtr<IJSONArray>::QueryFrom(second));
  EXPECT_EQ(Text(first), objectText);
  EXPECT_EQ(Text(second), Text(array));
}

// An interface id that is neither of the JSON ones still moves the stream past the value, 4 count
// bytes and 2 of text, so that later data stays in step.
TEST(StoredJSON, OtherInterfaceIdsReadTheBytesAndMakeNothing) {
  auto s = NewStream(Counted("{}"));
  IUnknown* result = kUntouched;
  EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IColor::iid, &result), S_OK);
  EXPECT_EQ(result, kUntouched);
  EXPECT_EQ(s->pos, 6u);
}

// Each count but those built by `Counted` promises more than the stream holds, or is itself cut
// short. The large ones, up to 0xFFFFFFFF, are tried with and without Stat because the size can be
// checked ahead only when Stat answers. The `Counted` cases have a true count but unusable text,
// which gives E_INVALIDARG instead of a read fault.
TEST(StoredJSON, CountsTheStreamCannotBackAreRefused) {
  struct Case {
    std::vector<BYTE> bytes;
    bool canStat;
    HRESULT hr;
  } cases[] = {
      {{10, 0, 0, 0, '{', '}'}, true, STG_E_READFAULT},
      {{10, 0, 0, 0, '{', '}'}, false, STG_E_READFAULT},
      {{0xFF, 0xFF, 0xFF, 0xFF, '{', '}'}, true, STG_E_READFAULT},
      {{0xFF, 0xFF, 0xFF, 0xFF, '{', '}'}, false, STG_E_READFAULT},
      {{0xF0, 0xFF, 0xFF, 0x7F, '{', '}'}, false, STG_E_READFAULT},
      {{0x00, 0x00, 0x40, 0x00, '{', '}'}, false, STG_E_READFAULT},
      {{2, 0}, true, STG_E_READFAULT},
      {{}, true, STG_E_READFAULT},
      {Counted("{\"a\":"), true, E_INVALIDARG},
      {Counted("[1]"), true, E_INVALIDARG},  // an array where an object was asked for
  };
  for (const auto& c : cases) {
    auto s = NewStream(c.bytes);
    s->canStat = c.canStat;
    IUnknown* result = kUntouched;
    EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &result), c.hr) << c.bytes.size();
    EXPECT_EQ(result, kUntouched);
  }
  // Without a size to check against, what is there is read in growing steps.
  auto s = NewStream(Counted(std::string(3u << 20, ' ') + "{}"));
  // The text is 3 MiB of spaces and then "{}", 3145730 bytes in all. The object is at the very
  // end, so a load that stopped early would find nothing to parse.
  s->canStat = false;
  ComPtr<IUnknown> result;
  EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &result), S_OK);
  EXPECT_TRUE(result);
}

TEST(StoredJSON, StreamFailuresAreReported) {
  ComPtr<IJSONObject> object = Parse(R"({"a": 1})");
  struct Case {
    // The text {"a":1} takes 7 bytes after the 4 of the count. A limit of 6 therefore lets the
    // count through and leaves room for two bytes of text.
    size_t writeLimit;
    bool shortWrites;
    HRESULT hr;
  } cases[] = {
      {0, false, STG_E_WRITEFAULT},  // the count
      {2, true, STG_E_WRITEFAULT},   // the count, taken in part
      {6, false, STG_E_WRITEFAULT},  // the text
      {6, true, STG_E_WRITEFAULT},   // a stream that claims fewer bytes than asked
  };
  // A short write returns S_OK from the stream, so the expected fault can come only from SaveJSON
  // comparing the written count with what it asked for.
  for (const auto& c : cases) {
    auto s = NewStream();
    s->writeLimit = c.writeLimit;
    s->shortWrites = c.shortWrites;
    EXPECT_EQ(JSONSerializerCarto::SaveJSON(object, s), c.hr) << c.writeLimit;
  }
  auto s = NewStream(Counted("{}"));
  s->failReads = true;
  ComPtr<IUnknown> result;
  EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &result), STG_E_READFAULT);
  EXPECT_EQ(JSONSerializerCarto::SaveJSON(object, nullptr), E_POINTER);
  EXPECT_EQ(JSONSerializerCarto::LoadJSON(nullptr, IJSONObject::iid, &result), E_POINTER);
  EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, nullptr), E_POINTER);
}

TEST(StoredJSON, TreeTooDeepToPrintIsAFailureWithNothingWritten) {
  ComPtr<IJSONObject> top = Parse("{}");
  ComPtr<IJSONObject> inner = top;
  // Each pass hangs one more object under the last, while `top` keeps the whole chain alive. Ten
  // levels beyond the limit make sure that printing from `top` goes too deep.
  for (int i = 0; i < kJSONMaxDepth + 10; ++i) {
    ComPtr<IJSONObject> child;
    ASSERT_EQ(inner->CreateMemberObject(u"c", &child), S_OK);
    inner = child;
  }
  auto s = NewStream();
  EXPECT_EQ(JSONSerializerCarto::SaveJSON(top, s), E_FAIL);
  // Not even a count may be there: a host that carries on after the failure would otherwise have
  // half a value in its stream.
  EXPECT_TRUE(s->bytes.empty());
}

// The two directions differ. Without a writer the save succeeds and stores the zero count, so the
// value is dropped and a later load yields nothing. Without a reader or an object the load fails,
// and with E_FAIL, not the E_OUTOFMEMORY of the creation.
TEST(StoredJSON, ObjectsThatCannotBeMade) {
  ComPtr<IJSONObject> object = Parse(R"({"a": 1})");
  {
    com::ScopedCreationFailure fail(CLSID_JSONWriter, E_OUTOFMEMORY);
    auto s = NewStream();
    EXPECT_EQ(JSONSerializerCarto::SaveJSON(object, s), S_OK);
    EXPECT_EQ(s->bytes, (std::vector<BYTE>{0, 0, 0, 0}));
  }
  for (CLSID clsid : {CLSID_JSONReader, CLSID_JSONObject}) {
    com::ScopedCreationFailure fail(clsid, E_OUTOFMEMORY);
    auto s = NewStream(Counted("{}"));
    IUnknown* result = kUntouched;
    EXPECT_EQ(JSONSerializerCarto::LoadJSON(s, IJSONObject::iid, &result), E_FAIL);
    EXPECT_EQ(result, kUntouched);
  }
}

// Hashes through the same kind of array a caller passes, a vector of bytes. The string starts as
// "unchanged", so a call that wrote nothing would show up as that word and not as an empty hash.
String HashOf(const std::string& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  // An empty array may have no data to point at, and memcpy must not be given a null pointer even
  // for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  BString hash(u"unchanged");
  JSONSerializerCarto::GenerateUniqueHashString(array, hash);
  SafeArrayDestroy(array);
  return hash.ToString();
}

// The inputs reach past one 64-byte MD5 block: the 62 characters fit in one, but not with their
// padding and length, and the 80 digits fill one and start another.
TEST(StoredJSON, HashStringsAreMd5) {
  struct Case {
    std::string bytes;
    const char16_t* md5;
  } cases[] = {
      // RFC 1321, appendix A.5
      {"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", u"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", u"d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(HashOf(c.bytes).str(), c.md5) << c.bytes;

  BString hash(u"unchanged");
  // A null array is no error and is not hashed as empty input; the string keeps its old value.
  JSONSerializerCarto::GenerateUniqueHashString(nullptr, hash);
  EXPECT_EQ(hash.ToString(), u"unchanged");
}

TEST(StoredJSON, UniqueStringsAreNewHexEachTime) {
  String a, b;
  JSONSerializerCarto::GenerateUniqueString(a);
  JSONSerializerCarto::GenerateUniqueString(b);
  for (const String* s : {&a, &b}) {
    // Checked before the characters, since an empty string would pass the loop below without a
    // single comparison.
    ASSERT_EQ(s->GetLength(), 32);
    for (char16_t ch : s->str()) EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')) << s->ToUtf8();
  }
  EXPECT_FALSE(a == b);
}

}  // namespace
