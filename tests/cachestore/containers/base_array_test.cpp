/*
 * Pins down how BaseArray allocates, grows, copies and fails, by reading and writing its public
 * fields directly. Two helpers prepare the unusual states: Borrow points an array at memory it
 * doesn't own, and WithoutBlock gives an array that has no memory yet. Add reports trouble in
 * different ways depending on the state, by returning false or by throwing, and the tests keep
 * these apart. Copies are checked for having their own block and for leaving the source or
 * borrowed buffer unchanged.
 */
#include "tessik/BaseArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Capacities seen while appending `total` items, one entry per change (the first included).
template <class T>
std::vector<int32_t> CapacitiesWhileAdding(BaseArray<T>& a, int total) {
  // Starting with the current capacity makes back() valid in the loop and puts the initial block
  // in the result.
  std::vector<int32_t> seen{a.capacity};
  for (int i = 0; i < total; ++i) {
    EXPECT_TRUE(a.Add(static_cast<T>(i)));
    if (a.capacity != seen.back()) seen.push_back(a.capacity);
  }
  return seen;
}

// Turns a default array into one that borrows `buffer` (the layout is public for this).
void Borrow(BaseArray<double>& a, double* buffer, int32_t capacity, int32_t count) {
  // The default block must be freed before its pointer is overwritten, or it would leak. The array
  // passed in must therefore still own its block, and the buffer must outlive the array's use of
  // it.
  HeapFree(a.heap, 0, a.elements);
  a.elements = buffer;
  a.capacity = capacity;
  a.count = count;
  a.owns = false;
}

// An owning array without a block, as a copy of an empty borrowed array leaves it.
BaseArray<double> WithoutBlock() {
  BaseArray<double> empty;
  Borrow(empty, nullptr, 0, 0);
  return BaseArray<double>(empty);
}

}  // namespace

TEST(BaseArray, DefaultArrayOwnsA64ByteBlockOnTheProcessHeap) {
  BaseArray<double> a;
  EXPECT_EQ(a.heap, GetProcessHeap());
  EXPECT_NE(a.elements, nullptr);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 8);
  EXPECT_TRUE(a.owns);
}

TEST(BaseArray, EightByteElementsGrowByHalf) {
  BaseArray<double> doubles;
  // The sequence fits (capacity + 1) * 3 / 2 in integer arithmetic: 8 gives 27 / 2 = 13, 13 gives
  // 21, and 118 gives 178. Item 119 is the first that doesn't fit into 118, so it forces the last
  // step.
  EXPECT_EQ(CapacitiesWhileAdding(doubles, 119), (std::vector<int32_t>{8, 13, 21, 33, 51, 78, 118, 178}));
  for (int i = 0; i < 119; ++i) ASSERT_EQ(doubles.elements[i], i);

  BaseArray<void*> pointers;
  pointers.Add(&pointers);
  pointers.Add(nullptr);
  EXPECT_EQ(pointers.capacity, 8);
  EXPECT_EQ(pointers.elements[0], &pointers);
  EXPECT_EQ(pointers.elements[1], nullptr);
}

TEST(BaseArray, FourByteElementsKeepTheirValuesWhileGrowing) {
  BaseArray<LONG> levels;
  EXPECT_EQ(levels.capacity, 16);  // 64 bytes
  for (LONG i = 0; i < 100; ++i) ASSERT_TRUE(levels.Add(-i));
  EXPECT_EQ(levels.count, 100);
  EXPECT_GE(levels.capacity, 100);
  for (LONG i = 0; i < 100; ++i) ASSERT_EQ(levels.elements[i], -i);
}

