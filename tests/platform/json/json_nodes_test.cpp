// JSON objects and arrays: ordered members, typed reads, shared children, parse and print.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/basekit/String.h"
#include "platform/model/json/JSON.h"

namespace {

ComPtr<IJSONObject> NewObject() {
  ComPtr<IJSONObject> o;
  EXPECT_EQ(CreateObject(CLSID_JSONObject, &o), S_OK);
  return o;
}

ComPtr<IJSONArray> NewArray() {
  ComPtr<IJSONArray> a;
  EXPECT_EQ(CreateObject(CLSID_JSONArray, &a), S_OK);
  return a;
}

// Takes IUnknown so that the same helper prints both objects and arrays.
std::string Text(IUnknown* node) {
  std::string s;
  EXPECT_EQ(json::ToUtf8(node, &s), S_OK);
  return s;
}

// The parser's own message goes into the failure output, turned from UTF-16 into UTF-8 so that it
// can be printed.
ComPtr<IJSONObject> Parse(const std::string& text) {
  ComPtr<IJSONObject> o;
  std::u16string error;
  EXPECT_EQ(json::ParseObject(text, &o, &error), S_OK) << String(error).ToUtf8();
  return o;
}

// The keys are added out of alphabetical order, so an object that sorted its members would fail.
TEST(JSONObject, KeepsMembersInOrderOfAdds) {
  ComPtr<IJSONObject> o = NewObject();
  o->AddString(u"z", u"last?");
  o->AddLong(u"a", 1);
  o->AddDouble(u"m", 2.5);
  o->AddBoolean(u"b", VARIANT_TRUE);
  o->AddNull(u"n");
  EXPECT_EQ(Text(o), R"({"z":"last?","a":1,"m":2.5,"b":true,"n":null})");

  // Adding a key again replaces its value where it stands.
  o->AddLong(u"z", 7);
  EXPECT_EQ(Text(o), R"({"z":7,"a":1,"m":2.5,"b":true,"n":null})");
  LONG count = 0;
  o->get_MemberCount(&count);
  EXPECT_EQ(count, 5);
  BString name;
  EXPECT_EQ(o->GetMemberName(1, &name), S_OK);
  EXPECT_EQ(name.ToString(), u"a");
  // Five members have the positions 0 to 4, so 5 is the first one refused.
  EXPECT_EQ(o->GetMemberName(5, &name), E_INVALIDARG);
}

// Wide objects are indexed: adds, adds of a key again, removals and parses keep the order of
// first adds and every key's latest value, below and above the size where the index starts.
TEST(JSONObject, WideObjectsKeepOrderAndValuesThroughEdits) {
  using Model = std::vector<std::pair<std::u16string, LONG>>;
  // Checks the object from two sides: names by position for the order, then values by key for the
  // lookup. An ASSERT leaves only this lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test itself.
  auto expectSame = [](IJSONObject* o, const Model& model, const char* step) {
    SCOPED_TRACE(step);
    LONG count = -1;
    o->get_MemberCount(&count);
    ASSERT_EQ(count, static_cast<LONG>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
      BString name;
      ASSERT_EQ(o->GetMemberName(static_cast<LONG>(i), &name), S_OK);
      ASSERT_EQ(name.view(), model[i].first) << i;
      // Both are reset for each member, so a read that wrote nothing cannot pass on the values of
      // the member before.
      LONG v = -1;
      VARIANT_BOOL found = VARIANT_FALSE;
      o->TryGetValueAsLong(model[i].first.c_str(), &v, &found);
      ASSERT_EQ(found, VARIANT_TRUE) << i;
      ASSERT_EQ(v, model[i].second) << i;
    }
    VARIANT_BOOL exists = VARIANT_TRUE;
    o->DoesMemberExist(u"absent", &exists);
    EXPECT_EQ(exists, VARIANT_FALSE);
  };
  // 7919 and 10007 share no factor, so the products modulo 10007 do not repeat. The first keys are
  // k0, k7919 and k5831, which keeps the order of adds apart from sorted order.
  auto key = [](int i) { return String::Format(u"k%d", i * 7919 % 10007).str(); };  // distinct below 10007
  // Three removals and one add leave size - 2 members, so the object made with 17 shrinks to 15
  // and the lookup is tested on the way down as well as up.
  for (int size : {5, 15, 16, 17, 40, 3000}) {
    SCOPED_TRACE(size);
    ComPtr<IJSONObject> o = NewObject();
    Model model;
    for (int i = 0; i < size; ++i) {
      ASSERT_EQ(o->AddLong(key(i).c_str(), i), S_OK);
      model.emplace_back(key(i), i);
    }
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), model, "added"));
    for (int i = 0; i < size; i += 3) {
      o->AddLong(key(i).c_str(), -i);  // again: the value changes, the place stays
      model[static_cast<size_t>(i)].second = -i;
    }
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), model, "added again"));
    // Takes the last, a middle and the first member. The positions are computed before the loop
    // from the full size, 4, 2 and 0 for size 5, and go downwards, so no removal shifts one still
    // to come.
    for (size_t at : {model.size() - 1, model.size() / 2, size_t{0}}) {
      ASSERT_EQ(o->RemoveMember(model[at].first.c_str()), S_OK);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Removing a key that is not there is no error, but S_FALSE tells it from a real removal.
    EXPECT_EQ(o->RemoveMember(u"absent"), S_FALSE);
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), model, "removed"));
    // A new key must go to the end, not into a place that a removal left free.
    o->AddLong(u"after", 1);
    model.emplace_back(u"after", 1);
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), model, "added after removals"));

    std::string text;
    ASSERT_EQ(json::ToUtf8(o.Get(), &text), S_OK);
    ComPtr<IJSONObject> parsed = NewObject();
    ASSERT_EQ(parsed->ParseString(BString(String::FromUtf8(text))), S_OK);
    ASSERT_NO_FATAL_FAILURE(expectSame(parsed.Get(), model, "parsed"));
    // The key came in through the parser, not through an add. If the lookup did not know it, this
    // would append a second member instead of changing the first.
    parsed->AddLong(model.front().first.c_str(), 7);
    model.front().second = 7;
    ASSERT_NO_FATAL_FAILURE(expectSame(parsed.Get(), model, "parsed, then added again"));
    // A parse into an object that had members replaces them, order and all.
    Model reversed(model.rbegin(), model.rend());
    // The same keys in the opposite order, so any place kept from before the parse would show. A
    // comma goes in front of a member once the text holds more than the opening brace.
    std::string reversedText = "{";
    for (const auto& [k, v] : reversed)
      reversedText += (reversedText.size() > 1 ? "," : "") + ("\"" + String(k).ToUtf8() + "\":" + std::to_string(v));
    // Until now this object held the old value of the front member, as the 7 was added only to the
    // other one; the parse must bring that in too.
    ASSERT_EQ(o->ParseString(BString(String::FromUtf8(reversedText + "}"))), S_OK);
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), reversed, "parsed over"));

    // After emptying, a lookup that still knew the old keys or places would give a wrong count or
    // value here.
    o->RemoveAll();
    o->AddLong(u"only", 2);
    ASSERT_NO_FATAL_FAILURE(expectSame(o.Get(), Model{{u"only", 2}}, "emptied"));
  }
}

