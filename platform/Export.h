#pragma once
// Symbols are hidden by default; these mark what each shared object exports.
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#define PLATFORM_API PLATFORM_EXPORT
