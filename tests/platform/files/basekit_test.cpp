// BaseKit's FileSystemPath pieces, File helpers, FileStat and DirectoryCursor.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/basekit/File.h"
#include "platform/basekit/FileSystemPath.h"
#include "platform/files/support/FileFixtures.h"
#include "platform/win/LastError.h"
#include "platform/win/WinError.h"

using namespace filetest;
using tessiktest::TempFolder;

// Exercises path splitting, file and folder operations, and directory listing against real
// temporary folders. The path tests work on text alone, while the File tests change the disk and
// then look at what is left, since a failed call must also leave the right things behind. Deletion
// gets the closest look: links, held files and names that no UTF-16 path can spell. Listings are
// compared as whole vectors, so order counts as much as content.
TEST(FileSystemPathPieces, SplitsPathsAsDocumented) {
  struct Case {
    const char16_t* path;
    const char16_t* folderWith;
    const char16_t* folderWithout;
    const char16_t* file;
    const char16_t* base;
    const char16_t* ext;
  };
  const Case cases[] = {
      {u"/data/cache/conf.xml", u"/data/cache/", u"/data/cache", u"conf.xml", u"conf", u".xml"},
      {u"/data/cache/", u"/data/cache/", u"/data/cache", u"", u"", u""},
      {u"/conf.xml", u"/", u"/", u"conf.xml", u"conf", u".xml"},
      {u"conf.xml", u"", u"", u"conf.xml", u"conf", u".xml"},
      {u"/a.b/name", u"/a.b/", u"/a.b", u"name", u"name", u""},  // a dot in a folder is no extension
      {u"/a/.hidden", u"/a/", u"/a", u".hidden", u".hidden", u""},
      {u"/a/R0080C0100.bundle.lock", u"/a/", u"/a", u"R0080C0100.bundle.lock", u"R0080C0100.bundle", u".lock"},
      {u"/a//b", u"/a//", u"/a", u"b", u"b", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path));
    FileSystemPath p(c.path);
    // Without its separator a folder loses the whole trailing run, so "/a//" becomes "/a"; the
    // root keeps its slash, or "/conf.xml" would seem to have no folder, like plain "conf.xml".
    EXPECT_EQ(p.GetPath(true), String(c.folderWith));
    EXPECT_EQ(p.GetPath(false), String(c.folderWithout));
    EXPECT_EQ(p.GetDirectoryName().GetPath(), String(c.folderWith));
    EXPECT_EQ(p.GetFileName(), String(c.file));
    EXPECT_EQ(p.GetBaseName(), String(c.base));
    EXPECT_EQ(p.GetExtension(), String(c.ext));
    EXPECT_EQ(p.GetPath(), String(c.path));
  }
  // The folder of conf.xml's folder, and its name, as the description writer finds them.
  FileSystemPath conf(u"/data/Layers/conf.xml");
  // The separator has to go first: "/data/Layers" has the base name "Layers", but "/data/Layers/"
  // would give an empty one, as the "/data/cache/" row shows.
  FileSystemPath folder(conf.GetDirectoryName().GetPath(false));
  EXPECT_EQ(folder.GetBaseName(), String(u"Layers"));
}

