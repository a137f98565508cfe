// Picture symbol JSON: inline images of each format, fetched images counted by a loopback
// server, the fetch rule's refusals, round trips and checked copies.
#include <gtest/gtest.h>

#include <string>

#include "platform/basekit/Digest.h"
#include "platform/basekit/Variant.h"
#include "platform/model/http/MessageConnection.h"
#include "platform/model/propertyset/PropertySet.h"
#include "platform/net/HttpClient.h"
#include "platform/win/Registry.h"
#include "support/JSONText.h"
#include "support/LoopbackHttp.h"
#include "tessik/JSONDeserializerCarto.h"
#include "tessik/JSONSerializerCarto.h"

namespace {

using tessiktest::LoopbackHttp;

// PNG stores numbers high byte first. The braces build the string from a list of four chars, so
// zero bytes are kept: 48 becomes 00 00 00 30.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
// Low half first, as GIF and BMP expect. Le16 keeps the low 16 bits of what it is given, so the
// first call needs no mask: 54 becomes 36 00 00 00.
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }

// Headers of each format, as small as a reader takes them; 48 x 96 pixels (36 x 72 points).
std::string Png(uint32_t w = 48, uint32_t h = 96) {
  // The IHDR length of 13 is 4 bytes of width, 4 of height and the 5 that follow. Those 5 contain
  // zeros, so the string needs its explicit length or it would end early. The checksum is written
  // as 0, so these bytes suit a reader that does not verify it.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) + std::string("\x08\x06\0\0\0", 5) +
         Be32(0);
}
// The argument is the second byte of the first segment's marker, E0 or E1, so both common kinds of
// JPEG opening can be made. That segment's length of 16 counts its own 2 bytes and the 14 zeros.
std::string Jpeg(char app) {
  std::string s("\xFF\xD8\xFF", 3);
  s += app;
  s += std::string("\x00\x10", 2) + std::string(14, '\0');
  // A frame header of length 11 with height 0x0060 = 96 before width 0x0030 = 48, followed by the
  // end marker. There is no image data, so a reader can get the size but no pixels.
  s += std::string("\xFF\xC0\x00\x0B\x08\x00\x60\x00\x30\x01\x01\x11\x00\xFF\xD9", 15);
  return s;
}
std::string Gif() { return "GIF89a" + Le16(48) + Le16(96) + std::string(3, '\0'); }
std::string Bmp() {
  // 54 is both the file size and the offset of the pixels: a 14-byte file header plus a 40-byte
  // info header. The fields written here come to 30 bytes, and the line below pads the remaining
  // 24 with zeros.
  std::string s = "BM" + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32(48) + Le32(96) + Le16(1) + Le16(24);
  return s + std::string(54 - s.size(), '\0');
}
std::string B64(const std::string& bytes) { return Digest::Base64Encode(bytes.data(), bytes.size()); }

// Runs the deserializer on JSON text and collects its error messages. One reader may serve several
// reads, and its image cache and messages then carry over, so a test that wants a clean start
// makes a new one.
class Reader : public JSONDeserializerCarto {
 public:
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> all;
    LONG count = 0;
    GetErrorMessageCount(&count);
    for (LONG i = 0; i < count; ++i) {
      BString m;
      GetErrorMessage(i, &m);
      all.emplace_back(m.view());
    }
    return all;
  }
  HRESULT Read(const std::string& json, ComPtr<ISymbol>& symbol) {
    ComPtr<IJSONObject> doc;
    EXPECT_EQ(CreateObject(CLSID_JSONObject, &doc), S_OK);
    EXPECT_EQ(doc->ParseString(String::FromUtf8(json)), S_OK) << json;
    // The symbol of an earlier read is released before the call, so a variable can be reused from
    // read to read without leaking.
    return ToISymbol(doc.Get(), symbol.ReleaseAndGetAddressOf());
  }
};

double MarkerSize(ISymbol* symbol) {
  // Starts at -1, which no expected size uses, so a getter that writes nothing is noticed.
  double size = -1;
  ComPtr<IPictureMarkerSymbol>::QueryFrom(symbol)->get_Size(&size);
  return size;
}