TEST(BaseArray, CopyHoldsThePrivateWholeBlock) {
  BaseArray<double> source;
  source.Add(1.5);
  source.Add(2.5);
  // Index 5 lies past the count of 2 but inside the capacity of 8. A copy limited to the count
  // would lose the 42.
  source.elements[5] = 42.0;  // beyond the count, still copied

  BaseArray<double> copy(source);
  BaseArray<double> assigned;
  assigned.Add(9.0);
  assigned = source;

  for (BaseArray<double>* a : {&copy, &assigned}) {
    EXPECT_NE(a->elements, source.elements);
    EXPECT_TRUE(a->owns);
    EXPECT_EQ(a->count, 2);
    EXPECT_EQ(a->capacity, 8);
    EXPECT_EQ(a->elements[0], 1.5);
    EXPECT_EQ(a->elements[1], 2.5);
    EXPECT_EQ(a->elements[5], 42.0);
  }
  // Changing the source, both in place and by adding, must not show in either copy.
  source.elements[0] = -1.0;
  source.Add(3.5);
  EXPECT_EQ(copy.elements[0], 1.5);
  EXPECT_EQ(copy.count, 2);
  EXPECT_EQ(assigned.elements[0], 1.5);
  EXPECT_EQ(assigned.count, 2);
}

TEST(BaseArray, CopyOfABorrowedArrayOwnsItsOwnBlock) {
  double buffer[4] = {1, 2, 3, 4};
  BaseArray<double> borrowed;
  Borrow(borrowed, buffer, 4, 3);
  {
    // Three of four places are used, so the 9 fills the last one and the 10 forces growth to 8.
    // The 9 lands in the copy's own block, which is why buffer[3] still holds 4 afterwards.
    BaseArray<double> copy(borrowed);
    EXPECT_TRUE(copy.owns);
    EXPECT_EQ(copy.heap, GetProcessHeap());
    EXPECT_EQ(copy.capacity, 4);
    EXPECT_TRUE(copy.Add(9));
    EXPECT_TRUE(copy.Add(10));  // the copy may grow, the borrowed block could not
    EXPECT_EQ(copy.capacity, 8);
  }
  EXPECT_EQ(buffer[3], 4);
}

TEST(BaseArray, AssignmentOverABorrowedArrayLeavesTheBorrowedBlockAlone) {
  double buffer[2] = {7, 8};
  BaseArray<double> target;
  // The buffer is on the stack, so assignment must drop the pointer without freeing it and take a
  // block of its own.
  Borrow(target, buffer, 2, 2);
  BaseArray<double> source;
  source.Add(1);
  target = source;
  EXPECT_TRUE(target.owns);
  EXPECT_NE(target.elements, buffer);
  EXPECT_EQ(target.elements[0], 1);
  EXPECT_EQ(buffer[0], 7);
}

TEST(BaseArray, ArrayWithoutBlockTakesAFirstBlockOnAdd) {
  // Having no block is a valid state: the first Add allocates the usual 8 places instead of
  // failing. The second half reaches the same state by assignment over an array that had a block.
  BaseArray<double> copy = WithoutBlock();
  EXPECT_EQ(copy.elements, nullptr);
  EXPECT_EQ(copy.capacity, 0);
  EXPECT_TRUE(copy.Add(4.0));
  EXPECT_EQ(copy.capacity, 8);
  EXPECT_EQ(copy.count, 1);
  EXPECT_EQ(copy.elements[0], 4.0);

  BaseArray<double> assigned;
  assigned.Add(1.0);
  assigned = WithoutBlock();
  EXPECT_EQ(assigned.elements, nullptr);
  EXPECT_EQ(assigned.capacity, 0);
  EXPECT_TRUE(assigned.Add(5.0));
  EXPECT_EQ(assigned.elements[0], 5.0);
}

TEST(BaseArray, AssignmentFromABlocklessSourceWithCapacityLeavesNothingToWriteThrough) {
  double buffer[1];
  BaseArray<double> odd;
  Borrow(odd, buffer, 4, 2);
  odd.elements = nullptr;  // a capacity without a block
  BaseArray<double> target;
  // Assignment must not take over the capacity of 4 with a null pointer, since Add would then see
  // room and write through null. With everything at zero, the next Add allocates first.
  target = odd;
  EXPECT_EQ(target.elements, nullptr);
  EXPECT_EQ(target.count, 0);
  EXPECT_EQ(target.capacity, 0);
  EXPECT_TRUE(target.Add(1.0));
  EXPECT_EQ(target.elements[0], 1.0);

  // The copy constructor treats the same source differently and throws.
  EXPECT_THROW(BaseArray<double> copy(odd), std::bad_alloc);
}

