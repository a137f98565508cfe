// The LERC codec object against liblerc itself: every pixel type both ways, validity, and blobs
// that must be refused before liblerc decodes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/basekit/Variant.h"
#include "platform/com/ClassRegistry.h"
#include "platform/model/raster/LercCodec.h"
#include "support/LercBlobs.h"

using namespace lercblobs;

namespace {

// Creates the codec by its class ID, as a client would, so the class registration is exercised
// too.
ComPtr<ILercCodec> NewCodec() {
  ComPtr<ILercCodec> c;
  EXPECT_EQ(CreateObject(CLSID_LercCodec, &c), S_OK);
  return c;
}

// Init takes the number of bands first, while here it comes last so that it can default to 1. A
// block has no size until Init has run.
ComPtr<IPixelBlock> NewBlock(LONG width, LONG height, rstPixelType type, LONG bands = 1) {
  ComPtr<IPixelBlock> b;
  EXPECT_EQ(CreateObject(CLSID_PixelBlock, &b), S_OK);
  EXPECT_EQ(b->Init(bands, width, height, type), S_OK);
  return b;
}

// A byte array holding a copy of the bytes.
struct Bytes {
  // Owned by this object: the destructor destroys whatever array is held at that moment, including
  // one put in later.
  SAFEARRAY* array;
  explicit Bytes(const std::vector<uint8_t>& b) : array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b.size()))) {
    // The data pointer of an empty vector may be null, and memcpy must not be given null even for
    // zero bytes.
    if (!b.empty()) std::memcpy(array->pvData, b.data(), b.size());
  }
  ~Bytes() { SafeArrayDestroy(array); }
  std::vector<uint8_t> Get() const {
    const auto* p = static_cast<const uint8_t*>(array->pvData);
    // The array has one dimension, so its first bound holds the whole byte count.
    return std::vector<uint8_t>(p, p + array->rgsabound[0].cElements);
  }
};

// The block's band 0 and validity as a grid.
Grid GridOf(IPixelBlock* block, unsigned dt) {
  // Samples and validity bits both run on from row to row without padding, so one index k serves
  // for both. dt has to match the block's pixel type, because its size is the step between
  // samples.
  LONG w = 0, h = 0;
  block->get_Width(&w);
  block->get_Height(&h);
  Grid g(w, h);
  // An empty mask counts as all valid, so the mask is given its full size before the bits are
  // read.
  g.valid.assign(g.values.size(), 0);
  Variant samples;
  block->get_SampleArray(0, &samples);
  BYTE* bits = nullptr;
  block->get_ValidityBits(&bits);
  for (size_t k = 0; k < g.values.size(); ++k) {
    g.values[k] = Load(static_cast<const uint8_t*>(samples.parray->pvData) + k * SizeOf(dt), dt);
    // The highest bit comes first. Sample 10 is in byte 10 >> 3 = 1, at bit 7 - (10 & 7) = 5.
    g.valid[k] = (bits[k >> 3] >> (7 - (k & 7))) & 1;
  }
  return g;
}

// Writes through the array and the bit pointer that the block hands out, so both must be the
// block's own storage and not copies. The grid has to be of the block's size, since nothing here
// checks it.
void Put(IPixelBlock* block, const Grid& g, unsigned dt) {
  Variant samples;
  block->get_SampleArray(0, &samples);
  const std::vector<uint8_t> raw = Raw(g.values, dt);
  std::memcpy(samples.parray->pvData, raw.data(), raw.size());
  BYTE* bits = nullptr;
  block->get_ValidityBits(&bits);
  for (size_t k = 0; k < g.values.size(); ++k) {
    const BYTE bit = static_cast<BYTE>(0x80 >> (k & 7));
    // Sets or clears each bit explicitly, so the block's earlier validity does not matter. The
    // other bits of the byte are kept.
    bits[k >> 3] = g.valid.empty() || g.valid[k] ? (bits[k >> 3] | bit) : (bits[k >> 3] & ~bit);
  }
}

// A 7 × 5 grid whose samples fit every type, with a few invalid ones.
Grid Sample() {
  // The largest sample is 6 * 11 + 4 * 3 + 1 = 79, which fits even a signed 8-bit type.
  Grid g(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) g.at(x, y) = x * 11 + y * 3 + 1;
  // The invalid samples have the indexes 0, 20 and 31, which puts them in three different bytes of
  // the mask.
  g.SetValid(0, 0, false);
  g.SetValid(6, 2, false);
  g.SetValid(3, 4, false);
  return g;
}