TEST(FileSystemPathPieces, ChangesPieces) {
  FileSystemPath p(u"/out");
  p.AppendFile(u"report0123").SetExtension(u"gdb");
  EXPECT_EQ(p.GetPath(), String(u"/out/report0123.gdb"));
  p.SetBaseName(u"report4567");
  EXPECT_EQ(p.GetPath(), String(u"/out/report4567.gdb"));
  // The extension may come with or without its dot; ".zdw" here and "gdb" above both end up with
  // exactly one.
  p.SetExtension(u".zdw");
  EXPECT_EQ(p.GetPath(), String(u"/out/report4567.zdw"));
  // An empty extension takes the dot away too, so no "report4567." is left.
  p.SetExtension(u"");
  EXPECT_EQ(p.GetPath(), String(u"/out/report4567"));
  p.SetFileName(u"x.png");
  EXPECT_EQ(p.GetPath(), String(u"/out/x.png"));
  p.RemoveFileName();
  EXPECT_EQ(p.GetPath(), String(u"/out"));
  // With no file name left, the last folder goes, and the root is where it ends: "/out/x.png",
  // "/out", "/".
  p.RemoveFileName();
  EXPECT_EQ(p.GetPath(), String(u"/"));
  // A separator on both sides of the join collapses into one.
  EXPECT_EQ(FileSystemPath(u"/a/").Append(u"/b").GetPath(), String(u"/a/b"));
}

TEST(BaseKitFile, ExistenceLengthsAndFolders) {
  TempFolder dir;
  WriteText(dir / "f", "12345");
  const std::u16string f = W(dir / "f"), deep = W(dir / "a/b/c");
  EXPECT_TRUE(File::Exists(f.c_str()));
  EXPECT_TRUE(File::IsFile(f.c_str()));
  EXPECT_FALSE(File::IsDirectory(f.c_str()));
  LONGLONG length = -1;
  EXPECT_TRUE(File::GetLengthEx(f.c_str(), &length));
  EXPECT_EQ(length, 5);
  EXPECT_FALSE(File::GetLengthEx(W(dir / "none").c_str(), &length));
  // A failed call leaves the caller's length as it was, so the 5 is still from the call before.
  EXPECT_EQ(length, 5);
  EXPECT_FALSE(File::GetLengthEx(W(dir.Utf8()).c_str(), &length));

  // This makes one level at most, and "a/b" is missing; CreateDirectories makes the parents as
  // well and takes an existing folder as success.
  EXPECT_FALSE(File::CreateDirectoryW(deep.c_str()));
  EXPECT_TRUE(File::CreateDirectories(deep.c_str()));
  EXPECT_TRUE(File::CreateDirectories(deep.c_str()));
  EXPECT_TRUE(FileSystemPath(deep.c_str()).DirectoryExists());
  // "f" is a file, so no folder can be made beneath it.
  EXPECT_FALSE(File::CreateDirectories(W(dir / "f/sub").c_str()));

  // The last argument allows overwriting: with false an existing "g" stops both Copy and Move,
  // with true Move replaces it and "f" is gone.
  EXPECT_TRUE(File::Copy(f.c_str(), W(dir / "g").c_str(), false));
  EXPECT_FALSE(File::Copy(f.c_str(), W(dir / "g").c_str(), false));
  EXPECT_FALSE(File::Move(f.c_str(), W(dir / "g").c_str(), false));
  EXPECT_TRUE(File::Move(f.c_str(), W(dir / "g").c_str(), true));
  EXPECT_FALSE(File::Exists(f.c_str()));
  EXPECT_TRUE(File::DeleteFileW(W(dir / "g").c_str()));

  FileStat st(W(dir / "a").c_str());
  EXPECT_TRUE(st.Exists());
  EXPECT_TRUE(st.IsDirectory());
  EXPECT_GT(st.GetModificationTime(), 45000.0);  // a date after 2023
  EXPECT_FALSE(FileStat(W(dir / "none").c_str()).Exists());
}

