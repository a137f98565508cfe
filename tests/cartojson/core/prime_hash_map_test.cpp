// PrimeHashMap and FixedHashMap: hashing, growth through the prime table, replacement, copies.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ComObject.h"
#include "tessik/PrimeHashMap.h"

namespace {

// Counts the references it holds beyond the test's own.
struct Counted final : ComObject<IUnknown> {
  // Raised by the constructor and lowered by the destructor, so this is the number of living
  // objects: one object held by two pointers still counts as 1.
  static std::atomic<int> alive;
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};
std::atomic<int> Counted::alive{0};

// Both hashes start at 0 and fold in one character at a time, with factor 37 for PrimeHashMap and
// 33 for FixedHashMap. For "abc", (97 * 37 + 98) * 37 + 99 = 136518 and (97 * 33 + 98) * 33 + 99 =
// 108966. The remainders are taken by the bucket counts 3, 7 and 17 seen in the tests below.
TEST(PrimeHashMap, HashesAsDocumented) {
  EXPECT_EQ(PrimeHashMap<int>::Hash(u"abc"), 136518u);
  EXPECT_EQ(136518u % 3, 0u);
  EXPECT_EQ(136518u % 7, 4u);
  EXPECT_EQ(FixedHashMap::Hash(u"abc"), 108966u);
  EXPECT_EQ(108966u % 17, 13u);
  EXPECT_EQ(PrimeHashMap<int>::Hash(u""), 0u);
}

// The threshold is two thirds of the bucket count, rounded down: 7 * 2 / 3 gives 4 and 193 * 2 / 3
// gives 128. A size of 0 still gets three buckets.
TEST(PrimeHashMap, StartsAtTheFirstPrimeNotBelowTheSize) {
  struct Case {
    int32_t size, buckets, threshold;
  } cases[] = {{0, 3, 2}, {1, 3, 2}, {3, 3, 2}, {4, 7, 4}, {100, 193, 128}};
  for (const auto& c : cases) {
    PrimeHashMap<int> m(c.size);
    EXPECT_EQ(m.BucketCount(), c.buckets) << c.size;
    EXPECT_EQ(m.Threshold(), c.threshold) << c.size;
    EXPECT_EQ(m.Count(), 0);
  }
}

// The table grows when an insert takes the count past the threshold, not when it reaches it. With
// 7 buckets and threshold 4, the fourth entry fits and the fifth moves the map to 11 buckets.
TEST(PrimeHashMap, GrowsThroughThePrimeTable) {
  // entry count after which the bucket count and threshold change
  struct Step {
    int32_t inserted, buckets, threshold;
  } steps[] = {{2, 3, 2}, {3, 7, 4}, {4, 7, 4}, {5, 11, 7}, {7, 11, 7}, {8, 23, 15}, {15, 23, 15}, {16, 47, 31}, {32, 97, 64}};
  PrimeHashMap<int> m(1);
  int next = 0;
  for (const auto& s : steps) {
    // The inserted column is a running total and next carries over between steps, so a single map
    // goes through every growth.
    while (next < s.inserted) {
      String key = String::Format(u"key%d", next);
      EXPECT_EQ(m.Insert(key, next), S_OK);
      ++next;
    }
    EXPECT_EQ(m.Count(), s.inserted);
    EXPECT_EQ(m.BucketCount(), s.buckets) << s.inserted;
    EXPECT_EQ(m.Threshold(), s.threshold) << s.inserted;
  }
  // Entries inserted before a growth must still be found afterwards, since a new bucket count
  // changes the remainder that a hash gives.
  for (int i = 0; i < next; ++i) {
    const int* v = m.Find(String::Format(u"key%d", i));
    ASSERT_TRUE(v) << i;
    EXPECT_EQ(*v, i);
  }
}

TEST(PrimeHashMap, ReplacesWithoutGrowingAndKeysAreExact) {
  PrimeHashMap<String> m(0);
  m.Insert(u"a", u"1");
  m.Insert(u"b", u"2");
  m.Insert(u"c", u"3");
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(m.BucketCount(), 7);
  m.Insert(u"b", u"two");
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(m.BucketCount(), 7);
  EXPECT_EQ(*m.Find(u"b"), u"two");

  m.Insert(u"A.png", u"upper");
  m.Insert(u"a.png", u"lower");
  EXPECT_EQ(*m.Find(u"A.png"), u"upper");
  EXPECT_EQ(*m.Find(u"a.png"), u"lower");
  EXPECT_EQ(m.Find(u"A.PNG"), nullptr);
}

// Keys with the same full hash share a bucket at any bucket count, so growing can't separate them
// and the lookup has to compare the key text. Replacing "B=" must leave "Ab" alone, and the final
// count is 3 + 20 = 23 because the replacement adds nothing.
TEST(PrimeHashMap, KeysWithEqualHashesStayApart) {
  // 'A' * 37 + 'b' == 'B' * 37 + '=' == 'C' * 37 + 0x18 == 2503.
  const OLECHAR* keys[] = {u"Ab", u"B=", u"C\x18"};
  for (const OLECHAR* k : keys) ASSERT_EQ(PrimeHashMap<int>::Hash(k), 2503u);
  PrimeHashMap<int> m(0);
  for (int i = 0; i < 3; ++i) m.Insert(keys[i], i);
  for (int i = 0; i < 20; ++i) m.Insert(String::Format(u"k%d", i), 100 + i);  // grow past them
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m.Find(keys[i]));
    EXPECT_EQ(*m.Find(keys[i]), i);
  }
  m.Insert(u"B=", 7);
  EXPECT_EQ(*m.Find(u"B="), 7);
  EXPECT_EQ(*m.Find(u"Ab"), 0);
  EXPECT_EQ(m.Count(), 23);
}

