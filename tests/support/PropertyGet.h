#pragma once
// A property of an object-model object read in one expression through its getter, e.g.
// Get(&IMarkerSymbol::get_Size, marker); the getter must succeed.
#include <gtest/gtest.h>

#include "platform/win/WinError.h"

template <class T, class I, class P>
T Get(HRESULT (I::*getter)(T*), const P& object) {
  T v{};
  I* target = &*object;
  EXPECT_EQ((target->*getter)(&v), S_OK);
  return v;
}
