// The kits' records: copies share their objects with a reference and give it back, moves leave
// the source empty, and the few members with rules of their own (FieldInfo's list, the remote
// dataset tests, the shared locale handle, the clipper's move, the bitmap description and the
// palette converter) keep them. Run under ASan, a double free or a leak fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <tuple>

#include "platform/basekit/HashedBString.h"
#include "platform/encodekit/MDrBitmap.h"
#include "platform/paintkit/BitmapConverterForExport.h"
#include "platform/paintkit/QzBitmap.h"
#include "platform/pixelkit/LocaleC.h"
#include "platform/pixelkit/RasterSupport.h"
#include "platform/publishkit/DatastorePath.h"
#include "platform/win/Heap.h"
#include "support/Counted.h"

namespace {

using tessiktest::NewCounted;
using tessiktest::Refs;

// Builds a record holding `obj` in each of its `pointers` interface pointers (a VARIANT counts
// as one), then checks that a copy and an assignment each add one reference per pointer, that
// assigning the same again changes nothing, and that destroying all gives every reference back.
template <class T, class Fill>
void ExpectCopiesShare(const char* name, ULONG pointers, Fill fill) {
  // Adds the record's name to each failure message, since all records share the checks below.
  SCOPED_TRACE(name);
  auto obj = NewCounted();
  {
    T a;
    fill(a, obj.Get());
    // For a record with two pointers the count runs 3, 5, 7: the test's own reference plus two for
    // each of a, b and c.
    EXPECT_EQ(Refs(obj.Get()), 1 + pointers);
    T b(a);
    EXPECT_EQ(Refs(obj.Get()), 1 + 2 * pointers);
    T c;
    c = a;
    // b holds the same objects as c does by now, so this assignment has to release as many
    // references as it takes.
    c = b;
    EXPECT_EQ(Refs(obj.Get()), 1 + 3 * pointers);
  }
  // a, b and c are gone with the inner block, and only the test's own reference may be left.
  EXPECT_EQ(Refs(obj.Get()), 1u);
}

TEST(SupportRecords, CopiesShareTheirObjects) {
  using namespace RasterUtil;
  ExpectCopiesShare<FileAdapter>("FileAdapter", 2, [](FileAdapter& r, IUnknown* o) {
    r.m_object1 = o;
    r.m_object2 = o;
  });
  ExpectCopiesShare<ProjectionHelper>("ProjectionHelper", 3, [](ProjectionHelper& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = r.m_object3 = o;
  });
  // The object sits inside a VARIANT here, so the record has to copy and clear it as a VARIANT
  // does to keep the count right.
  ExpectCopiesShare<TableFieldProperties>("TableFieldProperties", 1,
                                          [](TableFieldProperties& r, IUnknown* o) { r.m_variant = Variant(o); });
  ExpectCopiesShare<CreateRasterHelper>("CreateRasterHelper", 1, [](CreateRasterHelper& r, IUnknown* o) { r.m_object = o; });
  ExpectCopiesShare<ParallelProcessingSettings>("ParallelProcessingSettings", 1,
                                                [](ParallelProcessingSettings& r, IUnknown* o) { r.m_object = o; });
  ExpectCopiesShare<MessageCacheHelper>("MessageCacheHelper", 2, [](MessageCacheHelper& r, IUnknown* o) {
    r.m_messages = o;
    r.m_object2 = o;
  });
  ExpectCopiesShare<SpatialReferenceHelper>("SpatialReferenceHelper", 2, [](SpatialReferenceHelper& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = o;
  });
  ExpectCopiesShare<TempTableHelper>("TempTableHelper", 3, [](TempTableHelper& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = r.m_object3 = o;
  });
  ExpectCopiesShare<RasterStatusHelper>("RasterStatusHelper", 3, [](RasterStatusHelper& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = r.m_object3 = o;
  });
  ExpectCopiesShare<FeatureClassLoadHelper>("FeatureClassLoadHelper", 1,
                                            [](FeatureClassLoadHelper& r, IUnknown* o) { r.m_object = o; });
  ExpectCopiesShare<MultiresolutionDatasetHelper>("MultiresolutionDatasetHelper", 1,
                                                  [](MultiresolutionDatasetHelper& r, IUnknown* o) { r.m_object = o; });
  ExpectCopiesShare<SchemaLockHelper>("SchemaLockHelper", 1, [](SchemaLockHelper& r, IUnknown* o) {
    r.m_object = o;
    // This is why the expected count is 1 although the record names the object twice. Whoever
    // fills the list must keep its objects alive by other means.
    r.m_objects.Add(o);  // held without a reference of its own
  });
  ExpectCopiesShare<ReadWriteLockHelper>("ReadWriteLockHelper", 1, [](ReadWriteLockHelper& r, IUnknown* o) {
    r.m_object = o;
    // As in SchemaLockHelper, entries of this list add nothing to the count.
    r.m_objects2.Add(o);
  });
  ExpectCopiesShare<RemoveProgressor>("RemoveProgressor", 2, [](RemoveProgressor& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = o;
  });
  ExpectCopiesShare<FormatControlHelper>("FormatControlHelper", 1, [](FormatControlHelper& r, IUnknown* o) { r.m_object = o; });
  ExpectCopiesShare<DisplayBoundsClipper>("DisplayBoundsClipper", 2, [](DisplayBoundsClipper& r, IUnknown* o) {
    r.m_object1 = r.m_object2 = o;
  });
}

// The static assertions settle at compile time that an existing installer cannot be assigned to,
// so the shared template, which assigns, cannot be used for this type.
TEST(SupportRecords, ImageViewInstallerCopiesOnlyByConstruction) {
  static_assert(std::is_copy_constructible_v<RasterUtil::ImageViewInstaller>);
  static_assert(!std::is_copy_assignable_v<RasterUtil::ImageViewInstaller>);
  auto obj = NewCounted();
  {
    RasterUtil::ImageViewInstaller a;
    a.m_object1 = a.m_object6 = obj.Get();
    a.m_variant = Variant(obj.Get());
    a.m_text2 = u"view";
    RasterUtil::ImageViewInstaller b(a);
    // Three holders in each record, namely two pointers and the VARIANT, give 1 + 2 × 3 = 7.
    EXPECT_EQ(Refs(obj.Get()), 7u);
    EXPECT_EQ(b.m_text2.view(), u"view");
  }
  EXPECT_EQ(Refs(obj.Get()), 1u);
}

// Both ways of copying a FieldInfo carry the name, numbers and flag but not m_list: a new copy
// starts with an empty list, and an assignment leaves the target's list as it was. Code that needs
// the list has to copy it separately.
TEST(SupportRecords, FieldInfoCopiesLeaveTheListBehind) {
  RasterUtil::FieldInfo fresh;
  EXPECT_EQ(fresh.m_number1, -1);
  EXPECT_EQ(fresh.m_number2, 1);
  EXPECT_EQ(fresh.m_number3, -1);
  EXPECT_EQ(fresh.m_flag, 0);
  ASSERT_NE(fresh.m_name.Get(), nullptr) << "the empty text, not null";
  EXPECT_TRUE(fresh.m_name.IsEmpty());

  RasterUtil::FieldInfo a;
  // None of these values equals its default, so a member left out of the copy would show.
  a.m_number1 = 4;
  a.m_name = u"ELEV";
  a.m_number2 = 9;
  a.m_number3 = 12;
  a.m_flag = 1;
  a.m_list = {String(u"a"), String(u"b")};
  RasterUtil::FieldInfo copy(a);
  EXPECT_TRUE(copy.m_list.empty());
  EXPECT_EQ(copy.m_name.view(), u"ELEV");
  EXPECT_EQ(std::tie(copy.m_number1, copy.m_number2, copy.m_number3, copy.m_flag),
            std::tie(a.m_number1, a.m_number2, a.m_number3, a.m_flag));

  RasterUtil::FieldInfo target;
  target.m_list = {String(u"own")};
  target = a;
  // The source's list has two entries, so a size of 1 shows that it was neither taken over nor
  // appended.
  ASSERT_EQ(target.m_list.size(), 1u) << "the target keeps its own list";
  EXPECT_EQ(target.m_list[0], String(u"own"));
  EXPECT_EQ(target.m_name.view(), u"ELEV");
  // Self-assignment must not free the name before copying it.
  target = target;
  EXPECT_EQ(target.m_name.view(), u"ELEV");
}

// Kind 1 is cloud storage, 2 an enterprise geodatabase and 3 a file share; 4 is remote but none of
// these. A kind counts only together with a remote dataset path: without it, kinds 1 and 3 answer
// false to all four tests.
TEST(SupportRecords, RemoteDatasetSyncerTestsNeedARemoteDatasetPath) {
  struct Case {
    LONG kind;
    bool remotePath;
    bool remote, cloud, enterprise, share;
  };
  const Case cases[] = {
      {1, true, true, true, false, false},   {2, true, true, false, true, false},
      {3, true, true, false, false, true},   {4, true, true, false, false, false},
      {1, false, false, false, false, false}, {3, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    RasterUtil::RemoteDatasetSyncer::Paths paths;
    // Each path is named after its position counted from 1, so index 0 holds p1 and a getter's
    // result tells which slot it read.
    for (int i = 0; i < RasterUtil::RemoteDatasetSyncer::kPathCount; ++i) paths[i] = "p" + std::to_string(i + 1);
    // Index 2 is p3, the slot that GetRemoteDatasetPath returns.
    if (!c.remotePath) paths[2].clear();
    const RasterUtil::RemoteDatasetSyncer s(c.kind, paths);
    // The tests run on the copy, which shows that copying keeps both the kind and the paths.
    const RasterUtil::RemoteDatasetSyncer copy = s;
    EXPECT_EQ(copy.IsDatasetRemote(), c.remote) << c.kind;
    EXPECT_EQ(copy.IsCloudStorage(), c.cloud) << c.kind;
    EXPECT_EQ(copy.IsEnterpriseGDB(), c.enterprise) << c.kind;
    EXPECT_EQ(copy.IsFileShare(), c.share) << c.kind;
  }

  RasterUtil::RemoteDatasetSyncer::Paths paths;
  for (int i = 0; i < RasterUtil::RemoteDatasetSyncer::kPathCount; ++i) paths[i] = "p" + std::to_string(i + 1);
  const RasterUtil::RemoteDatasetSyncer s(1, paths);
  using G = const std::filesystem::path& (RasterUtil::RemoteDatasetSyncer::*)() const;
  // Ties each getter to its slot, so reordering the paths without changing the getters fails here.
  // The numbering has gaps: p1, p5 and p6 are not read by any getter in this table.
  const std::pair<G, const char*> getters[] = {
      {&RasterUtil::RemoteDatasetSyncer::GetRemoteRelativePath, "p2"},
      {&RasterUtil::RemoteDatasetSyncer::GetRemoteDatasetPath, "p3"},
      {&RasterUtil::RemoteDatasetSyncer::GetRemoteWorkspacePath, "p4"},
      {&RasterUtil::RemoteDatasetSyncer::GetRemoteDatasetName, "p7"},
      {&RasterUtil::RemoteDatasetSyncer::GetRemoteWorkspaceName, "p8"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalBasePath, "p9"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalRelativePath, "p10"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalDatasetPath, "p11"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalWorkspacePath, "p12"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalDatasetName, "p13"},
      {&RasterUtil::RemoteDatasetSyncer::GetLocalWorkspaceName, "p14"},
  };
  for (auto [getter, want] : getters) EXPECT_EQ((s.*getter)().string(), want);
}

// The moved-from records are read on purpose. The standard library leaves a moved-from string
// valid but unspecified, so being empty is a promise of these records that their move operations
// have to keep.
TEST(SupportRecords, MovesLeaveTheSourceEmpty) {
  auto obj = NewCounted();
  {
    RasterUtil::TableFieldProperties a;
    a.m_value1 = 3;
    a.m_variant = Variant(obj.Get());
    RasterUtil::TableFieldProperties b(std::move(a));
    // If the VARIANT were still set here, both records would release the one reference that was
    // moved.
    EXPECT_EQ(a.m_variant.vt, VT_EMPTY);
    EXPECT_EQ(b.m_value1, 3);
    RasterUtil::TableFieldProperties c;
    c = std::move(b);
    EXPECT_EQ(b.m_variant.vt, VT_EMPTY);
    EXPECT_EQ(Refs(obj.Get()), 2u) << "one reference, moved along; the sources free nothing";
  }
  EXPECT_EQ(Refs(obj.Get()), 1u);

  RasterUtil::StacItemInfo stac;
  // The two lengths matter because a long string usually hands over its heap buffer, while a short
  // one is copied out of the object itself. The source has to end up empty either way.
  stac.m_text = std::string(40, 'i');  // beyond the short-string buffer, and within it below
  stac.m_pairs = {{"a", "b"}};
  stac.m_map = {{"k", "v"}};
  RasterUtil::StacItemInfo stac2(std::move(stac));
  EXPECT_TRUE(stac.m_text.empty() && stac.m_pairs.empty() && stac.m_map.empty());
  stac.m_text = "s";
  stac2 = std::move(stac);
  EXPECT_TRUE(stac.m_text.empty());
  EXPECT_EQ(stac2.m_text, "s");
  // stac lost its pairs in the first move, so assigning it now has to replace stac2's pairs with
  // none rather than keep the old ones.
  EXPECT_TRUE(stac2.m_pairs.empty());

  RasterUtil::VertCoordSysInfo v;
  EXPECT_EQ(v.m_value3, 0) << "plain values start at 0";
  v.m_text1 = "NAVD88";
  v.m_text3 = "m";
  v.m_value8 = 5;
  v.m_data[63] = 7;
  RasterUtil::VertCoordSysInfo v2(std::move(v));
  EXPECT_TRUE(v.m_text1.empty() && v.m_text3.empty());
  EXPECT_EQ(v2.m_text1, "NAVD88");
  EXPECT_EQ(v2.m_value8, 5);
  EXPECT_EQ(v2.m_data[63], 7);
}

// Move assignment compares pointer by pointer: one that both sides already hold stays in both, and
// a different one is taken from the source, with the target's old pointer released. A source is
// therefore not always empty afterwards.
TEST(SupportRecords, ClipperMoveAssignmentTakesOnlyDifferentPointers) {
  auto p = NewCounted(), q = NewCounted(), r = NewCounted();
  {
    DisplayBoundsClipper target(p.Get(), q.Get());
    DisplayBoundsClipper same(p.Get(), q.Get());
    target = std::move(same);
    EXPECT_EQ(target.m_object1.Get(), p.Get());
    EXPECT_EQ(same.m_object1.Get(), p.Get()) << "a pointer both hold stays in both";
    // The three holders are the test, target and same; a move that emptied the source would give
    // 2.
    EXPECT_EQ(Refs(p.Get()), 3u);
    EXPECT_EQ(Refs(q.Get()), 3u);

    DisplayBoundsClipper other(p.Get(), r.Get());
    // The first pointers are equal and stay put; the second ones differ, so r moves to target and
    // q is let go.
    target = std::move(other);
    EXPECT_EQ(target.m_object2.Get(), r.Get());
    EXPECT_EQ(other.m_object2.Get(), nullptr);
    EXPECT_EQ(other.m_object1.Get(), p.Get());
    // The test and the clipper named same still hold q.
    EXPECT_EQ(Refs(q.Get()), 2u) << "the target's old second pointer is released";

    // Move construction has no old pointers to compare with, so it takes both and leaves the
    // source empty.
    DisplayBoundsClipper moved(std::move(target));
    EXPECT_FALSE(target.m_object1 || target.m_object2);
    EXPECT_EQ(moved.m_object2.Get(), r.Get());
  }
  for (auto* o : {p.Get(), q.Get(), r.Get()}) EXPECT_EQ(Refs(o), 1u);
}

TEST(SupportRecords, LockHelperCopyThatRunsOutOfMemoryThrows) {
  SchemaLockHelper a;
  // The list needs an entry for its copy to need memory, and it has to be added before allocations
  // start to fail.
  a.m_objects.Add(nullptr);
  heaptest::ScopedAllocFailure fail;
  // The copy reports the failure by throwing, so a caller does not go on with a lock helper whose
  // list is incomplete.
  EXPECT_THROW(SchemaLockHelper b(a), std::bad_alloc);
}

TEST(SupportRecords, LocaleCopiesShareOneHandleReleasedOnce) {
  // Made with new so that the first holder can be destroyed while its copies live on.
  auto* first = new LocaleC();
  ASSERT_NE(first->Get(), locale_t(0));
  LocaleC copy(*first);
  LocaleC assigned;
  assigned = copy;
  // A release before the new reference is taken could free the handle here if this were its last
  // holder.
  assigned = assigned;
  EXPECT_EQ(copy.Get(), first->Get());
  EXPECT_EQ(assigned.Get(), first->Get());
  delete first;
  // Still usable after the first holder went; ASan reports a handle freed twice or too early.
  EXPECT_EQ(strtod_l("2.5", nullptr, copy.Get()), 2.5);
  LocaleC other;
  // Replaces the handle that other got from its default constructor, which has to be released at
  // this point or it leaks.
  other = copy;
  EXPECT_EQ(other.Get(), copy.Get());
}

TEST(SupportRecords, OutputHelperStatusHelperAndScratchFile) {
  auto obj = NewCounted();
  {
    RasterUtil::FSOutputHelper out(true, 42, u"name", u"a", u"b", obj.Get());
    EXPECT_TRUE(out.IsCloud());
    EXPECT_EQ(out.Status(), 42);
  }
  // The helper took a reference to the object it was given and has returned it on destruction.
  EXPECT_EQ(Refs(obj.Get()), 1u);

  RasterStatusHelper status;
  EXPECT_TRUE(status.m_message.IsEmpty());
  // FireStep stores the position it is given and returns 0.
  EXPECT_EQ(status.FireStep(17), 0);
  EXPECT_EQ(status.m_position, 17);

  RasterUtil::ScratchFileHelper a(FileSystemPath(u"/tmp/x.tif")), b;
  b = a;
  RasterUtil::ScratchFileHelper c(b);
  EXPECT_EQ(c.GetPath(), FileSystemPath(u"/tmp/x.tif"));
}

TEST(BitmapMembers, EachAccessorReadsItsOwnField) {
  // Two rows of three pixels at four bytes each: 12 bytes a row, 24 in all.
  BYTE pixels[4 * 3 * 2] = {};
  MDr_BMP_MODE mode;
  mode.values[15] = 9;
  mode.scale = 1.5;
  // The handles are plain numbers, which works because the record only stores them and hands them
  // back. Each value is different, so an accessor that read a neighbouring field would fail.
  const MDr_BITMAP top(HBITMAP(uintptr_t(0x11)), HPALETTE(uintptr_t(0x22)), pixels, 3, 2, 12, mode);
  EXPECT_EQ(top.hBMP(), HBITMAP(uintptr_t(0x11)));
  EXPECT_EQ(top.hPalette(), HPALETTE(uintptr_t(0x22)));
  EXPECT_EQ(top.BMP_Addr(), pixels);
  EXPECT_EQ(top.X_Size(), 3);
  EXPECT_EQ(top.Y_Size(), 2);
  EXPECT_EQ(top.X_Step(), 12);
  EXPECT_EQ(top.Size(), 24u);
  // With a negative step the address is that of the row at the end of memory, here the second one
  // at byte 12, and the following row lies 12 bytes before it. Size uses the step's magnitude: 2 ×
  // 12 = 24.
  MDr_BITMAP bottomUp(nullptr, nullptr, pixels + 12, 3, 2, -12);
  EXPECT_EQ(bottomUp.Size(), 24u) << "the row step's sign only says which way rows run";
  // The assignment also has to carry the mode, which bottomUp was built without, and turn the step
  // from -12 into 12.
  bottomUp = top;
  EXPECT_EQ(bottomUp.Mode().values[15], 9);
  EXPECT_EQ(bottomUp.Mode().scale, 1.5);
  EXPECT_EQ(bottomUp.X_Step(), 12);

  const HashedBString h(u"ELEVATION");
  // The stored hash has to agree with the one BString computes, or lookups that mix the two types
  // would miss.
  EXPECT_EQ(h.GetHash(), BString(u"ELEVATION").GetHash());
  const HashedBString copy = h;
  EXPECT_EQ(copy.GetHash(), h.GetHash());
  EXPECT_TRUE(copy == h);
  // Equality respects case.
  EXPECT_FALSE(HashedBString(u"elevation") == h);
}

TEST(BitmapMembers, ExportConverterMakesAPaletteAndCopiesOwnTheirIndexes) {
  QzBitmap bmp;
  ASSERT_TRUE(bmp.Create(3, 1, 32));
  // Pixels are written as 0xAARRGGBB: the top byte is alpha, so the middle pixel is fully
  // transparent although it has a colour.
  uint32_t* px = bmp.GetPixels();
  px[0] = 0xFFFF0000u;  // red
  px[1] = 0x00123456u;  // transparent
  px[2] = 0xFFFF0000u;
  BitmapConverterForExport converter(RGB(1, 2, 3));
  EXPECT_EQ(converter.GetBkColor(), RGB(1, 2, 3));
  // Passing null asks only for the number of entries, which is 0 until something has been
  // converted.
  EXPECT_EQ(converter.GetPalette(nullptr), 0);
  // The second argument turns transparency on. Red appears twice but takes one entry, and the
  // transparent pixel takes the other, hence two.
  ASSERT_TRUE(converter.Convert(bmp, true));
  RGBQUAD palette[256];
  ASSERT_EQ(converter.GetPalette(palette), 2);
  const BYTE* idx = converter.GetIndexes();
  EXPECT_EQ(idx[0], idx[2]);
  // Entries are looked up through the pixel's index because the test does not assume an order in
  // the palette. rgbReserved carries the alpha: 0 for the transparent entry and 255 for red.
  const RGBQUAD& clear = palette[idx[1]];
  EXPECT_EQ(clear.rgbReserved, 0);
  EXPECT_EQ((std::tie(clear.rgbRed, clear.rgbGreen, clear.rgbBlue)), std::make_tuple(BYTE(1), BYTE(2), BYTE(3)))
      << "transparent pixels take the background colour";
  EXPECT_EQ(palette[idx[0]].rgbRed, 255);
  EXPECT_EQ(palette[idx[0]].rgbReserved, 255);

  BitmapConverterForExport copy(converter), assigned;
  assigned = converter;
  assigned = assigned;
  // Each converter needs an index buffer of its own: shared, it would be freed twice or changed by
  // the other's next conversion.
  ASSERT_NE(copy.GetIndexes(), converter.GetIndexes());
  EXPECT_EQ(assigned.GetIndexes()[1], idx[1]);
  EXPECT_EQ(assigned.GetBkColor(), RGB(1, 2, 3));

  // idx points into the converter's buffer and is not read from here on, since a new conversion
  // may replace that memory.
  ASSERT_TRUE(converter.Convert(bmp, false));
  // Without transparency the colours are red and 0x123456, so there are again two entries but the
  // background colour is not one of them.
  EXPECT_EQ(converter.GetPalette(nullptr), 2) << "opaque: the transparent pixel keeps its own colour";
  QzBitmap gray;
  ASSERT_TRUE(gray.Create(2, 2, 1));
  // A bitmap of one bit per pixel is refused, and the failure also drops the earlier result, so
  // callers must not go on using indexes from before a failed Convert.
  EXPECT_FALSE(converter.Convert(gray, true));
  EXPECT_EQ(converter.GetIndexes(), nullptr);
}

}  // namespace
