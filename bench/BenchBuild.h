#pragma once
// The build a benchmark's figures come from: its type and the compiler flags it adds.
#include <cstdio>

inline void PrintBuild() {
  std::printf("build: %s (%s)\n", TESSIK_BUILD_TYPE[0] ? TESSIK_BUILD_TYPE : "no build type", TESSIK_BUILD_FLAGS);
}