TEST(BaseKitFile, CreateDirectoriesRefusesAPathNoCallTakesAndMakesNothing) {
  TempFolder dir;
  // Linux takes at most 4096 bytes for a path, terminator included, and commonly 255 for one name.
  // The first path is too long through many short names, the second through a single name as well,
  // and the third is a mebibyte long.
  std::string deep = dir.Utf8();
  while (deep.size() < 5000) deep += "/d";
  std::string wide = dir.Utf8() + "/" + std::string(4100, 'w');
  std::string huge = dir.Utf8();
  while (huge.size() < (size_t{1} << 20)) huge += "/h";
  for (const std::string& path : {deep, wide, huge}) {
    SCOPED_TRACE(path.size());
    EXPECT_FALSE(File::CreateDirectories(W(path).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // The leading levels, such as "/d", would be valid on their own, so the length has to be
    // refused before the first folder is made.
    EXPECT_TRUE(dir.Names().empty()) << "no level of it was made";
  }
}

TEST(BaseKitFile, DeleteDirectoryNeverFollowsLinks) {
  // The second folder lies outside the tree being deleted; its file shows whether a link was
  // followed.
  TempFolder dir, outside;
  WriteText(outside / "precious", "keep");
  std::filesystem::create_directories(dir / "tree/a/b");
  WriteText(dir / "tree/a/b/f", "x");
  WriteText(dir / "tree/.hidden", "x");
  std::filesystem::create_directory_symlink(outside.path(), dir / "tree/a/link");
  std::filesystem::create_symlink(outside / "precious", dir / "tree/filelink");

  // Both links must be removed as entries: walking into "link" would delete "precious" from the
  // other folder.
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "tree").c_str()));
  EXPECT_FALSE(Exists(dir / "tree"));
  EXPECT_EQ(ReadText(outside / "precious"), "keep");
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "tree").c_str()));  // nothing there: done

  // A link given as the folder goes itself; what it names stays.
  std::filesystem::create_directory_symlink(outside.path(), dir / "l");
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "l").c_str()));
  EXPECT_FALSE(Exists(dir / "l"));
  EXPECT_EQ(ReadText(outside / "precious"), "keep");
}