// The text has no spaces, so printing must give it back exactly: b stays before a, 2.0 does not
// become 2, and the empty object stays.
TEST(JSONObject, ParsedTextKeepsItsOrder) {
  const std::string text = R"({"b":1,"a":{"y":[1,2.0,"x",null,true],"x":{}},"c":-3})";
  EXPECT_EQ(Text(Parse(text)), text);
}

// One row gives a JSON value and which of the six typed reads must find it. longValue counts only
// where longFound is true.
struct ReadCase {
  const char* json;  // the value of member "v"
  bool boolFound, longFound, doubleFound, stringFound, objectFound, arrayFound;
  LONG longValue;
};

// Which typed read finds which JSON value.
TEST(JSONObject, TypedReadsFindOnlyTheirKind) {
  const ReadCase cases[] = {
      {"true", true, false, false, false, false, false, 0},
      {"96", false, true, true, false, false, false, 96},
      {"96.0", false, true, true, false, false, false, 96},   // a whole double is an integer
      {"96.5", false, false, true, false, false, false, 0},   // a fraction is not
      {"-2147483648", false, true, true, false, false, false, INT32_MIN},
      {"2147483648", false, false, true, false, false, false, 0},  // past 32 bits
      {"1e300", false, false, true, false, false, false, 0},
      {"\"96\"", false, false, false, true, false, false, 0},  // no text to number
      {"null", false, false, false, true, true, true, 0},      // found, reads as null
      {"{}", false, false, false, false, true, false, 0},
      {"[]", false, false, false, false, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The value is pasted in as it stands, so the row with quotes becomes {"v":"96"}, a string and
    // not a number.
    ComPtr<IJSONObject> o = Parse(std::string("{\"v\":") + c.json + "}");
    // One flag serves all six reads, so each must write it whether it finds the value or not. In
    // the first row it is set by the boolean read and must be cleared by the long read.
    VARIANT_BOOL found = VARIANT_TRUE;
    VARIANT_BOOL b = VARIANT_FALSE;
    o->TryGetValueAsBoolean(u"v", &b, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.boolFound);
    LONG l = 12345;
    o->TryGetValueAsLong(u"v", &l, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.longFound);
    EXPECT_EQ(l, c.longFound ? c.longValue : 12345);  // untouched when not found
    double d = 0;
    o->TryGetValueAsDouble(u"v", &d, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.doubleFound);
    BString s;
    o->TryGetValueAsString(u"v", &s, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.stringFound);
    ComPtr<IJSONObject> child;
    o->TryGetValueAsObject(u"v", &child, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.objectFound);
    ComPtr<IJSONArray> arr;
    o->TryGetValueAsArray(u"v", &arr, &found);
    EXPECT_EQ(found != VARIANT_FALSE, c.arrayFound);
  }
}

// A read that finds nothing leaves the output alone, so a caller can put its default there first
// and read without checking the flag.
TEST(JSONObject, MissingMemberLeavesPresetValues) {
  ComPtr<IJSONObject> o = Parse(R"({"Key":1})");
  VARIANT_BOOL found = VARIANT_TRUE;
  LONG l = 5;
  o->TryGetValueAsLong(u"key", &l, &found);  // keys match exactly
  EXPECT_EQ(found, VARIANT_FALSE);
  EXPECT_EQ(l, 5);
  VARIANT_BOOL exists = VARIANT_TRUE;
  o->DoesMemberExist(u"key", &exists);
  EXPECT_EQ(exists, VARIANT_FALSE);
  o->DoesMemberExist(u"Key", &exists);
  EXPECT_EQ(exists, VARIANT_TRUE);
  // The member exists, so E_POINTER comes from the null output alone.
  EXPECT_EQ(o->TryGetValueAsLong(u"Key", nullptr, &found), E_POINTER);
}

// A parent holds the child itself and not a copy, so a later change to the child shows under both
// parents, and reading it back gives the same object.
TEST(JSONObject, SharedChildShowsUnderEachParent) {
  ComPtr<IJSONObject> child = NewObject();
  ComPtr<IJSONObject> p1 = NewObject();
  ComPtr<IJSONArray> p2 = NewArray();
  EXPECT_EQ(p1->AddJSONObject(u"c", child), S_OK);
  EXPECT_EQ(p2->AddJSONObject(child), S_OK);
  child->AddLong(u"n", 1);  // changed after it was added
  EXPECT_EQ(Text(p1), R"({"c":{"n":1}})");
  EXPECT_EQ(Text(p2), R"([{"n":1}])");

  ComPtr<IJSONObject> back;
  VARIANT_BOOL found = VARIANT_FALSE;
  p1->TryGetValueAsObject(u"c", &back, &found);
  EXPECT_TRUE(IsSameObject(back, child));
}

// Printing walks down through the children, so a loop would have no end. The add is where it is
// refused, both for an object put into itself and for a longer chain.
TEST(JSONObject, RefusesToHoldItself) {
  ComPtr<IJSONObject> a = NewObject();
  ComPtr<IJSONObject> b = NewObject();
  ComPtr<IJSONArray> arr = NewArray();
  EXPECT_EQ(a->AddJSONObject(u"self", a), E_INVALIDARG);
  ASSERT_EQ(a->AddJSONObject(u"b", b), S_OK);
  ASSERT_EQ(b->AddJSONArray(u"arr", arr), S_OK);
  EXPECT_EQ(arr->AddJSONObject(a), E_INVALIDARG);  // a > b > arr > a would loop
  // The refused adds left nothing behind: there is no "self" member and the array is still empty.
  EXPECT_EQ(Text(a), R"({"b":{"arr":[]}})");
}

TEST(JSONObject, CreateRemoveAndPrecision) {
  ComPtr<IJSONObject> root = NewObject();
  root->AddDoubleEx(u"version", 1.0, 1);
  ComPtr<IJSONObject> tile;
  // The new child is already a member of root, so what is added to it afterwards appears under
  // tileInfo without another call.
  ASSERT_EQ(root->CreateMemberObject(u"tileInfo", &tile), S_OK);
  tile->AddDouble(u"dpi", 96);
  tile->AddDouble(u"preciseDpi", 96.5);
  // The last argument sets the digits after the point: a third with 3 prints as 0.333, and the
  // version with 1 as 1.0.
  tile->AddDoubleEx(u"third", 1.0 / 3, 3);
  EXPECT_EQ(tile->RemoveMember(u"preciseDpi"), S_OK);
  EXPECT_EQ(tile->RemoveMember(u"format"), S_FALSE);
  EXPECT_EQ(Text(root), R"({"version":1.0,"tileInfo":{"dpi":96.0,"third":0.333}})");
  // The digit count has a range; -1 and 18 both lie outside it.
  EXPECT_EQ(root->AddDoubleEx(u"bad", 1.0, -1), E_INVALIDARG);
  EXPECT_EQ(root->AddDoubleEx(u"bad", 1.0, 18), E_INVALIDARG);
}

// The decimal point carries the kind through text: 96.0 is read back as a double and 96 as an
// integer. NaN has no form in JSON and is written as null.
TEST(JSONObject, NumbersKeepTheirKindThroughText) {
  ComPtr<IJSONObject> o = NewObject();
  o->AddDouble(u"d", 96);
  o->AddLong(u"i", 96);
  o->AddDouble(u"big", 1e21);
  o->AddDouble(u"nan", std::numeric_limits<double>::quiet_NaN());
  ComPtr<IJSONObject2> o2 = o.As<IJSONObject2>();
  ASSERT_TRUE(o2);
  // This is 2 to the power 53 plus 1, which a double cannot hold, so it survives only if no step
  // on the way turns it into a double.
  o2->AddLongLong(u"ll", 9007199254740993LL);
  std::string text = Text(o);
  EXPECT_EQ(text, R"({"d":96.0,"i":96,"big":1e+21,"nan":null,"ll":9007199254740993})");
  ComPtr<IJSONObject> back = Parse(text);
  LONG type = -1;
  back->GetMemberType(u"d", &type);
  EXPECT_EQ(type, kovoJSONTypeDouble);
  back->GetMemberType(u"i", &type);
  EXPECT_EQ(type, kovoJSONTypeInteger);
  LONGLONG ll = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  back.As<IJSONObject2>()->TryGetValueAsLongLong(u"ll", &ll, &found);
  EXPECT_EQ(ll, 9007199254740993LL);
}

TEST(JSONObject, TextIsUtf16InsideAndUtf8Outside) {
  ComPtr<IJSONObject> o = NewObject();
  o->AddString(u"name", u"Stra\u00DFe \u6771\u4EAC \"q\"\n\x01");
  std::string text = Text(o);
  EXPECT_EQ(text, "{\"name\":\"Stra\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC \\\"q\\\"\\n\\u0001\"}");
  ComPtr<IJSONObject> back = Parse(text);
  BString s;
  VARIANT_BOOL found = VARIANT_FALSE;
  back->TryGetValueAsString(u"name", &s, &found);
  EXPECT_EQ(s.ToString(), u"Stra\u00DFe \u6771\u4EAC \"q\"\n\x01");
  // An escaped surrogate pair comes in as one character.
  back = Parse(R"({"s":"\ud83d\ude00"})");
  back->TryGetValueAsString(u"s", &s, &found);
  // The pair joins as 0x10000 + 0x3D * 0x400 + 0x200, which is 0x1F600.
  EXPECT_EQ(s.ToString(), u"\U0001F600");
}

TEST(JSONObject, ParseStringReplacesContentOnlyOnSuccess) {
  ComPtr<IJSONObject> o = NewObject();
  ASSERT_EQ(o->ParseString(uR"({"a":1})"), S_OK);
  EXPECT_EQ(o->ParseString(uR"({"a":)"), E_INVALIDARG);
  // The last error tells of the latest parse: a failure sets it, and the success further down
  // empties it again.
  EXPECT_FALSE(json::LastParseError().empty());
  EXPECT_EQ(Text(o), R"({"a":1})");
  EXPECT_EQ(o->ParseString(u"[1]"), E_INVALIDARG);  // an array is not an object
  ASSERT_EQ(o->ParseString(uR"({"b":2})"), S_OK);
  EXPECT_EQ(Text(o), R"({"b":2})");
  EXPECT_TRUE(json::LastParseError().empty());
}

TEST(JSONParse, RefusesMalformedTruncatedAndDeepInput) {
  // One level past the limit, with every bracket closed, so depth is the only thing wrong with
  // this text.
  std::string deep(kJSONMaxDepth + 1, '[');
  deep += std::string(kJSONMaxDepth + 1, ']');
  std::string deepest = std::string(100000, '[');  // no stack is spent on it
  const std::string bad[] = {
      "",
      "{",
      R"({"a":1)",
      R"({"a":})",
      R"({"a":1,})",
      R"({'a':1})",
      R"({"a":01})",
      R"({"a":NaN})",
      R"({"a":"x)",
      "{\"a\":\"\xff\"}",  // not UTF-8
      R"({"a":1} x)",
      R"({} {})",
      "{\"a\":[" + deep + "]}",
      deepest,
  };
  for (const auto& text : bad) {
    // Cut to 40 characters, since one of the texts is 100000 long and would flood a failure
    // message.
    SCOPED_TRACE(text.substr(0, 40));
    ComPtr<IJSONObject> o;
    std::u16string error;
    EXPECT_EQ(json::ParseObject(text, &o, &error), E_INVALIDARG);
    // A refusal hands out no partly built object and gives a message each time.
    EXPECT_FALSE(o);
    EXPECT_FALSE(error.empty());
  }
}