// Returns an empty string when the symbol has no picture data. The array belongs to the caller, so
// its bytes are copied out before it is destroyed. The length comes from the array bound, which
// keeps zero bytes inside an image.
std::string PictureBytes(ISymbol* symbol) {
  SAFEARRAY* array = nullptr;
  auto picture = ComPtr<ISymbolPictureUriImpl>::QueryFrom(symbol);
  if (!picture || FAILED(picture->GetPictureData(&array))) return std::string();
  std::string bytes(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
  SafeArrayDestroy(array);
  return bytes;
}

const std::u16string kNoContentType = u"Missing or invalid 'contentType' in symbol.";

TEST(PictureJSON, InlineImagesOfEachFormat) {
  // The refused cases cover data shorter than a signature, data with no image signature, and a
  // correct signature with no header behind it. The last shows that matching the signature alone
  // is not enough.
  const struct {
    const char* name;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"png", Png(), true},          {"jpeg e0", Jpeg('\xE0'), true}, {"jpeg e1", Jpeg('\xE1'), true},
      {"gif", Gif(), true},          {"bmp", Bmp(), true},            {"three bytes", "\x89PN", false},
      {"text", "hello world", false}, {"png signature only", std::string("\x89PNG\r\n\x1a\n", 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* type : {"kovoPMS", "kovoPFS"}) {
      // A new reader and symbol for each symbol type, so the empty message list and the null
      // symbol speak for this read alone.
      Reader reader;
      ComPtr<ISymbol> symbol;
      HRESULT hr = reader.Read(std::string(R"({"type":")") + type + R"(","imageData":")" + B64(c.bytes) + "\"}", symbol);
      if (!c.taken) {
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(symbol);
        continue;
      }
      ASSERT_EQ(hr, S_OK);
      EXPECT_TRUE(reader.Messages().empty());
      EXPECT_EQ(PictureBytes(symbol.Get()), c.bytes) << "the bytes as given";
      if (std::string(type) == "kovoPMS") {
        // Without sizes in the document the marker takes the image height: 96 pixels at 96 per
        // inch are 72 points.
        EXPECT_DOUBLE_EQ(MarkerSize(symbol.Get()), 72.0);
      }
    }
  }
  // Bytes no format claims are the content type's message.
  Reader reader;
  ComPtr<ISymbol> symbol;
  // The declared content type does not rescue the data: the bytes themselves must be recognised,
  // even with image/png written beside them.
  EXPECT_EQ(reader.Read(R"({"type":"kovoPMS","imageData":")" + B64("abcdefgh") + R"(","contentType":"image/png"})", symbol),
            E_INVALIDARG);
  EXPECT_EQ(reader.Messages(), std::vector<std::u16string>{kNoContentType});
  EXPECT_EQ(reader.Read(R"({"type":"kovoPMS","imageData":"not base64!"})", symbol), E_INVALIDARG);
}

TEST(PictureJSON, SizesColoursAndPlacement) {
  const std::string data = B64(Png());
  Reader reader;
  ComPtr<ISymbol> symbol;
  ASSERT_EQ(reader.Read(R"({"type":"kovoPMS","imageData":")" + data + R"(","width":20})", symbol), S_OK);
  // A marker has a single size. Width alone sets it, here to 20; with both sides given, as in the
  // next read, the result is 30 and not the width.
  EXPECT_DOUBLE_EQ(MarkerSize(symbol.Get()), 20);
  ASSERT_EQ(reader.Read(R"({"type":"kovoPMS","imageData":")" + data +
                            R"(","width":20,"height":30,"angle":45,"xoffset":1,"yoffset":-2,"color":[1,2,3,255]})",
                        symbol),
            S_OK);
  auto marker = ComPtr<IPictureMarkerSymbol>::QueryFrom(symbol.Get());
  double angle = 0, x = 0, y = 0;
  marker->get_Angle(&angle);
  marker->get_XOffset(&x);
  marker->get_YOffset(&y);
  EXPECT_DOUBLE_EQ(MarkerSize(symbol.Get()), 30);
  EXPECT_EQ(std::make_tuple(angle, x, y), std::make_tuple(45.0, 1.0, -2.0));

  // A fill keeps its square size unless both sides are given.
  auto fillSize = [&](const std::string& extra) {
    EXPECT_EQ(reader.Read(R"({"type":"kovoPFS","imageData":")" + data + "\"" + extra + "}", symbol), S_OK);
    double w = 0, h = 0;
    ComPtr<ISymbolPictureUriImpl>::QueryFrom(symbol.Get())->GetPictureSize(&w, &h);
    return std::make_pair(w, h);
  };
  // The width alone is ignored and the fill stays 72 by 72, although the image itself is 36 by 72
  // points.
  EXPECT_EQ(fillSize(R"(,"width":20)"), std::make_pair(72.0, 72.0));
  EXPECT_EQ(fillSize(R"(,"width":20,"height":10)"), std::make_pair(20.0, 10.0));
  // Called for the symbol it leaves behind; the size it returns is not needed.
  fillSize(R"(,"outline":{"type":"kovoSLS","style":"kovoSLSSolid","width":2,"color":[0,0,0,255]},"xscale":2)");
  auto fill = ComPtr<IPictureFillSymbol>::QueryFrom(symbol.Get());
  ComPtr<ILineSymbol> outline;
  fill->get_Outline(&outline);
  EXPECT_TRUE(outline);
  double scale = 0;
  fill->get_XScale(&scale);
  EXPECT_EQ(scale, 2);
  fillSize("");
  ComPtr<IPictureFillSymbol>::QueryFrom(symbol.Get())->get_Outline(&outline);
  EXPECT_FALSE(outline) << "no outline in the document: none";
}

