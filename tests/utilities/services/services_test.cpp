// Service records and scoped owners, and the message connection's scoped setters on real
// connections and the process's message logger.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "support/TempFolder.h"
#include "tessik/HttpUtils.h"
#include "tessik/ServiceUtilities.h"

namespace {

using namespace ServiceUtilities;

// Release returns the count that remains, which is the count from before the AddRef.
ULONG Refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(ServiceRecords, ServerObjectNameItemsCountTheirReferenceThroughCopiesAndMoves) {
  sServerObjectNameItem empty;
  EXPECT_EQ(empty.id, -1);
  EXPECT_EQ(empty.object, nullptr);
  EXPECT_EQ(empty.name.Length(), 0u);
  EXPECT_EQ(empty.type.Length(), 0u);

  ComPtr<IPropertySet> set;
  ASSERT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
  // Later counts are compared with this one, so the test does not depend on how many references a
  // new set starts with.
  const ULONG base = Refs(set.Get());
  {
    sServerObjectNameItem item;
    item.object = set.Get();
    // The item releases its object at its end but takes no reference when the field is set
    // directly, so the test has to add that one itself.
    set->AddRef();
    item.name = u"Roads";
    item.type = u"MapServer";
    item.id = 7;
    sServerObjectNameItem copy(item);
    // One reference for item and one for copy.
    EXPECT_EQ(Refs(set.Get()), base + 2);
    sServerObjectNameItem moved(std::move(copy));
    // The move hands the reference over and empties the source, so the total stays at base + 2.
    EXPECT_EQ(copy.object, nullptr);
    EXPECT_EQ(Refs(set.Get()), base + 2);
    EXPECT_EQ(moved.name.view(), u"Roads");
    EXPECT_EQ(moved.id, 7);
    sServerObjectNameItem assigned;
    assigned = moved;
    assigned = assigned;  // itself: nothing changes
    // Held by item, moved and assigned. Assigning an item to itself must not release the object it
    // still needs.
    EXPECT_EQ(Refs(set.Get()), base + 3);
    // Drops the reference assigned had and takes over the one from moved: 3 goes to 2.
    assigned = std::move(moved);
    EXPECT_EQ(Refs(set.Get()), base + 2);
    // Copying an empty item releases the old object and resets the id, which leaves item as the
    // only holder.
    assigned = empty;
    EXPECT_EQ(Refs(set.Get()), base + 1);
    EXPECT_EQ(assigned.id, -1);
  }
  EXPECT_EQ(Refs(set.Get()), base);
}

TEST(ServiceRecords, CompareNoCaseOfEveryMix) {
  OLECHAR upper[] = u"MapServer";
  OLECHAR lower[] = u"mapserver";
  // The arrays are not const, so casting both, one or neither covers the four mixes of const and
  // plain pointers.
  EXPECT_EQ(CompareNoCase(static_cast<const OLECHAR*>(upper), static_cast<const OLECHAR*>(lower)), 0);
  EXPECT_EQ(CompareNoCase(upper, static_cast<const OLECHAR*>(lower)), 0);
  EXPECT_EQ(CompareNoCase(static_cast<const OLECHAR*>(upper), lower), 0);
  EXPECT_EQ(CompareNoCase(upper, lower), 0);
  // A null on either side gives the same positive value, so the sign does not tell which side was
  // null.
  EXPECT_EQ(CompareNoCase(static_cast<const OLECHAR*>(nullptr), u"x"), 0x7FFFFFFF);
  EXPECT_EQ(CompareNoCase(u"x", static_cast<const OLECHAR*>(nullptr)), 0x7FFFFFFF);
  EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_GT(CompareNoCase(u"b", u"A"), 0);

  // The minor number comes first: (3, 11, 1103) is minor 3, major 11.
  CExtVersion version(3, 11, 1103);
  CExtVersion copy = version;
  EXPECT_EQ(copy.GetMinorVersion(), 3);
  EXPECT_EQ(copy.GetMajorVersion(), 11);
  EXPECT_EQ(copy.GetFullVersion(), 1103);
  ServiceConstants::UserTypeExtensionMap map;
  map.entries[u"layer"] = u".lyr";
  ServiceConstants::UserTypeExtensionMap other;
  other.entries[u"old"] = u".x";
  // Assignment replaces the entries and does not merge them, so "old" is gone afterwards.
  other = map;
  other = other;
  EXPECT_EQ(other.entries, map.entries);
  PortalItemInfo item(u"id1", u"https://p.test/item");
  PortalItemInfo moved = std::move(item);
  EXPECT_EQ(moved.url.view(), u"https://p.test/item");
  sFieldDefinition field(u"NAME", u"Name", u"esriFieldTypeString");
  EXPECT_EQ(field.alias, u"Name");
}

TEST(ServiceRecords, ScopedOwnersDeleteWhatTheyHoldOnceAndOnlyThat) {
  SAFEARRAY* kept = SafeArrayCreateVector(VT_UI1, 0, 4);
  {
    AutoSafeArray a(SafeArrayCreateVector(VT_UI1, 0, 8));
    AutoSafeArray b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    AutoSafeArray c(SafeArrayCreateVector(VT_UI1, 0, 2));
    c = std::move(b);  // c's first array goes, b's is c's now
    AutoSafeArray d(kept);
    // After release the owner no longer destroys the array, which is why destroying kept below
    // succeeds.
    EXPECT_EQ(d.release(), kept);
  }
  EXPECT_EQ(SafeArrayDestroy(kept), S_OK) << "a released array is the caller's";

  tessiktest::TempFolder temp;
  // The folder holds a subfolder with a file, so deleting it has to work through the whole tree.
  std::filesystem::create_directories(temp / "a/b");
  std::ofstream(temp / "a/b/f.txt") << "x";
  std::filesystem::create_directories(temp / "kept");
  std::ofstream(temp / "file.txt") << "x";
  {
    AutoDeleteFolder none;
    AutoDeleteFolder detached(temp.Path("kept"));
    // Detaching gives up the path, so "kept" survives the end of the block.
    detached.DetachFromFolder();
    AutoDeleteFolder folder;
    folder.SetFolder(temp.Path("a"));
    AutoDeleteFolder second = folder;  // whichever goes second finds nothing
    AutoDeleteFile file(temp.Path("file.txt"));
  }
  EXPECT_FALSE(temp.Has("a"));
  EXPECT_TRUE(temp.Has("kept"));
  EXPECT_FALSE(temp.Has("file.txt"));
}

TEST(ServiceTypeNames, TheThirteenWordsInOrder) {
  // Entries are found by position, so a word inserted near the front would shift SceneServer away
  // from index 5.
  EXPECT_EQ(ServiceTypeNames[0], u"MapServer");
  EXPECT_EQ(ServiceTypeNames[5], u"SceneServer");
  EXPECT_EQ(ServiceTypeNames[kServiceTypeNameCount - 1], u"OGCFeatureServer");
}

ComPtr<IMessageConnection> Connection() {
  ComPtr<IMessageConnection> c;
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(CreateObject(kMessageConnectionClass, &c), S_OK);
  return c;
}

// Asks the object itself for the REST interface, so a test sees what the connection holds and not
// what a setter remembers.
LONG Timeout(IUnknown* c) {
  LONG seconds = 0;
  ComPtr<IMessageConnectionREST>::QueryFrom(c)->get_Timeout(&seconds);
  return seconds;
}

// The getter is passed as a member pointer, so one function reads either flag. The result is
// compared with VARIANT_FALSE because VARIANT_TRUE is -1, not 1.
bool Flag(IUnknown* c, HRESULT (IMessageConnectionCache::*get)(VARIANT_BOOL*)) {
  VARIANT_BOOL on = VARIANT_FALSE;
  (ComPtr<IMessageConnectionCache>::QueryFrom(c).Get()->*get)(&on);
  return on != VARIANT_FALSE;
}

TEST(MessageConnectionSetters, EachPutsBackWhatItFound) {
  auto connection = Connection();
  auto rest = ComPtr<IMessageConnectionREST>::QueryFrom(connection.Get());
  const auto caching = &IMessageConnectionCache::get_CacheResponses;
  const auto own = &IMessageConnectionCache::get_UseInMemoryCache;
  {
    AutoTimeout same(rest.Get(), 60L);  // already 60: neither written nor put back
    // Has to survive the block: a setter that restored regardless would bring back 60.
    rest->put_Timeout(30);
  }
  EXPECT_EQ(Timeout(connection.Get()), 30);
  {
    AutoTimeout shorter(rest.Get(), std::chrono::seconds(5));
    EXPECT_EQ(Timeout(connection.Get()), 5);
    // Made while the timeout is 5, yet 30 has to be back once both have ended.
    AutoTimeout copy(shorter);
    AutoSetCacheResponses cache(connection.Get(), true);
    EXPECT_TRUE(Flag(connection.Get(), caching));
    AutoSetCacheResponses cacheCopy = cache;
  }
  EXPECT_EQ(Timeout(connection.Get()), 30);
  EXPECT_FALSE(Flag(connection.Get(), caching));
  {
    // Turning on the own cache turns on caching too, so the end has to put back both flags.
    AutoSetUseInMemoryCache inMemory(connection.Get(), true);
    EXPECT_TRUE(Flag(connection.Get(), own));
    EXPECT_TRUE(Flag(connection.Get(), caching)) << "an own cache is used only while caching";
  }
  EXPECT_FALSE(Flag(connection.Get(), own));
  EXPECT_FALSE(Flag(connection.Get(), caching));

  // Nothing to act on: nothing happens either way.
  AutoTimeout none(nullptr, 5L);
  AutoSetCacheResponses noCache(nullptr, true);
  AutoSetUseInMemoryCache noOwn(nullptr, true);
  ComPtr<IPropertySet> other;
  ASSERT_EQ(CreateObject(CLSID_PropertySet, &other), S_OK);
  AutoTimeout wrong(reinterpret_cast<IMessageConnectionREST*>(other.Get()), 5L);
}

// The setter is given no logger, so the change is visible through this pointer only because both
// reach the same one.
TEST(MessageConnectionSetters, TheLoggerFlagIsTheProcesssOne) {
  ComPtr<IMessageLogger> logger;
  ASSERT_EQ(CreateObject(kMessageLoggerClass, &logger), S_OK);
  // Starts as the opposite of the value expected first, so a read that wrote nothing would fail
  // the check.
  VARIANT_BOOL show = VARIANT_TRUE;
  logger->put_ShowUI(VARIANT_TRUE);
  {
    HttpUtils::AutoSetMessageLoggerShowUI off(false);
    logger->get_ShowUI(&show);
    EXPECT_EQ(show, VARIANT_FALSE);
  }
  logger->get_ShowUI(&show);
  EXPECT_EQ(show, VARIANT_TRUE);
  // The flag outlasts the test, so it is left off for whatever runs next in this process.
  logger->put_ShowUI(VARIANT_FALSE);
}

}  // namespace
