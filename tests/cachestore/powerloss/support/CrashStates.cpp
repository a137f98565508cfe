/*
 * Replays a recorded trace of file changes and works out which folder contents a crash could leave
 * after each of them. Generate feeds the events in order to a Disk, and after a change asks it for
 * an oldest, a newest and some random states, handing each distinct one to the caller's check. A
 * state is built in two steps: Disk::State decides which name changes survived, then Content
 * decides a size and a version for each block of the files still named. In the ordered model both
 * steps share one journal numbering, so names, sizes and allocations survive up to a common point,
 * while plain overwrites carry no number.
 */
#include "cachestore/powerloss/support/CrashStates.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <unordered_set>

namespace powerloss {
namespace {

// The unit in which written bytes survive or get lost: a write of 8192 bytes at offset 0 can
// survive in its first half, its second, both or neither.
constexpr uint64_t kBlock = 4096;

struct Op {
  bool truncate = false;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
  uint64_t sizeAfter = 0;
  long journal = -1;                // place in the journal; -1: an overwrite that changes no metadata
  std::vector<uint64_t> newBlocks;  // blocks it allocated or grew the file into: their bytes are ordered
};

// Applying all of `pending` in order to `base` gives `current`. States are built from the first
// two, so `current` must be updated together with `pending`.
struct Inode {
  std::vector<uint8_t> base;  // as of its last sync
  std::set<uint64_t> baseAlloc;
  std::vector<Op> pending;  // since then
  std::vector<uint8_t> current;
  std::set<uint64_t> alloc;
};

struct DirOp {
  uint32_t kind = 0;  // kOpen (a new file), kRename, kLink, kUnlink
  std::string a, b;
  size_t inode = 0;
  long journal = 0;
};

using Dir = std::map<std::string, size_t>;

// A rename or link whose source is absent changes nothing. Rename erases before it assigns, so
// renaming a name to itself keeps the file.
void Apply(Dir& d, const DirOp& op) {
  switch (op.kind) {
    case kOpen: d[op.a] = op.inode; break;
    case kRename: {
      const auto it = d.find(op.a);
      if (it == d.end()) return;
      const size_t id = it->second;
      d.erase(it);
      d[op.b] = id;
      break;
    }
    case kLink: {
      const auto it = d.find(op.a);
      if (it != d.end()) d[op.b] = it->second;
      break;
    }
    case kUnlink: d.erase(op.a); break;
  }
}

// Rounds up: 0 bytes take 0 blocks, 4096 take 1 and 4097 take 2.
uint64_t BlocksOf(uint64_t size) { return (size + kBlock - 1) / kBlock; }

// One model's view of the folder while the trace is replayed.
class Disk {
 public:
  Disk(const Trace& trace, Model model) : trace_(trace), model_(model) {}

  // True for an event after which the disk may hold something new.
  bool Apply(const Event& e) {
    switch (e.kind) {
      case kOpen:
        if (e.size != 1) return false;
        // A reused inode number gets a fresh entry here. Names refer to files by index, so a name
        // that may still exist after a crash keeps the old file's contents.
        byInode_[e.inode] = inodes_.size();
        inodes_.emplace_back();
        ChangeDir(DirOp{kOpen, e.text, "", inodes_.size() - 1, 0});
        return true;
      case kWrite: Write(At(e.inode), e.offset, e.bytes); return true;
      case kTruncate: Truncate(At(e.inode), e.size); return true;
      case kRename:
      case kLink:
      case kUnlink: ChangeDir(DirOp{e.kind, e.text, e.text2, 0, 0}); return true;
      case kSync:
        if (e.inode == trace_.root) SyncFolder();
        else SyncFile(At(e.inode));
        return true;
      case kSyncAll:
        for (Inode& n : inodes_) SyncFile(n);
        SyncFolder();
        return true;
      default: return false;
    }
  }

  Files Current() const {
    Files out;
    for (const auto& [name, id] : current_) out[name] = inodes_[id].current;
    return out;
  }

