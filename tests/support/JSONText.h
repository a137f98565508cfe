#pragma once
// JSON documents from text and back, for tests that compare documents as text.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/String.h"
#include "platform/model/json/JSON.h"

namespace testjson {

inline ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> o;
  std::u16string error;
  EXPECT_EQ(json::ParseObject(text, &o, &error), S_OK) << String(error).ToUtf8() << "\n" << text;
  return o;
}

inline ComPtr<IJSONArray> ParseArray(const std::string& text) {
  ComPtr<IJSONArray> a;
  std::u16string error;
  EXPECT_EQ(json::ParseArray(text, &a, &error), S_OK) << String(error).ToUtf8() << "\n" << text;
  return a;
}

// The compact text of an object or array.
inline std::string Text(IUnknown* node) {
  std::string s;
  EXPECT_EQ(json::ToUtf8(node, &s), S_OK);
  return s;
}

}  // namespace testjson
