#pragma once
// BaseKit's name for the text primitives, which live below the COM layer so that every layer can
// use them. Kept so code written against it still builds; new code includes platform/win/Utf.h.
#include "platform/win/Utf.h"