// Validity has to match everywhere, but values are compared only where a sample is expected to be
// valid, because an invalid one has no defined value. The sizes are asserted first so that the
// loops cannot index past the end.
void ExpectSameValidSamples(const Grid& got, const Grid& want, const char* what) {
  ASSERT_EQ(got.values.size(), want.values.size()) << what;
  for (int y = 0; y < want.rows; ++y) {
    for (int x = 0; x < want.cols; ++x) {
      EXPECT_EQ(got.IsValid(x, y), want.IsValid(x, y)) << what << " at " << x << "," << y;
      if (want.IsValid(x, y)) {
        EXPECT_EQ(got.at(x, y), want.at(x, y)) << what << " at " << x << "," << y;
      }
    }
  }
}

// Pairs each pixel type with the LERC type that has the same width and sign.
struct TypeCase {
  rstPixelType type;
  unsigned dt;
} const kTypes[] = {{PT_CHAR, kChar},   {PT_UCHAR, kUChar}, {PT_SHORT, kShort},   {PT_USHORT, kUShort},
                    {PT_LONG, kInt},    {PT_ULONG, kUInt},  {PT_FLOAT, kFloat},   {PT_DOUBLE, kDouble}};

}  // namespace

TEST(LercCodec, EveryPixelTypeBothWays) {
  auto codec = NewCodec();
  const Grid g = Sample();
  for (const auto& c : kTypes) {
    auto in = NewBlock(7, 5, c.type);
    // Each direction has the library on one side: its blob goes through the codec's Decode, and
    // the codec's blob is read back by the library. An error made alike in both codec methods
    // would therefore still show.
    Bytes blob(Encode(g, c.dt));
    ASSERT_EQ(codec->Decode(blob.array, in), S_OK) << c.type;
    ExpectSameValidSamples(GridOf(in, c.dt), g, "decoded");

    auto out = NewBlock(7, 5, c.type);
    Put(out, g, c.dt);
    SAFEARRAY* encoded = nullptr;
    ASSERT_EQ(codec->Encode(out, 0, &encoded), S_OK) << c.type;
    VARTYPE vt = 0;
    SafeArrayGetVartype(encoded, &vt);
    EXPECT_EQ(vt, VT_UI1);
    // The placeholder array is destroyed before the encoded one takes its place, or it would leak.
    // From then on the destructor frees the encoder's result.
    Bytes back({});
    SafeArrayDestroy(back.array);
    back.array = encoded;
    Decoded d;
    ASSERT_TRUE(Decode(back.Get(), &d)) << c.type;
    EXPECT_EQ(d.dt, c.dt) << "pixel types map to LERC's types one to one";
    EXPECT_EQ(d.cols, 7);
    EXPECT_EQ(d.rows, 5);
    ExpectSameValidSamples(d.grid, g, "encoded");
  }
}

TEST(LercCodec, AllValidAndNoneValid) {
  auto codec = NewCodec();
  for (bool valid : {true, false}) {
    Grid g(9, 4, 2.5);  // 36 samples: the last byte of bits is partly meaningless
    // A grid starts with no mask, which means all valid, so only the other case needs one.
    if (!valid) g.valid.assign(g.values.size(), 0);
    auto block = NewBlock(9, 4, PT_FLOAT);
    Bytes blob(Encode(g, kFloat));
    ASSERT_EQ(codec->Decode(blob.array, block), S_OK);
    ExpectSameValidSamples(GridOf(block, kFloat), g, valid ? "all valid" : "none valid");
    SAFEARRAY* encoded = nullptr;
    // Encodes the block just decoded, so the mask has to survive both steps.
    ASSERT_EQ(codec->Encode(block, 0, &encoded), S_OK);
    Bytes back({});
    SafeArrayDestroy(back.array);
    back.array = encoded;
    Decoded d;
    ASSERT_TRUE(Decode(back.Get(), &d));
    ExpectSameValidSamples(d.grid, g, "round trip");
  }
}