TEST(BaseArray, SelfAssignmentKeepsTheElements) {
  BaseArray<double> a;
  a.Add(3.0);
  BaseArray<double>& same = a;
  // An assignment that freed its own block before copying would lose the 3.0 here.
  a = same;
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.elements[0], 3.0);
}

TEST(BaseArray, CountOutsideTheBlockIsOutOfBounds) {
  // A negative count, and a count beyond the capacity of an owned block, which growing would
  // copy past the end of both blocks.
  for (const int32_t count : {-1, INT32_MIN, 9, 1000}) {
    SCOPED_TRACE(count);
    BaseArray<double> a;
    // The capacity is 8, so 9 is the first count beyond it; a count of 8 would just mean a full
    // array. The rejected Add must leave both fields as they were.
    a.count = count;
    try {
      a.Add(1.0);
      FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "value outside of BaseArray bounds");
    }
    EXPECT_EQ(a.count, count);
    EXPECT_EQ(a.capacity, 8);
    a.count = 0;
  }
}

TEST(BaseArray, EmptyBorrowedArrayWithoutRoomThrowsTheReservedText) {
  BaseArray<double> a;
  Borrow(a, nullptr, 0, 0);
  try {
    a.Add(1.0);
    FAIL() << "no exception";
  } catch (const char* text) {
    // The thrown value is a plain string, so a handler for std::exception wouldn't catch it.
    EXPECT_STREQ(text, "Reserved is less than elements");
  }
}

TEST(BaseArray, FullBorrowedArrayRefusesTheItem) {
  double buffer[2] = {1, 2};
  BaseArray<double> a;
  Borrow(a, buffer, 2, 2);
  // A full borrowed block can't grow, so Add returns false and changes nothing. This differs from
  // the borrowed array with no capacity, which throws.
  EXPECT_FALSE(a.Add(3.0));
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.capacity, 2);
  EXPECT_EQ(a.elements, buffer);

  a.count = 1;
  EXPECT_TRUE(a.Add(5.0));  // room left: written in place
  EXPECT_EQ(buffer[1], 5.0);
}

TEST(BaseArray, AllocationFailures) {
  {
    heaptest::ScopedAllocFailure fail;
    EXPECT_THROW(BaseArray<double> a, std::bad_alloc);
  }

  BaseArray<double> full;
  for (int i = 0; i < 8; ++i) full.Add(i);
  double* block = full.elements;
  {
    heaptest::ScopedAllocFailure fail;
    // Add reports a failed growth by returning false, whereas the copy constructor has no return
    // value and throws.
    EXPECT_FALSE(full.Add(8.0));  // growth fails: unchanged
    EXPECT_THROW(BaseArray<double> copy(full), std::bad_alloc);
    BaseArray<double>* target = nullptr;
    {
      // The nested guard has to let this constructor get its block, because the target must exist
      // before the assignment to it can fail.
      heaptest::ScopedAllocFailure once(1);
      target = new BaseArray<double>;
    }
    heaptest::ScopedAllocFailure again;
    // A failed assignment doesn't keep the old contents: the target ends up empty, with a null
    // block, and can still be deleted.
    EXPECT_THROW(*target = full, std::bad_alloc);
    EXPECT_EQ(target->elements, nullptr);
    EXPECT_EQ(target->count, 0);
    EXPECT_EQ(target->capacity, 0);
    delete target;
  }
  EXPECT_EQ(full.elements, block);
  EXPECT_EQ(full.count, 8);
  EXPECT_EQ(full.capacity, 8);

  BaseArray<double> blockless = WithoutBlock();
  {
    heaptest::ScopedAllocFailure fail;
    // A failed first allocation leaves the array without a block but usable, so the same Add
    // succeeds once the guard is gone.
    EXPECT_FALSE(blockless.Add(1.0));
  }
  EXPECT_EQ(blockless.capacity, 0);
  EXPECT_EQ(blockless.count, 0);
  EXPECT_TRUE(blockless.Add(1.0));
}