// Serves two images from a loopback server under paths that differ only in case. Their formats
// differ too, so a cache that mixed them up would show as a wrong picture type.
class PictureFetches : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/p.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(Png(), "image/png"); });
    server_.Get("/P.PNG", [](const httplib::Request&, httplib::Response& res) { res.set_content(Jpeg('\xE1'), "image/jpeg"); });
    server_.Start();
  }
  // Fetches from private addresses, loopback included, are refused until this value is 1. A test
  // must call this before it expects a fetch to reach the server.
  void Allow() { platform::SetRegistryDwordForTest(HKEY_CURRENT_USER, kHttpSettingsKey, kAllowPrivateNetworkFetches, 1); }
  // Extra members must start with a comma, because they are placed right after the url's closing
  // quote.
  std::string Doc(const std::string& path, const std::string& extra = "") {
    return R"({"type":"kovoPMS","url":")" + server_.Url(path) + "\"" + extra + "}";
  }
  LONG PictureType(ISymbol* symbol) {
    LONG type = -1;
    ComPtr<ISymbolPictureType>::QueryFrom(symbol)->get_PictureType(&type);
    return type;
  }
  // As a fixture member it is built before SetUp and destroyed after the test body, so it spans
  // the registry write made by Allow.
  platform::ScopedRegistryTestValues values_;
  LoopbackHttp server_;
};

TEST_F(PictureFetches, OneFetchPerURLAndReaderAndFailuresNotKept) {
  Reader reader;
  ComPtr<ISymbol> symbol;
  EXPECT_EQ(reader.Read(Doc("/p.png"), symbol), net::NET_E_ADDRESS_REFUSED) << "loopback: refused by default";
  EXPECT_TRUE(reader.Messages().empty());
  // The refusal comes before any request is sent. It is not remembered either: the same reader
  // fetches the same URL once Allow has run.
  EXPECT_EQ(server_.Requests(), 0u);
  Allow();
  ASSERT_EQ(reader.Read(Doc("/p.png"), symbol), S_OK);
  EXPECT_EQ(PictureBytes(symbol.Get()), Png());
  EXPECT_EQ(PictureType(symbol.Get()), 2);
  ASSERT_EQ(reader.Read(Doc("/p.png", R"(,"contentType":"image/jpeg")"), symbol), S_OK);
  EXPECT_EQ(PictureType(symbol.Get()), 3) << "the document's content type names the type";
  // Two successful reads but one request: the second took the cached bytes and applied its own
  // content type to them.
  EXPECT_EQ(server_.RequestsFor("/p.png"), 1u);
  ASSERT_EQ(reader.Read(Doc("/P.PNG"), symbol), S_OK);
  EXPECT_EQ(server_.RequestsFor("/P.PNG"), 1u) << "another case is another URL";
  EXPECT_EQ(PictureType(symbol.Get()), 3);
  ASSERT_EQ(reader.Read(Doc("/P.PNG", R"(,"contentType":"image/jpg")"), symbol), S_OK);
  // The name image/jpg is not treated as image/jpeg: the same cached JPEG gets type 2 here and got
  // 3 before.
  EXPECT_EQ(PictureType(symbol.Get()), 2);
  // A failed fetch is the request's failure, records nothing, and is asked again.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(reader.Read(Doc("/missing"), symbol), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(server_.RequestsFor("/missing"), 2u);
  EXPECT_TRUE(reader.Messages().empty());
  // Another reader has its own cache; a copy takes this one's.
  Reader other;
  ASSERT_EQ(other.Read(Doc("/p.png"), symbol), S_OK);
  // The count for this path goes from 1 to 2 because the new reader starts with no cached image.
  // After the copy's read below it is still 2.
  EXPECT_EQ(server_.RequestsFor("/p.png"), 2u);
  Reader copy(reader);
  ASSERT_EQ(copy.Read(Doc("/p.png"), symbol), S_OK);
  EXPECT_EQ(server_.RequestsFor("/p.png"), 2u);
  // Neither data nor a URL.
  EXPECT_EQ(reader.Read(R"({"type":"kovoPFS","url":""})", symbol), E_INVALIDARG);
  // The whole list is compared, so this also shows that the refusal and the failed fetches earlier
  // added no message to this reader.
  EXPECT_EQ(reader.Messages(), std::vector<std::u16string>{u"Missing 'url' in symbol."});
}

