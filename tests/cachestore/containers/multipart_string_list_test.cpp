/*
 * Checks that copying and assigning a MultiPartStringList carries over its number, text and parts,
 * and that the results don't change with the source.
 */
#include "tessik/MultiPartStringList.h"

#include <gtest/gtest.h>

#include <type_traits>

// Allows deleting a derived object through a pointer to this type.
static_assert(std::has_virtual_destructor_v<MultiPartStringList>);

namespace {
MultiPartStringList Sample() {
  MultiPartStringList list;
  list.number = 3;
  list.text = u"layers";
  list.parts = {String(u"roads"), String(u"rivers"), String(u"")};
  return list;
}

void ExpectSample(const MultiPartStringList& list) {
  EXPECT_EQ(list.number, 3);
  EXPECT_EQ(list.text, u"layers");
  // ASSERT stops here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(list.parts.size(), 3u);
  EXPECT_EQ(list.parts[0], u"roads");
  EXPECT_EQ(list.parts[1], u"rivers");
  EXPECT_EQ(list.parts[2], u"");
}
}  // namespace

TEST(MultiPartStringList, CopiesAreIndependentOfTheSource) {
  MultiPartStringList source = Sample();
  MultiPartStringList copy(source);
  MultiPartStringList assigned;
  assigned.number = 9;
  // Four old parts against three new ones: leftovers would show in the size.
  assigned.parts = {String(u"old"), String(u"older"), String(u"oldest"), String(u"gone")};
  assigned = source;

  source.number = 0;
  source.text = u"changed";
  source.parts.clear();
  ExpectSample(copy);
  ExpectSample(assigned);
}

TEST(MultiPartStringList, SelfAssignmentKeepsTheMembers) {
  MultiPartStringList list = Sample();
  MultiPartStringList& same = list;
  list = same;
  ExpectSample(list);
}