  // A state a crash could leave now: `pick(n)` chooses among n possibilities (0 oldest, n-1 newest).
  template <class Pick>
  Files State(Pick pick) const {
    Dir dir = durable_;
    long prefix = 0;
    if (model_ == Model::kExt4Ordered) {
      // `prefix` is exclusive and is never below what is already committed. With committed_ 3 and
      // journal_ 5, pick(3) gives 3, 4 or 5, so changes 3 and 4 may both be lost, or 3 kept alone,
      // but never 4 alone.
      prefix = committed_ + static_cast<long>(pick(static_cast<size_t>(journal_ - committed_ + 1)));
      for (const DirOp& op : pendingDir_)
        if (op.journal < prefix) powerloss::Apply(dir, op);
    } else {
      // Changes of one name stay in order; changes of different names survive apart.
      std::set<std::string> dropped;
      // A lost change blocks each later one that shares a name with it, and the block spreads: if
      // creating "a" is lost, renaming "a" to "b" is lost too, and so is what follows on "b".
      for (const DirOp& op : pendingDir_) {
        const bool blocked = dropped.count(op.a) || (!op.b.empty() && dropped.count(op.b));
        if (!blocked && pick(2) == 1) {
          powerloss::Apply(dir, op);
        } else {
          dropped.insert(op.a);
          if (!op.b.empty()) dropped.insert(op.b);
        }
      }
    }
    Files out;
    // Names linked to the same file must show the same bytes, so its content is picked once per
    // state and reused.
    std::map<size_t, std::vector<uint8_t>> made;
    for (const auto& [name, id] : dir) {
      auto it = made.find(id);
      if (it == made.end()) it = made.emplace(id, Content(inodes_[id], prefix, pick)).first;
      out[name] = it->second;
    }
    return out;
  }

 private:
  // Only files the record saw being made are known; a change of another inode throws. The
  // reference is good only until the next file is added to inodes_.
  Inode& At(uint64_t inode) {
    const auto it = byInode_.find(inode);
    if (it == byInode_.end()) throw std::runtime_error("a change of a file the record never opened");
    return inodes_[it->second];
  }

  void ChangeDir(DirOp op) {
    op.journal = journal_++;
    powerloss::Apply(current_, op);
    pendingDir_.push_back(op);
  }

  void Write(Inode& n, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // An empty write must not be queued: the last-block sums here and in Content subtract 1 from
    // its end, which would wrap at offset 0.
    if (bytes.empty()) return;
    Op op;
    op.offset = offset;
    op.bytes = bytes;
    const uint64_t end = offset + bytes.size(), oldSize = n.current.size();
    // A block is new if it was unallocated, or if the write grows the file and the block reaches
    // past the old end. Appending 100 bytes to a 5000-byte file lists block 1, though it was
    // already allocated.
    for (uint64_t b = offset / kBlock; b <= (end - 1) / kBlock; ++b)
      if (!n.alloc.count(b) || (end > oldSize && (b + 1) * kBlock > oldSize)) op.newBlocks.push_back(b);
    if (!op.newBlocks.empty() || end > oldSize) op.journal = journal_++;
    // A gap before the offset reads as zeros, and only the blocks written are allocated, so whole
    // blocks in the gap stay holes.
    if (end > n.current.size()) n.current.resize(end);
    std::memcpy(n.current.data() + offset, bytes.data(), bytes.size());
    for (uint64_t b = offset / kBlock; b <= (end - 1) / kBlock; ++b) n.alloc.insert(b);
    op.sizeAfter = n.current.size();
    n.pending.push_back(std::move(op));
  }

  void Truncate(Inode& n, uint64_t size) {
    Op op;
    op.truncate = true;
    op.sizeAfter = size;
    op.journal = journal_++;
    n.current.resize(size);
    // The block holding the new end stays allocated: cutting to 5000 bytes frees block 2 onwards.
    // Growing allocates nothing.
    n.alloc.erase(n.alloc.lower_bound(BlocksOf(size)), n.alloc.end());
    n.pending.push_back(std::move(op));
  }

  void SyncFile(Inode& n) {
    n.base = n.current;
    n.baseAlloc = n.alloc;
    n.pending.clear();
    // In the strict model a file sync secures only the bytes and size; the file's name stays in
    // doubt until the folder is synced.
    if (model_ == Model::kExt4Ordered) Commit();
  }

  void SyncFolder() {
    durable_ = current_;
    pendingDir_.clear();
    if (model_ == Model::kExt4Ordered) Commit();
  }

  // A sync commits the whole journal so far (names, sizes and allocations of every file).
  void Commit() {
    // Pending changes of other files stay queued, as their overwritten bytes may still be lost,
    // but their journal numbers now lie below every prefix State can pick.
    committed_ = journal_;
    durable_ = current_;
    pendingDir_.clear();
  }

