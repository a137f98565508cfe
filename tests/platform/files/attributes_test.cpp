// DrawKit's named file attributes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/drawkit/FileAttributes.h"
#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;
using WGX::kovoWGXFileAttributeInfo;

namespace {

// Stores named values on a small file in a temporary folder, reads them back into buffers the test
// owns, and checks both the HRESULTs and what each buffer holds afterwards. The fixture makes a
// new folder and file for each of its tests and fails in SetUp where user extended attributes are
// missing, so those bodies run just where storage works. The unsupported case stands outside the
// fixture because it needs a path for which the same probe says no.
class FileAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = W(dir_ / "C0000002f.png");
    WriteText(dir_ / "C0000002f.png", "png");
    if (!WGX::FileAttributesSupported(path_.c_str())) FAIL() << "no user extended attributes in " << dir_.Utf8();
  }
  TempFolder dir_;
  std::u16string path_;
};

}  // namespace

TEST_F(FileAttributes, WriteMergesAndReadFillsOnlyWhatIsThere) {
  double expiry = 46000.5;
  uint32_t state = 2;
  kovoWGXFileAttributeInfo first[] = {{"ExpiryDateTime", &expiry, 8}, {"TileState", &state, 4}};
  ASSERT_EQ(WGX::WriteFileAttributes(path_.c_str(), first, 2), S_OK);
  uint32_t count = 7;
  // Changing 2 to 0 lets the read tell a replaced value from a kept one; ExpiryDateTime is left
  // out of this second write to show that a write merges.
  state = 0;
  kovoWGXFileAttributeInfo second[] = {{"FailureCnt", &count, 4}, {"TileState", &state, 4}};
  ASSERT_EQ(WGX::WriteFileAttributes(path_.c_str(), second, 2), S_OK);

  double e = 0;
  // 99 is not written anywhere, so the 0 and 7 expected below can come just from the file.
  uint32_t s = 99, c = 99;
  uint8_t digest[17];
  std::memset(digest, 0xAB, sizeof digest);
  kovoWGXFileAttributeInfo read[] = {
      {"ExpiryDateTime", &e, 8}, {"TileState", &s, 4}, {"Digest", digest, 17}, {"FailureCnt", &c, 4}};
  // S_FALSE passes SUCCEEDED(), so a caller has to compare with S_OK to learn that a record stayed
  // unfilled. The gap is third of four, and FailureCnt after it is still read.
  EXPECT_EQ(WGX::ReadFileAttributes(path_.c_str(), read, 4), S_FALSE);  // no digest yet
  EXPECT_EQ(e, 46000.5);  // kept from the first write
  EXPECT_EQ(s, 0u);       // replaced by the second
  EXPECT_EQ(c, 7u);
  for (uint8_t b : digest) EXPECT_EQ(b, 0xAB);  // untouched

  // A stored value of another size than asked for is not read.
  uint16_t shortState = 5;
  kovoWGXFileAttributeInfo wrong[] = {{"TileState", &shortState, 2}};
  EXPECT_EQ(WGX::ReadFileAttributes(path_.c_str(), wrong, 1), S_FALSE);
  EXPECT_EQ(shortState, 5);

  // The values travel with a copy.
  const std::u16string copy = W(dir_ / "copy.png");
  ASSERT_TRUE(CopyFileW(path_.c_str(), copy.c_str(), TRUE));
  c = 0;
  kovoWGXFileAttributeInfo one[] = {{"FailureCnt", &c, 4}};
  EXPECT_EQ(WGX::ReadFileAttributes(copy.c_str(), one, 1), S_OK);
  EXPECT_EQ(c, 7u);
}

TEST_F(FileAttributes, BadArgumentsAndMissingFiles) {
  uint32_t v = 1;
  kovoWGXFileAttributeInfo noName[] = {{nullptr, &v, 4}};
  EXPECT_EQ(WGX::WriteFileAttributes(path_.c_str(), noName, 1), E_INVALIDARG);
  kovoWGXFileAttributeInfo badName[] = {{"Tile State", &v, 4}};
  EXPECT_EQ(WGX::WriteFileAttributes(path_.c_str(), badName, 1), E_INVALIDARG);
  kovoWGXFileAttributeInfo ok[] = {{"TileState", &v, 4}};
  EXPECT_EQ(WGX::WriteFileAttributes(nullptr, ok, 1), E_INVALIDARG);
  // A missing file in an existing folder and a missing folder give different errors; the read
  // below asks for the second.
  EXPECT_EQ(WGX::WriteFileAttributes(W(dir_ / "none.png").c_str(), ok, 1), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(WGX::ReadFileAttributes(W(dir_ / "none/x.png").c_str(), ok, 1), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(v, 1u);
}

TEST(FileAttributesUnsupported, AreReportedAsNotSupported) {
  // procfs keeps no user extended attributes.
  const char16_t* path = u"/proc/self/comm";
  if (!PathFileExistsW(path)) GTEST_SKIP() << "no /proc here";
  EXPECT_FALSE(WGX::FileAttributesSupported(path));
  uint32_t v = 1;
  kovoWGXFileAttributeInfo rec[] = {{"TileState", &v, 4}};
  EXPECT_EQ(WGX::WriteFileAttributes(path, rec, 1), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  // The last error is checked before the read, which could set it again.
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(WGX::ReadFileAttributes(path, rec, 1), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}
