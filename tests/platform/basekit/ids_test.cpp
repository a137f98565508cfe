/*
 * Checks the building blocks for hashes, identifiers, locks and timing. Digests are compared with
 * published test vectors, and GUIDs are made, printed and parsed back through both the Guid class
 * and the Windows-style calls. The lock tests use short-lived threads to see from outside whether
 * the lock is held. Timer checks compare readings only with each other or with zero, so they do
 * not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/basekit/Digest.h"
#include "platform/basekit/Guid.h"
#include "platform/basekit/Sync.h"
#include "platform/basekit/Timer.h"
#include "platform/ole/Uuid.h"

namespace {
TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    const char* md5;
    const char* sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
       "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Digest::Md5Hex(c.input.data(), c.input.size()).ToUtf8(), c.md5) << c.input;
    EXPECT_EQ(Digest::Sha256Hex(c.input.data(), c.input.size()).ToUtf8(), c.sha256) << c.input;
  }
  // Binary input, and the bytes match the text.
  const unsigned char bin[] = {0x00, 0xff, 0x10};
  // The data starts with a zero byte, so this works only if the given length is used and not a
  // terminator.
  Digest::Md5Bytes d = Digest::Md5(bin, sizeof bin);
  EXPECT_EQ(Digest::ToHex(d.data(), d.size()), Digest::Md5Hex(bin, sizeof bin));
  // Null with length 0 counts as empty input and gives the same digest as "" in the table.
  EXPECT_EQ(Digest::Md5Hex(nullptr, 0).ToUtf8(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Uuid, RandomVersion4AndTextForms) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) {
    Guid g = Guid::NewGuid();
    EXPECT_FALSE(g.IsNull());
    String text = g.ToUuidString();
    ASSERT_EQ(text.GetLength(), 36);
    // With groups of 8, 4 and 4 digits and their hyphens, index 14 is the first digit of the third
    // group, which holds the version. Index 19 starts the fourth group, whose first digit holds
    // the variant.
    EXPECT_EQ(text[14], u'4') << "version 4";
    EXPECT_NE(std::u16string(u"89ab").find(text[19]), std::u16string::npos) << "RFC variant";
    seen.insert(text.str());
    Guid back;
    ASSERT_TRUE(back.FromString(g.ToString()));
    EXPECT_EQ(back, g);
  }
  // A set drops duplicates, so 100 entries mean that no two GUIDs were equal.
  EXPECT_EQ(seen.size(), 100u);

  String plain = NewUuidString(false);
  // The 36 characters less the four hyphens.
  EXPECT_EQ(plain.GetLength(), 32);
  EXPECT_EQ(plain.Find(u'-'), -1);
  EXPECT_EQ(NewUuidString().GetLength(), 36);
  Guid g;
  EXPECT_FALSE(g.FromString(u"not a guid"));
  EXPECT_TRUE(g.IsNull());
}

TEST(Uuid, RpcAndOleCalls) {
  constexpr GUID known = MakeGuid("{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
  RPC_WSTR text = nullptr;
  ASSERT_EQ(UuidToStringW(&known, &text), RPC_S_OK);
  EXPECT_EQ(std::u16string(text), u"00a5cb41-52da-11d0-a8f2-00608c85ede5");
  UUID back{};
  EXPECT_EQ(UuidFromStringW(text, &back), RPC_S_OK);
  EXPECT_EQ(back, known);
  // The call frees the string and also clears the caller's pointer.
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);
  // The RPC form has no braces and the OLE form requires them, so each parser refuses the other's
  // text.
  EXPECT_EQ(UuidFromStringW(u"{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}", &back), RPC_S_INVALID_STRING_UUID);

  OLECHAR buf[39];
  // 38 characters with the braces plus the terminator make 39; with room for only 38 the call
  // returns 0.
  EXPECT_EQ(StringFromGUID2(known, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
  EXPECT_EQ(StringFromGUID2(known, buf, 38), 0);
  LPOLESTR iid = nullptr;
  ASSERT_EQ(StringFromIID(known, &iid), S_OK);
  EXPECT_EQ(std::u16string(iid), u"{00A5CB41-52DA-11D0-A8F2-00608C85EDE5}");
  IID parsed{};
  EXPECT_EQ(IIDFromString(iid, &parsed), S_OK);
  EXPECT_EQ(parsed, known);
  // StringFromIID allocates the text, and the caller has to free it with this call.
  CoTaskMemFree(iid);
  EXPECT_EQ(CLSIDFromString(u"00a5cb41-52da-11d0-a8f2-00608c85ede5", &parsed), CO_E_CLASSSTRING) << "braces needed";

  GUID a{}, b{};
  EXPECT_EQ(CoCreateGuid(&a), S_OK);
  EXPECT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
}

TEST(CriticalSection, ReentrantAndExclusive) {
  QzCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter()) << "the holder enters again";
  bool otherGot = true;
  // Tried from another thread, because the holder would get in again. The join comes before the
  // result is read, so a plain bool is enough.
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  cs.Leave();
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot) << "still held once";
  cs.Leave();
  std::thread([&] {
    otherGot = cs.TryEnter();
    // The thread that took the lock has to give it back before it ends.
    if (otherGot) cs.Leave();
  }).join();
  EXPECT_TRUE(otherGot);

  // Counting under the lock from several threads loses nothing.
  long count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Taken twice per round, so re-entry is tested under contention too. The counter is a
        // plain long, and 4 threads times 10000 rounds must give 40000.
        QzAutoLock outer(cs);
        QzAutoLock inner(cs);
        ++count;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);

  CRITICAL_SECTION w;
  InitializeCriticalSection(&w);
  EnterCriticalSection(&w);
  EXPECT_EQ(TryEnterCriticalSection(&w), TRUE);
  LeaveCriticalSection(&w);
  LeaveCriticalSection(&w);
  DeleteCriticalSection(&w);
  // Deleting also clears the pointer in the structure.
  EXPECT_EQ(w.mutex, nullptr);
}

TEST(HiResTimer, ReadsWithoutStopping) {
  HiResTimer t;
  EXPECT_EQ(t.GetMilliseconds(), 0.0) << "unstarted";
  t.StartMeasurement();
  double a = t.GetMilliseconds();
  double b = t.GetMilliseconds();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a) << "reading does not restart it";
  // A copy carries the start time along, so its reading cannot be below the earlier one.
  HiResTimer copy = t;
  EXPECT_GE(copy.GetMilliseconds(), b);
}
}  // namespace
