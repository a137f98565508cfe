// Status row updates by several processes at once: 8 processes each apply the same mix of
// UpdateJobStatus, UpdateTaskStatus and UpdateCacheStatus calls to the shared job, task and level
// rows of one Status.gdb, beside 8 processes running the same statements directly on SQLite (the
// row read, then its write, each in autocommit; the same busy timeout). Prints the updates per
// second of both, the ratio library / raw, and the deltas each run lost (the sums the rows should
// hold minus what they hold).
//
//   bench_status_updates [--processes P] [--rounds N] [--dir PATH]   (8, 100, $TMPDIR or /tmp)
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchBuild.h"
#include "bench/BenchSupport.h"
#include "platform/model/geodatabase/Geodatabase.h"
#include "tessik/CacheConfig.h"
#include "tessik/StatusTables.h"

namespace {

// MakeStatusFolder runs the extent from minus to plus this on both axes, a square about 40,075,017
// units wide.
constexpr double kOrigin = 20037508.342787;
// Both sides find their rows by equality on this double (295828763.7957775), so every insert,
// update and select has to pass this same constant; a rounded copy would match no row.
constexpr double kScale = 591657527.591555 / 2;  // level 1
// One round: the job gains 3 tiles, one failed and 2 done tasks; the level 5 tiles and 7 bytes.
constexpr int kTiles = 3, kFailed = 1, kDone = 2, kLevelTiles = 5;
constexpr double kBytes = 7;

// The ring is closed by hand: the fifth point repeats the first. Job and task both take this
// shape.
ComPtr<IGeometry> Square() {
  ComPtr<IPointCollection> pc;
  CreateObject(kPolygonClass, &pc);
  const WKSPoint p[] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
  pc->AddWKSPoints(5, p);
  return pc.As<IGeometry>();
}

// Hands the outcome back as a bool, so calls chain with && or || and the first failure stops the
// ones after it, with its name and code on stderr.
bool Ok(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08x\n", what, static_cast<unsigned>(hr));
  return false;
}

// A status folder whose Status.gdb holds job "job" on level 1 and its task "B".
bool MakeStatusFolder(const std::string& folder) {
  const String f = String::FromUtf8(folder);
  ComPtr<ITileCacheInfo> scheme = benchsupport::WebMercatorScheme(3);
  ComPtr<ITileImageInfo> tii;
  ComPtr<ICacheStorageInfo> csi;
  ComPtr<IEnvelope> extent;
  ComPtr<ISpatialReference> sr;
  scheme->get_SpatialReference(&sr);
  CreateObject(kTileImageInfoClass, &tii);
  CreateObject(kCacheStorageInfoClass, &csi);
  CreateObject(kEnvelopeClass, &extent);
  extent->PutCoords(-kOrigin, -kOrigin, kOrigin, kOrigin);
  extent->putref_SpatialReference(sr.Get());
  if (!Ok(CacheUtils::WriteCacheInfo((f + u"/conf.xml").c_str(), scheme.Get(), tii.Get(), csi.Get()), "conf.xml") ||
      !Ok(CacheUtils::AppendExtentToCDI((f + u"/conf.cdi").c_str(), extent.Get()), "conf.cdi"))
    return false;
  CacheUtils::StatusTables tables(f);
  // Parallel arrays with one element per scale, here a single level. The expected count is the
  // divisor of the job's percentage, so it must not be zero; at 100000000 the default run's 2400
  // tiles come to 0.0024 percent.
  BaseArray<double> scales;
  BaseArray<LONG> expected, tasks;
  scales.Add(kScale);
  expected.Add(100000000);
  tasks.Add(100000);
  const bool ok = Ok(tables.InitializeStatusTables(true), "Status.gdb") &&
                  Ok(tables.InsertJob(u"job", u"CACHE", scales, expected, tasks, Square().Get()), "job") &&
                  Ok(tables.InsertTaskStatus(kScale, 0, Square().Get(), u"Running", u"", u"job", u"B", nullptr), "task");
  // Runs whether or not the inserts succeeded, and before RunAtOnce forks: an open SQLite
  // connection must not be carried into a child process.
  tables.DisconnectWorkspace();
  return ok;
}

// ---- the library ----------------------------------------------------------------------------

int LibraryRounds(const std::string& folder, int rounds, int process) {
  // Created inside the child, so each process works through tables of its own and they meet only
  // in the database.
  CacheUtils::StatusTables tables(String::FromUtf8(folder));
  if (!Ok(tables.InitializeStatusTables(false), "open")) return 1;
  BString worker(String::FromUtf8("worker" + std::to_string(process)).c_str());
  for (int i = 0; i < rounds; ++i) {
    // Tile, failed and done counts go in as amounts to add, while i is a plain value that replaces
    // the last one. The first update that fails ends the process with 1, which RunAtOnce counts.
    if (!Ok(tables.UpdateJobStatus(u"job", kScale, kTiles, u"PROCESSING", i, kFailed, kDone, false), "job update") ||
        !Ok(tables.UpdateTaskStatus(kScale, i, nullptr, u"Running", u"", u"job", u"B", u"Full", worker, false),
            "task update") ||
        !Ok(tables.UpdateCacheStatus(kScale, kLevelTiles, u"Running", kBytes, true), "level update"))
      return 1;
  }
  tables.DisconnectWorkspace();
  return 0;
}

// ---- SQLite directly ------------------------------------------------------------------------

struct Raw {
  sqlite3* db = nullptr;
  // Also covers the early returns: SQLite usually hands out a handle even when opening fails, and
  // closing a null one does nothing.
  ~Raw() { sqlite3_close_v2(db); }
  // Runs one statement with its values; the first row's columns as doubles into out.
  bool Run(const char* sql, const std::vector<double>& numbers, const std::vector<std::string>& texts,
           std::vector<double>* out = nullptr) {
    // Prepared anew on each call, so the direct figure includes compiling the SQL every time.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    // Parameters count from 1, numbers first and texts after them. In the job update the six
    // numbers take 1 to 6 and "job" takes 7, so the SQL has to number or order its placeholders to
    // suit.
    int at = 1;
    for (double d : numbers) sqlite3_bind_double(s, at++, d);
    for (const std::string& t : texts) sqlite3_bind_text(s, at++, t.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    // Steps to the end even when one row is wanted, since only SQLITE_DONE counts as success.
    // Columns are kept only while out is empty, so callers pass a fresh vector; no matching row
    // leaves it empty, which they detect by its size.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (out && out->empty())
        for (int i = 0; i < sqlite3_column_count(s); ++i) out->push_back(sqlite3_column_double(s, i));
    }
    // Finalized on failure too; a statement left open could keep its lock and hold up the other
    // processes.
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
  }
};

int RawRounds(const std::string& folder, int rounds, int process) {
  Raw raw;
  if (sqlite3_open_v2((folder + "/Status.gdb/geodatabase.sqlite").c_str(), &raw.db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK)
    return 1;
  // The setting belongs to the connection, so it follows the open. Without it a locked database
  // would fail a statement at once instead of waiting.
  sqlite3_busy_timeout(raw.db, static_cast<int>(kGdbBusyTimeoutMs));
  const std::string worker = "worker" + std::to_string(process);
  for (int i = 0; i < rounds; ++i) {
    // The job row: read, then written, each statement on its own.
    std::vector<double> job;
    // The read ends its own transaction before the write starts. If two processes both read 10
    // tiles, both write 13 and one gain of 3 is gone; the lost figures count this.
    if (!raw.Run("SELECT ActualTiles, ExpectedTiles, FailedTasks, DoneTasks FROM JobStatus WHERE Scale = ? AND JobID = ?",
                 {kScale}, {"job"}, &job) ||
        job.size() != 4)
      return 1;
    const double actual = job[0] + kTiles;
    if (!raw.Run("UPDATE JobStatus SET percent = ?, ActualTiles = ?, PercentComplete = ?, FailedTasks = ?, "
                 "DoneTasks = ?, JobStatus = 'PROCESSING' WHERE Scale = ? AND JobID = ?",
                 {actual / job[1] * 100, actual, static_cast<double>(i), job[2] + kFailed, job[3] + kDone, kScale},
                 {"job"}))
      return 1;
    // Numbered placeholders let the worker name, bound third as the only text, stand before the
    // scale in the SQL. The row takes absolute values, so it needs no read first and the last
    // writer wins.
    if (!raw.Run("UPDATE TaskStatus SET BundleStatus = 'Full', Status = 'Running', Errors = '', tileCount = ?1, "
                 "WorkerJobID = ?3 WHERE bundleName = 'B' AND JobID = 'job' AND Scale = ?2",
                 {static_cast<double>(i), kScale}, {worker}))
      return 1;
    std::vector<double> level;
    if (!raw.Run("SELECT ActualTiles, ExpectedTiles, SizeOnDisk FROM CacheStatus WHERE scale = ?", {kScale}, {}, &level) ||
        level.size() != 3)
      return 1;
    // The level row has the same gap between read and write as the job row. The floor of zero has
    // no effect while the added amounts are positive.
    const double tiles = std::max(0.0, level[0] + kLevelTiles);
    if (!raw.Run("UPDATE CacheStatus SET percent = ?, ActualTiles = ?, Status = 'Running', SizeOnDisk = ?, "
                 "IsRunning = 'true' WHERE scale = ?",
                 {tiles / level[1] * 100, tiles, std::max(0.0, level[2] + kBytes), kScale}, {}))
      return 1;
  }
  return 0;
}

// ---- the runs -------------------------------------------------------------------------------

using Worker = int (*)(const std::string&, int, int);

// Starts the processes, releases them together (their pipe closes), waits; the seconds taken and
// how many processes failed (a lock waited for past the busy timeout).
double RunAtOnce(Worker worker, const std::string& folder, int processes, int rounds, int* failed) {
  int go[2];
  if (pipe(go) != 0) return -1;
  std::fflush(stdout);  // children would print what is buffered again
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      // A pipe reports its end only when every copy of the write end is closed, so each child
      // drops the one it inherited; otherwise the read below would never return.
      close(go[1]);
      char c;
      // Nothing is ever written; the read blocks until the parent closes its end, then returns 0.
      while (read(go[0], &c, 1) > 0) {
      }
      // The worker's result becomes the exit status. _exit skips the exit handlers and stdio
      // buffers copied from the parent; the worker's own objects are already destroyed when it
      // returns.
      _exit(worker(folder, rounds, p));
    }
    children.push_back(pid);
  }
  close(go[0]);
  // Taken just before the release, so forking is not timed, but each worker's opening of the
  // database is.
  const auto start = std::chrono::steady_clock::now();
  close(go[1]);
  *failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed as well as one that returned nonzero.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++*failed;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Sums {
  double jobTiles, failed, done, levelTiles, bytes;
};

// Called once all workers have exited, so the rows are final. out is written only when both rows
// were found.
bool ReadSums(const std::string& folder, Sums* out) {
  Raw raw;
  std::vector<double> job, level;
  if (sqlite3_open_v2((folder + "/Status.gdb/geodatabase.sqlite").c_str(), &raw.db, SQLITE_OPEN_READONLY, nullptr) !=
          SQLITE_OK ||
      !raw.Run("SELECT ActualTiles, FailedTasks, DoneTasks FROM JobStatus WHERE JobID = 'job'", {}, {}, &job) ||
      !raw.Run("SELECT ActualTiles, SizeOnDisk FROM CacheStatus WHERE scale = ?", {kScale}, {}, &level) ||
      job.size() != 3 || level.size() != 2)
    return false;
  *out = {job[0], job[1], job[2], level[0], level[1]};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PrintBuild();
  int processes = 8, rounds = 100;
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // Arguments are taken in pairs, so a last option without a value is ignored. Text that is not a
  // number reads as 0 and is raised to 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--processes")) processes = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--dir")) base = argv[i + 1];
  }
  std::printf("%d processes, %d rounds of 3 updates each (job, task, level rows shared)\n", processes, rounds);
  const double want = static_cast<double>(processes) * rounds;
  // By default 800 rounds in all: 2400 job tiles, 800 failed, 1600 done, 4000 level tiles and 5600
  // bytes.
  const Sums expected{want * kTiles, want * kFailed, want * kDone, want * kLevelTiles, want * kBytes};
  // The order matters: the closing ratio divides the first entry by the second.
  struct Run {
    const char* name;
    Worker worker;
    double updatesPerSecond = 0;
  } runs[] = {{"library (a write transaction per update)", LibraryRounds},
              {"SQLite directly (read, then write, autocommit)", RawRounds}};
  int rc = 0;
  for (Run& run : runs) {
    // Built anew for each run, because mkdtemp overwrites the X characters in place and both sides
    // must start from untouched rows.
    std::string folder = base + "/bench_status_updates-XXXXXX";
    if (!mkdtemp(folder.data()) || !MakeStatusFolder(folder)) return 1;
    int failed = 0;
    const double seconds = RunAtOnce(run.worker, folder, processes, rounds, &failed);
    Sums got{};
    if (!ReadSums(folder, &got)) return 1;
    run.updatesPerSecond = 3 * want / seconds;
    // Expected minus found, so a positive figure is a loss; rounds that a process gave up on are
    // included.
    std::printf("%-48s %9.0f updates/s  lost: job tiles %.0f, failed %.0f, done %.0f; level tiles %.0f, bytes %.0f",
                run.name, run.updatesPerSecond, expected.jobTiles - got.jobTiles, expected.failed - got.failed,
                expected.done - got.done, expected.levelTiles - got.levelTiles, expected.bytes - got.bytes);
    if (failed) std::printf(" (%d processes gave up, busy)", failed);
    std::printf("\n");
    std::fflush(stdout);
    // Only the library's processes giving up makes the program fail; for direct SQLite it is just
    // printed.
    if (failed && run.worker == LibraryRounds) rc = 1;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::printf("ratio library / SQLite directly: %.2f (target at least 0.5, with no update lost)\n",
              runs[0].updatesPerSecond / runs[1].updatesPerSecond);
  return rc;
}
