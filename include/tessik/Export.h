#pragma once
// Marks what the tessik shared library exports; everything else stays hidden.
#define TESSIK_API __attribute__((visibility("default")))
