#pragma once
// The growable array of the library's exported signatures; BaseKit defines it, since the kits'
// records hold it too.
#include "platform/basekit/BaseArray.h"