TEST_F(PictureFetches, TheCredentialsThatServeTheURLGoWithTheFetch) {
  Allow();
  Reader reader;
  ComPtr<IPropertySet> set;
  ASSERT_EQ(CreateObject(CLSID_PropertySet, &set), S_OK);
  set->SetProperty(BString(u"URL"), Variant(String::FromUtf8(server_.Url("/")).c_str()));
  set->SetProperty(BString(u"TOKEN"), Variant(u"PIC"));
  // The credentials are registered for the server's root, and /p.png lies under it, so they apply
  // to the fetch. The token travels in the query string.
  reader.AddUrlCredentials(String::FromUtf8(server_.Url("/")), set.Get());
  ComPtr<ISymbol> symbol;
  ASSERT_EQ(reader.Read(Doc("/p.png"), symbol), S_OK);
  EXPECT_EQ(server_.LastQuery(), "token=PIC");
}

TEST(PictureJSON, WrittenSymbolsReadBackWithTheirBytes) {
  for (const std::string& bytes : {Png(), Jpeg('\xE0'), Bmp()}) {
    Reader reader;
    ComPtr<ISymbol> marker, fill;
    ASSERT_EQ(reader.Read(R"({"type":"kovoPMS","imageData":")" + B64(bytes) + R"(","angle":10})", marker), S_OK);
    ASSERT_EQ(reader.Read(R"({"type":"kovoPFS","imageData":")" + B64(bytes) + R"(","xscale":3})", fill), S_OK);
    JSONSerializerCarto writer;
    ComPtr<IJSONObject> markerJson, fillJson;
    ASSERT_EQ(writer.ToJSONPictureMarkerJO(ComPtr<IPictureMarkerSymbol>::QueryFrom(marker.Get()).Get(), &markerJson), S_OK);
    ASSERT_EQ(writer.ToJSONPictureFillJO(ComPtr<IPictureFillSymbol>::QueryFrom(fill.Get()).Get(), &fillJson), S_OK);
    // A symbol made from inline data has no address of its own, so the writer puts the MD5 of the
    // bytes, in hex, in the url member.
    const std::string md5 = Digest::Md5Hex(bytes.data(), bytes.size()).ToUtf8();
    // The content type is written as image/png for the JPEG and the BMP as well. The marker's size
    // of 72 is its height, and the width follows from the image's shape: 72 * 48 / 96 = 36.
    EXPECT_EQ(testjson::Text(markerJson), R"({"type":"kovoPMS","url":")" + md5 + R"(","imageData":")" + B64(bytes) +
                                              R"(","contentType":"image/png","width":36.0,"height":72.0,"angle":10.0,"xoffset":0.0,"yoffset":0.0})");
    // Only xscale was given, so yscale shows its default of 1.
    EXPECT_NE(testjson::Text(fillJson).find(R"("xscale":3.0,"yscale":1.0)"), std::string::npos) << testjson::Text(fillJson);
    for (IJSONObject* json : {markerJson.Get(), fillJson.Get()}) {
      ComPtr<ISymbol> back;
      // The url is a digest and cannot be fetched, so reading back depends on imageData being
      // used. The bytes must also win over the content type, which says PNG for other formats.
      ASSERT_EQ(reader.ToISymbol(json, &back), S_OK);
      EXPECT_EQ(PictureBytes(back.Get()), bytes);
    }
  }
  JSONSerializerCarto writer;
  ComPtr<IPictureMarkerSymbol> empty;
  ASSERT_EQ(CreateObject(CLSID_PictureMarkerSymbol, &empty), S_OK);
  ComPtr<IJSONObject> json;
  EXPECT_EQ(writer.ToJSONPictureMarkerJO(empty.Get(), &json), E_FAIL) << "no picture to write";
  // A null symbol means nothing to write and returns S_FALSE, which SUCCEEDED accepts; a symbol
  // without a picture is an error.
  EXPECT_EQ(writer.ToJSONPictureMarkerJO(nullptr, &json), S_FALSE);
  EXPECT_EQ(writer.QueryJSONPictureFillJO(ComPtr<IPictureFillSymbol>().Get(), nullptr), S_FALSE);
}