  template <class Pick>
  std::vector<uint8_t> Content(const Inode& n, long prefix, Pick pick) const {
    // The pending changes that touch each block, in order.
    std::map<uint64_t, std::vector<size_t>> touches;
    // The furthest block any version of the file reaches. A truncate counts as a change of each
    // block from its cut up to here: cutting 12288 bytes to 5000 touches blocks 1 and 2.
    uint64_t reach = BlocksOf(n.base.size());
    for (const Op& op : n.pending) reach = std::max(reach, BlocksOf(op.sizeAfter));
    for (size_t j = 0; j < n.pending.size(); ++j) {
      const Op& op = n.pending[j];
      if (op.truncate) {
        for (uint64_t b = op.sizeAfter / kBlock; b < reach; ++b) touches[b].push_back(j);
      } else {
        for (uint64_t b = op.offset / kBlock; b <= (op.offset + op.bytes.size() - 1) / kBlock; ++b) touches[b].push_back(j);
      }
    }
    uint64_t size = n.base.size();
    std::set<uint64_t> alloc = n.baseAlloc;
    std::map<uint64_t, size_t> least;  // the oldest version a block may show
    if (model_ == Model::kExt4Ordered) {
      for (size_t j = 0; j < n.pending.size(); ++j) {
        const Op& op = n.pending[j];
        // Overwrites have no journal number and alter neither size nor allocation, so they matter
        // only when block versions are picked below.
        if (op.journal < 0 || op.journal >= prefix) continue;
        size = op.sizeAfter;
        if (op.truncate) {
          alloc.erase(alloc.lower_bound(BlocksOf(op.sizeAfter)), alloc.end());
          continue;
        }
        for (uint64_t b : op.newBlocks) {
          alloc.insert(b);
          const auto& t = touches[b];
          // Ordered mode writes the data of new blocks before it commits their metadata, so a
          // committed write must show there. If changes 0, 2 and 5 touch the block and 2 is
          // committed, the least is 2: the first two show and the third may be lost.
          least[b] = static_cast<size_t>(std::find(t.begin(), t.end(), j) - t.begin()) + 1;
        }
      }
    } else {
      // The size is picked apart from the bytes, so a file may have grown while the blocks written
      // there still read as zeros.
      const size_t i = pick(n.pending.size() + 1);
      if (i > 0) size = n.pending[i - 1].sizeAfter;
    }
    std::vector<uint8_t> out(size, 0);
    for (uint64_t b = 0; b < BlocksOf(size); ++b) {
      if (model_ == Model::kExt4Ordered && !alloc.count(b)) continue;  // a hole reads zeros
      const auto t = touches.find(b);
      const size_t versions = t == touches.end() ? 0 : t->second.size();
      const size_t low = least.count(b) ? least.at(b) : 0;
      // Ranges from `low` to `versions` inclusive: with 3 changes and a least of 2, pick(2) gives
      // version 2 or 3. An untouched block calls pick(1), which leaves its base bytes.
      const size_t v = low + pick(versions - low + 1);
      // The block as its last sync left it, then the first v changes that touched it.
      std::vector<uint8_t> block(kBlock, 0);
      const uint64_t start = b * kBlock;
      if (start < n.base.size())
        std::memcpy(block.data(), n.base.data() + start, std::min<uint64_t>(kBlock, n.base.size() - start));
      for (size_t k = 0; k < v; ++k) {
        const Op& op = n.pending[t->second[k]];
        // Zeroes the part of the block past the cut: for a cut at 5000, block 1 is cleared from
        // byte 904 on. A later write in the list may fill it again.
        if (op.truncate) {
          if (op.sizeAfter < start + kBlock)
            std::fill(block.begin() + static_cast<long>(std::max(op.sizeAfter, start) - start), block.end(), 0);
          continue;
        }
        // Clips the write to this block: 200 bytes at offset 4000 give block 1 its first 104
        // bytes, taken from byte 96 of the write.
        const uint64_t from = std::max(start, op.offset), to = std::min(start + kBlock, op.offset + op.bytes.size());
        std::memcpy(block.data() + (from - start), op.bytes.data() + (from - op.offset), to - from);
      }
      std::memcpy(out.data() + start, block.data(), std::min<uint64_t>(kBlock, size - start));
    }
    return out;
  }

  const Trace& trace_;
  Model model_;
  std::vector<Inode> inodes_;
  std::map<uint64_t, size_t> byInode_;
  Dir current_, durable_;
  std::vector<DirOp> pendingDir_;
  // The next journal number, and the first one not yet committed; committed_ never exceeds
  // journal_.
  long journal_ = 0, committed_ = 0;
};

// The name's closing zero and the byte count are mixed in, so moving bytes between a name and its
// content, or from one file to the next, changes the input.
uint64_t Hash(const Files& files) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
  };
  for (const auto& [name, bytes] : files) {
    mix(name.data(), name.size() + 1);
    const uint64_t n = bytes.size();
    mix(&n, sizeof n);
    mix(bytes.data(), bytes.size());
  }
  return h;
}