TEST(LercCodec, ToleranceBoundsTheError) {
  auto codec = NewCodec();
  Grid g(33, 33);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) g.at(x, y) = 100 + 40 * std::sin(x * 0.3) * std::cos(y * 0.2);
  auto block = NewBlock(33, 33, PT_DOUBLE);
  Put(block, g, kDouble);
  // The tolerance is the largest error allowed for any one sample, so the worst one is measured
  // and not the mean. A tolerance of 0 asks for lossless data.
  for (double tolerance : {0.0, 0.01, 0.5}) {
    SAFEARRAY* encoded = nullptr;
    ASSERT_EQ(codec->Encode(block, tolerance, &encoded), S_OK);
    Bytes back({});
    SafeArrayDestroy(back.array);
    back.array = encoded;
    Decoded d;
    ASSERT_TRUE(Decode(back.Get(), &d));
    double worst = 0;
    for (size_t k = 0; k < g.values.size(); ++k) worst = std::max(worst, std::fabs(d.grid.values[k] - g.values[k]));
    // The tiny allowance covers rounding in the floating-point arithmetic.
    EXPECT_LE(worst, tolerance + 1e-12) << tolerance;
  }
}

TEST(LercCodec, RefusesWhatItCannotCode) {
  auto codec = NewCodec();
  // Starts as a non-null value that is no real array, so the null check below proves that a failed
  // Encode clears its output.
  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(1);
  auto bitPacked = NewBlock(4, 4, PT_U4);
  EXPECT_EQ(codec->Encode(bitPacked, 0, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // A good blob of the right width and height, so the refusals that follow are due to the block.
  Bytes blob(Encode(Grid(4, 4, 1), kUChar));
  EXPECT_EQ(codec->Decode(blob.array, bitPacked), E_INVALIDARG) << "no LERC form for bit-packed types";
  EXPECT_EQ(codec->Decode(blob.array, NewBlock(4, 4, PT_UCHAR, 2)), E_INVALIDARG) << "one band only";

  // Created but never given to Init.
  ComPtr<IPixelBlock> bare;
  CreateObject(CLSID_PixelBlock, &bare);
  EXPECT_EQ(codec->Decode(blob.array, bare), E_UNEXPECTED) << "a block without its size";
  EXPECT_EQ(codec->Encode(bare, 0, &out), E_UNEXPECTED);

  auto block = NewBlock(4, 4, PT_FLOAT);
  // NaN needs a test of its own in the codec, since a comparison such as NaN < 0 is false.
  for (double bad : {-0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(codec->Encode(block, bad, &out), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(codec->Encode(block, 0, nullptr), E_POINTER);
  EXPECT_EQ(codec->Encode(nullptr, 0, &out), E_POINTER);
  EXPECT_EQ(codec->Decode(nullptr, block), E_POINTER);
  // A real array with the wrong element type: the codec has to check that before it treats the
  // data as bytes.
  SAFEARRAY* words = SafeArrayCreateVector(VT_I4, 0, 8);
  EXPECT_EQ(codec->Decode(words, block), E_INVALIDARG) << "bytes only";
  SafeArrayDestroy(words);
}

// An untrusted blob is an error, never a crash, and leaves the block zero and invalid.
TEST(LercCodec, UntrustedBlobsAreRefused) {
  Grid g(8, 6);
  // Steps of 0.25 are exact in a float, so the samples lose nothing when they are stored as one.
  for (size_t k = 0; k < g.values.size(); ++k) g.values[k] = static_cast<double>(k) * 0.25;
  g.SetValid(2, 2, false);
  const std::vector<uint8_t> good = Encode(g, kFloat, 0.001);
  auto flipped = good;
  // One bit changes and the checksum is left as it was, unlike in the next test.
  flipped[good.size() / 2] ^= 0x10;
  auto truncated = good;
  truncated.resize(good.size() - 5);
  auto trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  std::vector<uint8_t> random(200);
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  uint32_t s = 99;
  for (auto& b : random) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  auto lerc2Noise = random;
  std::memcpy(lerc2Noise.data(), "Lerc2 ", 6);

  // E_FAIL stands for a blob that cannot be decoded, E_INVALIDARG for a sound one that does not
  // fit the block. The swapped case has 48 samples like the block, so comparing only the count
  // would let it through. Extra bytes after a complete blob are accepted.
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    HRESULT expected;
  } cases[] = {
      {"empty", {}, E_FAIL},
      {"truncated", truncated, E_FAIL},
      {"a flipped bit", flipped, E_FAIL},
      {"random bytes", random, E_FAIL},
      {"random bytes after the key", lerc2Noise, E_FAIL},
      {"another width", Encode(Grid(9, 6, 1), kFloat), E_INVALIDARG},
      {"another height", Encode(Grid(8, 5, 1), kFloat), E_INVALIDARG},
      {"width and height swapped", Encode(Grid(6, 8, 1), kFloat), E_INVALIDARG},
      {"another type", Encode(g, kDouble), E_INVALIDARG},
      {"two bands", Encode(g, kFloat, 0, 2), E_INVALIDARG},
      {"depth 2", Encode(g, kFloat, 0, 1, 2), E_INVALIDARG},
      {"bytes after the blob", trailing, S_OK},
  };
  auto codec = NewCodec();
  for (const auto& c : cases) {
    auto block = NewBlock(8, 6, PT_FLOAT);
    // The value 5 with all samples valid differs from a cleared block, so the checks below can
    // tell untouched from cleared.
    Put(block, Grid(8, 6, 5), kFloat);  // what a failed decode must not leave behind
    Bytes blob(c.blob);
    EXPECT_EQ(codec->Decode(blob.array, block), c.expected) << c.name;
    const Grid after = GridOf(block, kFloat);
    if (c.expected == S_OK) {
      ExpectSameValidSamples(after, g, c.name);
      continue;
    }
    // Refused up front: untouched; failed while decoding: cleared. Never part of a decode.
    const bool untouched = std::all_of(after.values.begin(), after.values.end(), [](double v) { return v == 5; }) &&
                           std::all_of(after.valid.begin(), after.valid.end(), [](uint8_t v) { return v == 1; });
    const bool cleared = std::all_of(after.values.begin(), after.values.end(), [](double v) { return v == 0; }) &&
                         std::all_of(after.valid.begin(), after.valid.end(), [](uint8_t v) { return v == 0; });
    EXPECT_TRUE(untouched || cleared) << c.name;
    // A mismatch has to be found before anything is written, so here a cleared block is not good
    // enough.
    if (c.expected == E_INVALIDARG) {
      EXPECT_TRUE(untouched) << c.name;
    }
  }
}

// liblerc 4.0 ends the process (a failed assertion) on some damage to lossless float data that a
// mended checksum lets through; the codec decodes such blobs in a child and reports an error.
TEST(LercCodec, DamagedLosslessFloatDataFailsWithoutEndingTheProcess) {
  Grid g(25, 25);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) g.at(x, y) = static_cast<float>(50 * std::sin(x * 0.2) * std::cos(y * 0.15));
  std::vector<uint8_t> damaged = Encode(g, kFloat, 0);
  // The next line changes the byte at index 111, so the blob must be longer than that.
  ASSERT_GT(damaged.size(), 111u);
  damaged[111] ^= 0xFF;
  // With the checksum put right, the damage gets past that check and reaches the decoding itself.
  MendChecksum(&damaged);
  // Calls the library directly in a child to learn whether this build of it dies on the blob. An
  // abort there ends only the child.
  const pid_t child = fork();
  if (child == 0) {
    std::vector<uint8_t> samples(25 * 25 * 4), valid(25 * 25);
    const int quiet = open("/dev/null", O_WRONLY);
    // Keeps the expected assertion message out of the test's output.
    dup2(quiet, STDERR_FILENO);
    lerc_decode(damaged.data(), static_cast<unsigned>(damaged.size()), 1, valid.data(), 1, 25, 25, 1, kFloat,
                samples.data());
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Being ended by a signal is the sign of a failed assertion. A normal exit means the damage does
  // not provoke one, so there is nothing to test.
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "this liblerc returns from that damage by itself";

  auto codec = NewCodec();
  auto block = NewBlock(25, 25, PT_FLOAT);
  Bytes blob(damaged);
  // Now in the test's own process: returning at all is half of what is checked.
  EXPECT_EQ(codec->Decode(blob.array, block), E_FAIL);
  const Grid after = GridOf(block, kFloat);
  EXPECT_TRUE(std::all_of(after.valid.begin(), after.valid.end(), [](uint8_t v) { return v == 0; }));
  // The same codec and block are used again, so the failure must have left both in working order.
  Bytes whole(Encode(g, kFloat, 0));
  ASSERT_EQ(codec->Decode(whole.array, block), S_OK) << "the undamaged blob takes the same way";
  ExpectSameValidSamples(GridOf(block, kFloat), g, "lossless");
}