TEST(PrimeHashMap, ComValuesAreReleasedOnceByEachCopy) {
  ASSERT_EQ(Counted::alive, 0);
  {
    PrimeHashMap<ComPtr<IUnknown>> cache(1);
    ComPtr<IUnknown> a = MakeComObject<Counted, IUnknown>();
    ComPtr<IUnknown> b = MakeComObject<Counted, IUnknown>();
    cache.Insert(u"a.png", a);
    cache.Insert(u"b.png", b);
    cache.Insert(u"b.png", a);  // b's reference goes
    // The map dropped its reference to b when the entry was replaced, so this reset releases the
    // last one and destroys the object. Object a remains, held by the test and by two entries.
    b.Reset();
    EXPECT_EQ(Counted::alive, 1);
    {
      PrimeHashMap<ComPtr<IUnknown>> copy(cache);
      EXPECT_EQ(copy.Count(), 2);
      EXPECT_EQ(copy.BucketCount(), cache.BucketCount());
      PrimeHashMap<ComPtr<IUnknown>> moved(std::move(copy));
      EXPECT_EQ(copy.Count(), 0);  // NOLINT: moved-from is empty and destructible
      EXPECT_EQ(copy.Find(u"a.png"), nullptr);
      EXPECT_TRUE(moved.Find(u"a.png"));
      // A moved-from map takes entries again rather than dropping them.
      EXPECT_EQ(copy.Insert(u"c.png", a), S_OK);
      ASSERT_TRUE(copy.Find(u"c.png"));
      EXPECT_EQ(copy.Count(), 1);
    }
    // The copies made in the inner scope are gone by now. Had they released references that
    // belonged to the cache, the object would die here and the count below would be 0.
    a.Reset();
    EXPECT_EQ(Counted::alive, 1);  // the cache still holds it
  }
  EXPECT_EQ(Counted::alive, 0);
}

// A hundred entries in 17 buckets means that buckets must hold several entries each, and none may
// be lost. Inserting "credit 5" again replaces its value, so the count stays at 100.
TEST(FixedHashMap, NeverGrows) {
  FixedHashMap m;
  for (int i = 0; i < 100; ++i) m.Insert(String::Format(u"credit %d", i), String::Format(u"%d", i));
  m.Insert(u"credit 5", u"again");
  EXPECT_EQ(m.Count(), 100);
  EXPECT_EQ(m.BucketCount(), 17);
  EXPECT_EQ(*m.Find(u"credit 5"), u"again");
  // The copy is taken before the source gets another entry, so finding that entry in the copy
  // would mean that the two share storage.
  FixedHashMap copy = m;
  m.Insert(u"only in source", u"x");
  EXPECT_EQ(copy.Count(), 100);
  EXPECT_EQ(copy.Find(u"only in source"), nullptr);
  int visited = 0;
  copy.ForEach([&](const String&, const String&) { ++visited; });
  EXPECT_EQ(visited, 100);
  FixedHashMap moved = std::move(copy);
  copy.Insert(u"after the move", u"kept");  // NOLINT: a moved-from map is reused
  ASSERT_TRUE(copy.Find(u"after the move"));
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(moved.Count(), 100);
}

}  // namespace
