// The tile encoder object: the pixel layouts WritePixels takes, and what Finish makes of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/TileEncoder.h"

namespace {

struct Encoder {
  ComPtr<ITileEncoder> encoder;
  ComPtr<IMemoryBlobStream> output;
};

// An encoder set up for rows x columns PNG24 tiles, as the tile functions set it up.
Encoder NewEncoder(LONG rows, LONG columns) {
  Encoder e;
  EXPECT_EQ(CreateObject(CLSID_TileEncoder, &e.encoder), S_OK);
  EXPECT_EQ(CreateMemoryStream(0, &e.output), S_OK);
  ComPtr<ITileRenderTarget> target;
  EXPECT_EQ(CreateObject(CLSID_TileRenderTarget, &target), S_OK);
  ComPtr<ITileFormats> formats;
  EXPECT_EQ(CreateObject(CLSID_TileFormats, &formats), S_OK);
  ComPtr<ITileFormatList> list;
  ComPtr<ITileFormat> png24;
  EXPECT_EQ(formats->get_List(&list), S_OK);
  EXPECT_EQ(list->get_Item(0, &png24), S_OK);
  EXPECT_EQ(target->put_PixelSize(rows, columns), S_OK);
  EXPECT_EQ(target->SetFormat(png24, 1), S_OK);
  EXPECT_EQ(e.encoder->putref_OutputStream(e.output), S_OK);
  EXPECT_EQ(e.encoder->putref_RenderTarget(target), S_OK);
  return e;
}

}  // namespace

// Layouts that no pixel stream can hold are refused up front; Finish then has nothing to encode.
TEST(TileEncoder, WritePixelsTakesOnlyLayoutsAStreamCanHold) {
  struct Case {
    const char* name;
    LONG rows, columns;  // the target's
    LONG width, height, stride;
    HRESULT expected;
  } cases[] = {
      {"rows of the target's width", 3, 4, 4, 3, 16, S_OK},
      {"padded rows", 3, 4, 4, 3, 20, S_OK},
      {"another width", 3, 4, 5, 3, 20, E_INVALIDARG},
      {"rows shorter than the pixels", 3, 4, 4, 3, 12, E_INVALIDARG},
      {"a negative stride", 3, 4, 4, 3, -16, E_INVALIDARG},
      // 16384 rows of 2^31 - 1 bytes: 32 TiB, beyond the 32-bit sizes of every stream.
      {"rows past 32 bits altogether", 16384, 1, 1, 16384, 0x7FFFFFFF, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    Encoder e = NewEncoder(c.rows, c.columns);
    std::vector<BYTE> bytes(64, 0x80);
    ComPtr<IMemoryBlobStream> pixels;
    ASSERT_EQ(CreateMemoryStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), false, &pixels), S_OK);
    EXPECT_EQ(e.encoder->WritePixels(pixels, c.width, c.height, c.stride), c.expected) << c.name;
    if (c.expected != S_OK) {
      EXPECT_EQ(e.encoder->Finish(), E_UNEXPECTED) << c.name;
    }
  }
  // The layout taken in place from a stream that holds it is encoded.
  Encoder e = NewEncoder(3, 4);
  std::vector<BYTE> bytes(16 * 3, 0x80);
  ComPtr<IMemoryBlobStream> pixels;
  ASSERT_EQ(CreateMemoryStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), false, &pixels), S_OK);
  ASSERT_EQ(e.encoder->WritePixels(pixels, 4, 3, 16), S_OK);
  ASSERT_EQ(e.encoder->Finish(), S_OK);
  BYTE* png = nullptr;
  ULONG size = 0;
  ASSERT_EQ(e.output->get_Memory(&png, &size), S_OK);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(std::memcmp(png, "\x89PNG", 4), 0);
}