// Together with the test for opens that made no file in Generate, this must match the events for
// which Disk::Apply returns true, or the budget is split over the wrong number of points.
bool IsChange(uint32_t kind) { return kind != kRoot && kind != kMark && kind != kUnsupported; }

}  // namespace

bool Trace::Read(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  events.clear();
  size_t at = 0;
  while (at < raw.size()) {
    RecordHead head;
    // Compares with the bytes left, so a damaged length cannot carry the reads past the end. On
    // failure the events parsed so far stay in `events`.
    if (raw.size() - at < sizeof head) {
      *error = "record cut short";
      return false;
    }
    std::memcpy(&head, raw.data() + at, sizeof head);
    Event e;
    e.kind = head.kind;
    e.inode = head.inode;
    e.offset = head.offset;
    e.size = head.size;
    const size_t t1 = head.textLength, t2 = head.text2Length, n = head.byteCount;
    at += sizeof head;
    if (raw.size() - at < t1 + t2 + n) {
      *error = "record cut short";
      return false;
    }
    e.text.assign(reinterpret_cast<const char*>(raw.data() + at), t1);
    e.text2.assign(reinterpret_cast<const char*>(raw.data() + at + t1), t2);
    e.bytes.assign(raw.begin() + static_cast<long>(at + t1 + t2), raw.begin() + static_cast<long>(at + t1 + t2 + n));
    at += t1 + t2 + n;
    if (e.kind == kRoot) root = e.inode;
    if (e.kind < kRoot || e.kind > kUnsupported) {
      *error = "unknown record";
      return false;
    }
    events.push_back(std::move(e));
  }
  return true;
}

const char* ModelName(Model model) { return model == Model::kExt4Ordered ? "ext4 data=ordered" : "strict"; }

Generated Generate(const Trace& trace, Model model, size_t budget, uint32_t seed,
                   const std::function<void(long at, const Files& files)>& check) {
  Generated g;
  // Starts at 1 for the point before the first event.
  g.crashPoints = 1;
  for (const Event& e : trace.events)
    if (IsChange(e.kind) && !(e.kind == kOpen && e.size != 1)) ++g.crashPoints;
  // Oldest and newest at every point; what the budget leaves goes to random states, evenly.
  const size_t extra = budget > 2 * g.crashPoints ? (budget - 2 * g.crashPoints) / g.crashPoints : 0;
  // When the budget cannot cover two states a point, points are skipped at random: 1500 states
  // over 1000 points keep about 0.75 of them. With 100 points all are kept and `extra` is 13.
  const double keep = budget >= 2 * g.crashPoints ? 1.0 : static_cast<double>(budget) / (2.0 * g.crashPoints);
  std::mt19937_64 rng(seed);
  Disk disk(trace, model);
  auto visit = [&](long at) {
    if (std::uniform_real_distribution<double>(0, 1)(rng) > keep) return;
    // Duplicates are dropped only within one point. The same files must be checked again at a
    // later one, where the caller may expect more of them.
    std::unordered_set<uint64_t> seen;
    auto offer = [&](const Files& files) {
      if (seen.insert(Hash(files)).second) {
        ++g.states;
        check(at, files);
      }
    };
    offer(disk.State([](size_t) { return size_t{0}; }));
    offer(disk.State([](size_t n) { return n - 1; }));
    // Random picks often repeat a state, so up to three tries are made for each extra one; a point
    // with few distinct states ends with fewer.
    for (size_t i = 0; i < extra * 3 && seen.size() < extra + 2; ++i)
      offer(disk.State([&](size_t n) { return static_cast<size_t>(rng() % n); }));
  };
  visit(-1);
  // The event is applied before the visit, so `at` is the last change the state may include.
  for (size_t i = 0; i < trace.events.size(); ++i)
    if (disk.Apply(trace.events[i])) visit(static_cast<long>(i));
  return g;
}

// The model does not matter here: Current ignores what is durable and returns the files as the
// running process left them.
Files FinalFiles(const Trace& trace) {
  Disk disk(trace, Model::kStrict);
  for (const Event& e : trace.events) disk.Apply(e);
  return disk.Current();
}

// The folder must exist. Files of the same name are overwritten and others are left in place, so a
// caller that wants exactly this state empties the folder first.
void Materialize(const Files& files, const std::string& folder) {
  for (const auto& [name, bytes] : files) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace powerloss