TEST(BaseKitFile, DeleteDirectoryStopsAtHeldFilesAndKeepsThem) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "tree/sub");
  WriteText(dir / "tree/sub/held", "x");
  WriteText(dir / "tree/free", "x");
  // The handle does not share deletion, so "held" cannot go while it is open, and neither can the
  // folders above it.
  HANDLE h = Open(dir / "tree/sub/held", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(File::DeleteDirectory(W(dir / "tree").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(Exists(dir / "tree/sub/held"));
  // A failed deletion is partial, not undone: what could go has gone. Calling it again after the
  // handle closes finishes the work.
  EXPECT_FALSE(Exists(dir / "tree/free"));  // the rest went
  CloseHandle(h);
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "tree").c_str()));
  WriteText(dir / "file", "x");
  EXPECT_FALSE(File::DeleteDirectory(W(dir / "file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(Exists(dir / "file"));
}

TEST(BaseKitFile, DeleteDirectoryTakesNamesThatAreNoUtf8) {
  // Names other tools made in another encoding: no UTF-16 path spells them, yet they go too.
  TempFolder dir;
  // The byte E9 opens a three-byte sequence in UTF-8, so at the end of a name it is malformed. The
  // other names below break the rules in other ways: bytes UTF-8 does not use, a lead byte without
  // its follower, and a follower without a lead.
  const std::string odd = "caf\xe9";
  std::filesystem::create_directories(dir / ("tree/" + odd));
  WriteText(dir / "tree/\xff\xfe.png", "x");
  WriteText(dir / ("tree/" + odd + "/tile"), "x");
  WriteText(dir / ("tree/" + odd + "/\xc3("), "x");
  std::filesystem::create_symlink(dir / "tree/none", dir / "tree/\x80link");
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "tree").c_str()));
  // symlink_status looks at the entry itself, and so would also notice a dangling link left in its
  // place.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tree")));

  // Such a file held through a link that does spell its folder is still kept.
  std::filesystem::create_directories(dir / ("tree/" + odd));
  WriteText(dir / ("tree/" + odd + "/held"), "x");
  // The alias gives the test a path it can convert to UTF-16. The hold is thus taken under another
  // path than the one the deletion walks, and must be recognised all the same.
  std::filesystem::create_directory_symlink(dir / ("tree/" + odd), dir / "alias");
  HANDLE h = Open(dir / "alias/held", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(File::DeleteDirectory(W(dir / "tree").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(std::filesystem::exists(dir / ("tree/" + odd + "/held")));
  CloseHandle(h);
  EXPECT_TRUE(File::DeleteDirectory(W(dir / "tree").c_str()));
}

namespace {
// Turns each entry into one string for comparison: "/" marks a folder and "@" a link, so a link to
// a folder ends in "/@".
std::vector<std::string> List(const DirectoryCursor& c) {
  std::vector<std::string> names;
  for (const auto& e : c.Entries()) names.push_back(e.name.ToUtf8() + (e.isDirectory ? "/" : "") + (e.isLink ? "@" : ""));
  return names;
}
}  // namespace

TEST(BaseKitDirectoryCursor, SortedFilteredListings) {
  TempFolder dir;
  // The names differ in letter case, in the last letter of the extension and in a leading dot, so
  // each pattern and flag below has something to leave out.
  for (const char* n : {"R0080C0100.bundle", "R0000C0000.bundle", "r0000c0080.BUNDLE", "R0000C0000.bundlx", ".hidden.bundle"})
    WriteText(dir / n, "x");
  std::filesystem::create_directory(dir / "L00");
  std::filesystem::create_directory_symlink(dir / "L00", dir / "L01");

  struct Case {
    const char16_t* pattern;
    DWORD flags;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {nullptr, DirectoryCursor::kAll,
       {"./", "../", ".hidden.bundle", "L00/", "L01/@", "R0000C0000.bundle", "R0000C0000.bundlx", "R0080C0100.bundle",
        "r0000c0080.BUNDLE"}},
      {u"*.bundle", DirectoryCursor::kFiles,
       {"R0000C0000.bundle", "R0080C0100.bundle", "r0000c0080.BUNDLE"}},
      {u"*.bundle", DirectoryCursor::kFiles | DirectoryCursor::kHidden,
       {".hidden.bundle", "R0000C0000.bundle", "R0080C0100.bundle", "r0000c0080.BUNDLE"}},
      {u"R????C0000.bundl?", DirectoryCursor::kAll, {"R0000C0000.bundle", "R0000C0000.bundlx"}},
      {u"*", DirectoryCursor::kFolders, {"L00/", "L01/@"}},
      {u"*.*", DirectoryCursor::kFolders | DirectoryCursor::kDots, {"./", "../", "L00/", "L01/@"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern ? Utf16ToUtf8(c.pattern) : "(none)");
    DirectoryCursor cursor(W(dir.Utf8()).c_str(), c.pattern, c.flags);
    ASSERT_TRUE(cursor.IsValid());
    EXPECT_EQ(List(cursor), c.names);
  }

  // Walking with Next, and the entries' paths.
  DirectoryCursor cursor(W(dir.Utf8()).c_str(), u"*.bundlx");
  // The cursor starts before the first entry, so Next comes before GetPath or GetSize. Past the
  // end it keeps returning false.
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.GetPath(), dir.Path("R0000C0000.bundlx"));
  EXPECT_EQ(cursor.GetSize(), 1u);
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Next());

  // An empty folder lists "." and ".." only.
  DirectoryCursor empty(W(dir / "L00").c_str());
  EXPECT_EQ(List(empty), (std::vector<std::string>{"./", "../"}));

  DirectoryCursor missing(W(dir / "none").c_str());
  EXPECT_FALSE(missing.IsValid());
  // A missing folder is ERROR_PATH_NOT_FOUND, while a file given as the folder is ERROR_DIRECTORY.
  // Neither is the same as an empty listing, which is valid.
  EXPECT_EQ(missing.GetError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(missing.Next());
  DirectoryCursor file(W(dir / "R0000C0000.bundle").c_str());
  EXPECT_EQ(file.GetError(), ERROR_DIRECTORY);
}
