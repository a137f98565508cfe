#pragma once
// One bundle file of a cache level seen as a table of tile records, with the bundle's update lock
// (".lock"), its done marker (".done") and compaction (Flush).
//
// A tile is addressed by its level-wide (row, column); the table turns that into a record number
// inside its bounding box: row by row for the inline kind, column by column for the legacy kind.
// A (row, column) outside the box is refused instead of landing in another tile's record (for the
// legacy kind also a row beyond the square of the box's width, whose number another tile has).
//
// Copies share the lock handle and the record files: whichever copy closes first releases them,
// and the last copy to go closes what is still open. One thread uses a table (and its copies) at a
// time; processes meet only through the lock and marker files.
#include <memory>

#include "platform/basekit/String.h"
#include "platform/win/WinError.h"
#include "tessik/Export.h"

struct IStream;
struct IMemoryBlobStream;
class VFileNGBase;
class VFileNG;
class VFileNGInline;

namespace CacheUtils {

class TESSIK_API TilesTable {
 public:
  TilesTable();
  TilesTable(const TilesTable& other);
  TilesTable& operator=(const TilesTable& other);
  ~TilesTable();

  // A new bundle "R%04xC%04x.bundle" of (minRow, minCol) in the folder; an existing one is never
  // touched (E_FAIL). Packet sizes below 1, bundle counts below 1, and more records than a record
  // file holds (2^22, a packet of 2048) are refused (E_INVALIDARG).
  HRESULT Create(const OLECHAR* folder, const OLECHAR* unused, LONG minCol, LONG maxCol, LONG minRow, LONG maxRow,
                 LONG packetSize, LONG bundleCount);
  HRESULT Create(const OLECHAR* folder, const OLECHAR* unused, LONG minCol, LONG maxCol, LONG minRow, LONG maxRow,
                 LONG packetSize);
  // The bundle of (row, column). urlForm joins folder and name with "/" and skips the existence
  // test. An inline bundle that cannot be read gives TESSIK_E_BUNDLE_OPEN; other failures E_FAIL.
  HRESULT Open(const OLECHAR* folder, LONG row, LONG column, bool readOnly, bool urlForm);
  // Commits and closes the record files, then releases a held update lock, so the next holder can
  // open the bundle for writing. Once it answers S_OK every tile written survives a crash or a
  // power loss; E_FAIL when a sync or a write of that commit failed (tiles written since the last
  // commit may then keep their old bytes). The lock is released anyway. Readers see the tiles of
  // a writer at its commits: at Close, and at its first write a second or more after the last one.
  HRESULT Close();

  HRESULT SetBoundingBox(ULONG minCol, ULONG minRow, ULONG maxCol, ULONG maxRow);
  HRESULT SetInlineBundles(bool inlineBundles);
  HRESULT GetInlineBundles(bool* inlineBundles);

  // The record number of (row, column) by the kind's formula, inside the box or not.
  LONG GetMetaOffset(LONG row, LONG column, LONG unused1, LONG unused2);

  // Writes the stream's whole memory as the tile's record (E_POINTER for a null stream,
  // E_NOINTERFACE for one without memory, E_INVALIDARG outside the box).
  HRESULT InsertTile(LONG row, LONG column, IStream* stream, LONG unused1, LONG unused2);
  HRESULT InsertTile(LONG row, LONG column, IStream* stream);
  // The tile's bytes into the stream; E_FAIL for no tile, a damaged record or a place outside the box.
  // An absent tile is a normal answer and logs nothing; a record that cannot be read is logged.
  HRESULT QueryTile(LONG row, LONG column, IMemoryBlobStream* stream);
  // 0 for no tile (also outside the box); E_POINTER for a null out-parameter.
  HRESULT QueryTileSize(LONG row, LONG column, LONG* size);
  // True when the tile's record holds bytes: not for an empty or unreadable record, nor when no
  // bundle is open.
  bool Exists(LONG row, LONG column);
  bool TileExists(LONG row, LONG column);
  static bool Exists(const OLECHAR* folder, LONG unused1, LONG unused2);

  // Number of records holding a tile; total = their bytes.
  ULONG GetValidTileCount(double* total);
  int HasTiles();
  // Empties the tile's record (S_OK also when it was empty); E_INVALIDARG outside the box.
  HRESULT Delete(const OLECHAR* unused1, const OLECHAR* unused2, LONG row, LONG column);
  // Closes the record file and deletes its file (the legacy kind's index and free list with it).
  void DeleteOnDisk();
  void LogFileIOError(const OLECHAR* source, LONG column, LONG row, LONG recordNumber);
  bool IsLocked() { return false; }

  // --- update lock, done marker, compaction ---
  // True while another writer holds the bundle's ".lock"; a stale lock file is removed (false).
  bool LockExists(const OLECHAR* folder, LONG column, LONG row);
  // Removes a ".done" marker and a stale ".lock", then creates and holds a new ".lock".
  HRESULT AcquireUpdateLock(const OLECHAR* folder, const OLECHAR* unused, LONG column, LONG row);
  // Releases a held lock and removes its folder (and with the flag the folder above) when empty.
  HRESULT ReleaseUpdateLock(bool removeParentFolder);
  // Creates the ".done" marker; false when it exists or cannot be made.
  bool MarkAsDone(const OLECHAR* folder, LONG column, LONG row);
  // Rewrites the live records into a new bundle that then takes the old one's place, durably (the
  // folder synced after each move); on any failure the old bundle stays whole under its name. The
  // record files are closed afterwards.
  HRESULT Flush();
  // Flush's last step on its own: the new files at the compaction's names beside the live bundle
  // ("<B>_compressed.bundle", for the legacy kind with its index) take the live ones' place, as
  // durably and as repairably as in Flush; on failure the live files are whole under their names
  // and the new ones are gone.
  static HRESULT CommitCompaction(const String& liveBundle, bool inlineBundles);
  // The name of the compaction's new bundle beside the live one.
  static String CompactedPath(const String& liveBundle);
  // A move that never replaces, the folder synced after it (a failed sync fails the call with the
  // file moved); retried 5 more times, 100 ms apart, while the file is busy.
  static HRESULT RenameFile(const String& from, const String& to);

  // Box fields, for the callers that read them.
  LONG GetMinRow() const { return minRow_; }
  LONG GetMinCol() const { return minCol_; }
  LONG GetMaxRow() const { return maxRow_; }
  LONG GetMaxCol() const { return maxCol_; }

 private:
  struct LockState;
  bool InBox(LONG row, LONG column) const;
  // The record file of the table's kind, null when none is open.
  VFileNGBase* RecordFile() const;
  LONG RecordLength(LONG recordNumber);
  LONG MaxRecord();
  String BundlePath() const;
  HRESULT FlushInline();
  HRESULT FlushLegacy();
  void ReleaseHeldLock();

  std::shared_ptr<LockState> lock_;  // the held ".lock" (handle and path), shared by copies
  bool logIOErrors_ = true;
  bool inlineBundles_ = false;
  std::shared_ptr<VFileNGInline> inlineFile_;
  std::shared_ptr<VFileNG> legacyFile_;
  LONG minRow_ = 0;
  LONG minCol_ = 0;
  LONG maxRow_ = 0;
  LONG maxCol_ = 0;
};

// Four bytes of a 32-bit value, little-endian, at any alignment.
TESSIK_API void BufferWrite(BYTE* buffer, ULONG& value);
TESSIK_API void BufferRead(const BYTE* buffer, ULONG& value);
// Seeks the stream to its start and empties it; a null stream is ignored.
TESSIK_API void ResetStream(IMemoryBlobStream* stream);

}  // namespace CacheUtils