TEST(PictureJSON, PicturesAsStreamsAndArraysOfTheLengthWritten) {
  ComPtr<IPicture> picture;
  const std::string bytes = Gif();
  ASSERT_EQ(CreatePictureFromBytes(bytes.data(), bytes.size(), __uuidof(IPicture), reinterpret_cast<void**>(picture.GetAddressOf())), S_OK);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(JSONSerializerCarto::Picture2Array(picture.Get(), &array), S_OK);
  // The bound must equal the image's 13 bytes exactly; an array rounded up to a larger buffer
  // would add bytes and fail here.
  EXPECT_EQ(std::string(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements), bytes);
  SafeArrayDestroy(array);
  ComPtr<IStream> stream;
  ASSERT_EQ(JSONSerializerCarto::Picture2Stream(picture.Get(), &stream), S_OK);
  char buffer[64] = {};
  ULONG read = 0;
  // The stream is read without seeking first, so it must be handed over positioned at its start.
  // The buffer is larger than the image, which makes the count read the stream's true length.
  stream->Read(buffer, sizeof buffer, &read);
  EXPECT_EQ(std::string(buffer, read), bytes);
  EXPECT_EQ(JSONSerializerCarto::Picture2Array(nullptr, &array), E_POINTER);
  // Before the call the variable still held the address of the destroyed array. A failing call
  // must overwrite it with null, or a caller that cleans up would free the array twice.
  EXPECT_EQ(array, nullptr);
}

TEST(PictureJSON, CopiesCheckTypeImageAndContentType) {
  JSONSerializerCarto writer;
  // Picks the marker or fill copy and returns its result. The text is replaced only when a copy
  // came out, so after a failure it still holds the previous one.
  auto copy = [&](const std::string& doc, bool fill, std::string* text = nullptr) {
    ComPtr<IJSONObject> source, out;
    EXPECT_EQ(CreateObject(CLSID_JSONObject, &source), S_OK);
    source->ParseString(String::FromUtf8(doc));
    HRESULT hr = fill ? writer.CopyJSONPictureFillJO(source.Get(), &out) : writer.CopyJSONPictureMarkerJO(source.Get(), &out);
    if (text && out) *text = testjson::Text(out);
    return hr;
  };
  std::string text;
  EXPECT_EQ(copy(R"({"type":"KOVOpms","url":"u","contentType":"image/png","width":4,"extra":1})", false, &text), S_OK);
  // The copy has a fixed set of members: the unknown "extra" is dropped, missing numbers become
  // 0.0 and the missing imageData an empty string. The type is matched in any case but written as
  // it was given.
  EXPECT_EQ(text, R"({"type":"KOVOpms","url":"u","imageData":"","contentType":"image/png","width":4.0,"height":0.0,"angle":0.0,"xoffset":0.0,"yoffset":0.0})");
  // Image data without a url is enough, and the missing outline is written as null.
  EXPECT_EQ(copy(R"({"type":"kovoPFS","imageData":"AA==","contentType":"image/gif","color":[1,2,3,4]})", true, &text), S_OK);
  EXPECT_NE(text.find(R"("color":[1,2,3,4],"outline":null)"), std::string::npos) << text;
  // The refusals in turn: an empty content type, neither a url nor image data, and a fill document
  // given to the marker copy.
  EXPECT_EQ(copy(R"({"type":"kovoPMS","url":"u","contentType":""})", false), E_FAIL);
  EXPECT_EQ(copy(R"({"type":"kovoPMS","contentType":"image/png"})", false), E_FAIL);
  EXPECT_EQ(copy(R"({"type":"kovoPFS","url":"u","contentType":"image/png"})", false), E_FAIL);
  ComPtr<IJSONObject> out;
  EXPECT_EQ(writer.CopyJSONPictureMarkerJO(nullptr, &out), E_INVALIDARG);
}

}  // namespace