TEST(JSONParse, ErrorNamesTheNestingLimitAndThePlace) {
  std::string deep = std::string(300, '[') + std::string(300, ']');
  ComPtr<IJSONArray> a;
  std::u16string error;
  EXPECT_EQ(json::ParseArray(deep, &a, &error), E_INVALIDARG);
  EXPECT_NE(String(error).ToUtf8().find("256"), std::string::npos);
  ComPtr<IJSONObject> o;
  EXPECT_EQ(json::ParseObject("{\"a\":\n tru}", &o, &error), E_INVALIDARG);
  EXPECT_NE(String(error).ToUtf8().find("line 2"), std::string::npos) << String(error).ToUtf8();
  // Exactly at the limit is fine.
  std::string limit = std::string(kJSONMaxDepth, '[') + std::string(kJSONMaxDepth, ']');
  EXPECT_EQ(json::ParseArray(limit, &a, &error), S_OK);
}

TEST(JSONParse, RepeatedKeyKeepsItsFirstPlaceAndLastValue) {
  EXPECT_EQ(Text(Parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Past the size where the parser indexes an object's keys.
  std::string wide = "{", expected = "{";
  // Builds k0 to k19 in both texts. The expected one already has -3 and -19 at the places where
  // those keys first came.
  for (int i = 0; i < 20; ++i) {
    std::string m = "\"k" + std::to_string(i) + "\":";
    wide += m + std::to_string(i) + ",";
    expected += m + (i == 3 ? "-3" : i == 19 ? "-19" : std::to_string(i)) + (i < 19 ? "," : "}");
  }
  // The repeats come with k19 ahead of k3, so an object that moved a repeated key to the end would
  // print them in that order and fail.
  wide += R"("k19":-19,"k3":-3})";
  EXPECT_EQ(Text(Parse(wide)), expected);
}

TEST(JSONPrint, TooDeepTreeIsRefused) {
  ComPtr<IJSONObject> root = NewObject();
  ComPtr<IJSONObject> cur = root;
  // As many children as the limit allows levels, plus the root, make one level too many. Building
  // such a tree is allowed; both ways of printing it answer E_FAIL.
  for (int i = 0; i < kJSONMaxDepth; ++i) {
    ComPtr<IJSONObject> next;
    ASSERT_EQ(cur->CreateMemberObject(u"c", &next), S_OK);
    cur = next;
  }
  std::string s;
  EXPECT_EQ(json::ToUtf8(root, &s), E_FAIL);
  BString text;
  EXPECT_EQ(root->ToJSONString(&text), E_FAIL);
}

TEST(JSONArray, ElementReadsAndEdits) {
  ComPtr<IJSONArray> a = NewArray();
  a->AddLong(255);
  a->AddDouble(0.5);
  a->AddNull();
  a->AddString(u"s");
  a->AddBoolean(VARIANT_FALSE);
  LONG n = 0;
  a->get_Count(&n);
  EXPECT_EQ(n, 5);
  VARIANT_BOOL isNull = VARIANT_FALSE;
  a->IsValueNull(2, &isNull);
  EXPECT_EQ(isNull, VARIANT_TRUE);
  a->IsValueNull(0, &isNull);
  EXPECT_EQ(isNull, VARIANT_FALSE);
  // A position past the end is not reported as null; the answer is simply false.
  a->IsValueNull(9, &isNull);
  EXPECT_EQ(isNull, VARIANT_FALSE);
  LONG v = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  a->TryGetValueAsLong(0, &v, &found);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(v, 255);
  // The positions just outside 0 to 4 on either side. The flag goes to false and the preset -1
  // stays.
  for (LONG index : {-1, 5}) {
    v = -1;
    a->TryGetValueAsLong(index, &v, &found);
    EXPECT_EQ(found, VARIANT_FALSE);
    EXPECT_EQ(v, -1);
  }
  EXPECT_EQ(a->Remove(1), S_OK);
  // After the removal of 0.5 only four elements are left, at 0 to 3, so 4 has become invalid.
  EXPECT_EQ(a->Remove(4), E_INVALIDARG);
  EXPECT_EQ(Text(a), R"([255,null,"s",false])");
  a->RemoveAll();
  EXPECT_EQ(Text(a), "[]");
}

TEST(JSONReader, ObjectReadsItselfFromReader) {
  ComPtr<IJSONReader> r;
  ASSERT_EQ(CreateObject(CLSID_JSONReader, &r), S_OK);
  const char bom[] = "\xEF\xBB\xBF{\"a\":[1]}";
  // The size leaves out the closing zero of the literal, 12 bytes in all. The first three are the
  // UTF-8 byte order mark, which must be skipped and not taken for malformed text.
  ASSERT_EQ(r->ReadFromBytes(bom, static_cast<LONG>(sizeof bom - 1)), S_OK);
  ComPtr<IJSONObject> o = NewObject();
  EXPECT_EQ(o->ParseJSON(r), S_OK);
  EXPECT_EQ(Text(o), R"({"a":[1]})");
  BString why;
  r->get_ErrorMessage(&why);
  // After a good parse there is no message at all, so the string is null.
  EXPECT_FALSE(why);

  // The brace comes where the array should be closed. The failure is returned by ParseJSON, and
  // its wording is then fetched from the reader.
  r->ReadFromString(u"{\"a\":[1}");
  EXPECT_EQ(o->ParseJSON(r), E_INVALIDARG);
  r->get_ErrorMessage(&why);
  EXPECT_NE(why.ToString().ToUtf8().find("malformed JSON"), std::string::npos);
  EXPECT_NE(r->ReadFromFile(u"/nonexistent/dir/file.json"), S_OK);
}

// The refused calls in between must write nothing and leave the open levels as they are, or the
// steps after them and the final text would not come out.
TEST(JSONWriter, StreamsAndChecksStructure) {
  ComPtr<IJSONWriter2> w;
  ASSERT_EQ(CreateObject(CLSID_JSONWriter, &w), S_OK);
  EXPECT_EQ(w->StartObject(nullptr), S_OK);
  EXPECT_EQ(w->WriteLong(nullptr, 1), E_INVALIDARG);  // a member needs a name
  EXPECT_EQ(w->StartArray(u"groups"), S_OK);
  EXPECT_EQ(w->StartObject(u"ignored in an array"), S_OK);
  // 2 to the power 40 is 1099511627776, too large for 32 bits.
  EXPECT_EQ(w->WriteLongLong(u"objectId", 1LL << 40), S_OK);
  EXPECT_EQ(w->EndArray(), E_UNEXPECTED);  // an object is open
  EXPECT_EQ(w->EndObject(), S_OK);
  EXPECT_EQ(w->EndArray(), S_OK);
  ComPtr<IJSONObject> sub = Parse(R"({"x":1.5})");
  // An object can write itself into a stream that is under way, here as the member "sub" of the
  // open root object.
  EXPECT_EQ(sub->ToJSON(u"sub", w), S_OK);
  // A null string is written as null, not as empty text.
  EXPECT_EQ(w->WriteString(u"s", nullptr), S_OK);
  EXPECT_EQ(w->WriteBoolean(u"b", VARIANT_TRUE), S_OK);
  EXPECT_EQ(w->EndObject(), S_OK);
  EXPECT_EQ(w->WriteNull(nullptr), E_UNEXPECTED);  // the document is complete
  BString text;
  w->get_Text(&text);
  EXPECT_EQ(text.ToString().ToUtf8(), R"({"groups":[{"objectId":1099511627776}],"sub":{"x":1.5},"s":null,"b":true})");
}

}  // namespace

namespace {

// The variant type follows the value: 5 fits 32 bits and gives VT_I4, while 5000000000 does not
// and gives VT_I8. Objects and arrays both come as VT_UNKNOWN and are told apart only by asking
// for their interfaces.
TEST(JSONObject, MemberAtGivesNameAndVariant) {
  ComPtr<IJSONObject> o = Parse(R"({"n":null,"b":true,"i":5,"big":5000000000,"d":1.5,"s":"x","o":{"k":1},"a":[]})");
  const struct {
    const char16_t* name;
    VARTYPE vt;
  } expected[] = {{u"n", VT_NULL}, {u"b", VT_BOOL}, {u"i", VT_I4},      {u"big", VT_I8},
                  {u"d", VT_R8},   {u"s", VT_BSTR}, {u"o", VT_UNKNOWN}, {u"a", VT_UNKNOWN}};
  for (LONG i = 0; i < 8; ++i) {
    BString name;
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(o->GetMemberAt(i, &name, &v), S_OK);
    EXPECT_EQ(name.ToString(), expected[i].name);
    EXPECT_EQ(v.vt, expected[i].vt) << i;
    if (i == 3) {
      EXPECT_EQ(v.llVal, 5000000000LL);
    }
    if (i == 5) {
      EXPECT_EQ(String(v.bstrVal), u"x");
    }
    if (i == 6) {
      ComPtr<IJSONObject> child = ComPtr<IJSONObject>::QueryFrom(v.punkVal);
      ASSERT_TRUE(child);
      EXPECT_EQ(Text(child), R"({"k":1})");
    }
    if (i == 7) {
      EXPECT_TRUE(ComPtr<IJSONArray>::QueryFrom(v.punkVal));
    }
    // Frees the string or releases the object that the variant holds before the next round sets up
    // a new one.
    VariantClear(&v);
  }
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(o->GetMemberAt(8, nullptr, &v), E_INVALIDARG);
  // Both outputs may be null, but the position is still checked, as the line before shows with 8
  // of 8 members.
  EXPECT_EQ(o->GetMemberAt(0, nullptr, nullptr), S_OK);
}

// One variant is used again for each type by setting vt and the matching field. None of the values
// owns memory, so it need not be cleared in between.
TEST(JSONWriter, VariantsBecomeJSONValues) {
  ComPtr<IJSONWriter> w;
  ASSERT_EQ(CreateObject(CLSID_JSONWriter, &w), S_OK);
  w->StartArray(nullptr);
  VARIANT v;
  VariantInit(&v);
  w->WriteVariant(nullptr, &v);  // VT_EMPTY
  v.vt = VT_I2;
  v.iVal = -7;
  w->WriteVariant(nullptr, &v);
  v.vt = VT_R4;
  v.fltVal = 0.5f;
  w->WriteVariant(nullptr, &v);
  // Widened to a double first, this would print as 0.10000000149011612; the expected text has 0.1.
  v.fltVal = 0.1f;  // a single keeps its own digits
  w->WriteVariant(nullptr, &v);
  v.vt = VT_I1;
  // Read as a signed byte, 0xFE is 254 - 256 = -2.
  v.bVal = 0xFE;
  w->WriteVariant(nullptr, &v);
  v.vt = VT_UI2;
  // All bits set and read as unsigned: 65535 for 16 bits here, and 18446744073709551615 for 64
  // bits below.
  v.iVal = -1;
  w->WriteVariant(nullptr, &v);
  v.vt = VT_UI8;
  v.llVal = -1;
  w->WriteVariant(nullptr, &v);
  v.vt = VT_DATE;
  // A date is written as milliseconds since the start of 1970. Day 25569 is that start, and the
  // half day adds 12 * 3600 * 1000 = 43200000.
  v.date = 25569.5;  // 1970-01-01 12:00
  w->WriteVariant(nullptr, &v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  w->WriteVariant(nullptr, &v);
  v.vt = VT_UNKNOWN;
  v.punkVal = nullptr;
  w->WriteVariant(nullptr, &v);
  // The refused type leaves no stray comma or value: the array still ends with the null written
  // for the empty object pointer.
  v.vt = VT_CY;
  EXPECT_EQ(w->WriteVariant(nullptr, &v), DISP_E_BADVARTYPE);  // nothing written for it
  w->EndArray();
  BString text;
  w->get_Text(&text);
  EXPECT_EQ(text.ToString().ToUtf8(), "[null,-7,0.5,0.1,-2,65535,18446744073709551615,43200000,true,null]");
}

}  // namespace
