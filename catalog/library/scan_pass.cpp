#include "catalog/library/scan_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalog/scan/cue_reader.h"
#include "catalog/scan/cue_sheet.h"
#include "catalog/scan/folder_files.h"
#include "catalog/scan/folder_walk.h"
#include "catalog/scan/tag_reader.h"
#include "catalog/text/fold.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUnreadable = "it cannot be read; they stay listed until it can be read again";

constexpr std::size_t kChunk = 64;                          // files a reader takes at a time
constexpr std::size_t kBatch = 4096;                        // files per index transaction, at most
constexpr auto kBatchAge = std::chrono::milliseconds(250);  // and none waits longer than this

struct Job {
  const MusicRoot* root;
  WalkedFile file;
  std::vector<FilePtr> known;  // the table's records of the file when it had it (it changed)
};

struct Outcome {
  FileReading reading;
  std::vector<FilePtr> known;
};

// A place in a music folder whose records stay because it cannot be read.
struct KeptPlace {
  std::int64_t rootId;
  std::string relativePath;  // "" for the whole folder
  std::string why;           // and until when its records stay
  std::size_t files;         // records kept for it

  bool Holds(const FileRecord& file) const {
    if (file.rootId != rootId) return false;
    if (relativePath.empty()) return true;
    const std::string_view path = file.relativePath();
    return path.starts_with(relativePath) &&
           (path.size() == relativePath.size() || path[relativePath.size()] == '/');
  }
};

// What lies beside a walked file: its folder's cover picture and its own .lrc.
struct FolderSides {
  std::string_view cover;
  bool lrc = false;
};

FolderSides SidesOf(const WalkedFile& file) {
  if (!file.folderFiles) return {};
  return {CoverFileAmong(*file.folderFiles), !LrcFileAmong(*file.folderFiles, file.relativePath).empty()};
}

// The first-seen time of files that left their place in this pass, by their identity:
// a file that turns up under another name with the same identity and size was moved.
struct Identity {
  std::uint64_t device, inode, size;
  int cueTrack;
  bool operator==(const Identity&) const = default;
};
struct IdentityHash {
  std::size_t operator()(const Identity& id) const {
    return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device ^ (id.size << 7) ^
                                    static_cast<std::uint64_t>(id.cueTrack));
  }
};
using MovedFiles = std::unordered_map<Identity, std::int64_t, IdentityHash>;

Identity IdentityOf(const FileRecord& record) {
  return {record.device, record.inode, record.size, record.cueTrack()};
}

std::int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads jobs on `readers` threads while the calling thread hands out more (as the walk
// finds them) and takes what they read.
class ParallelReader {
 public:
  ParallelReader(int readers, const std::atomic<bool>* stop) : stop_(stop), readersLeft_(readers) {
    for (int i = 0; i < readers; ++i) threads_.emplace_back([this] { Read(); });
  }
  ~ParallelReader() {
    Close();
    for (std::thread& thread : threads_) thread.join();
  }
  ParallelReader(const ParallelReader&) = delete;
  ParallelReader& operator=(const ParallelReader&) = delete;

  void Add(std::vector<Job>&& chunk) {
    if (chunk.empty()) return;
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(chunk));
    work_.notify_one();
  }
  // No more jobs will come.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    work_.notify_all();
  }

  // Waits up to `wait` for more outcomes and moves them into `out`; false once every
  // outcome has been handed out (after Close).
  bool Take(std::vector<Outcome>& out, std::chrono::milliseconds wait) {
    std::vector<std::vector<Outcome>> chunks;
    bool finished;
    {
      std::unique_lock lock(mutex_);
      ready_.wait_for(lock, wait, [this] { return !done_.empty() || readersLeft_ == 0; });
      chunks.swap(done_);
      finished = readersLeft_ == 0;
    }
    for (std::vector<Outcome>& chunk : chunks) {
      for (Outcome& outcome : chunk) out.push_back(std::move(outcome));
    }
    return !finished;
  }

 private:
  void Read() {
    for (;;) {
      std::vector<Job> chunk;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return !pending_.empty() || closed_; });
        if (pending_.empty() || (stop_ && stop_->load())) break;
        chunk = std::move(pending_.front());
        pending_.pop_front();
      }
      std::vector<Outcome> outcomes;
      outcomes.reserve(chunk.size());
      for (const Job& job : chunk) {
        outcomes.push_back(
            {ReadFileRecord(*job.root, job.file.relativePath, job.file.size, job.file.mtimeNs), job.known});
        const FolderSides sides = SidesOf(job.file);
        for (FileRecord& record : outcomes.back().reading.records) {
          record.device = job.file.device;
          record.inode = job.file.inode;
          record.SetFolderFiles(sides.cover, sides.lrc && !record.cue);
        }
      }
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(outcomes));
      ready_.notify_one();
    }
    std::lock_guard lock(mutex_);
    --readersLeft_;
    ready_.notify_one();
  }

  const std::atomic<bool>* stop_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ready_;
  std::deque<std::vector<Job>> pending_;
  bool closed_ = false;
  std::vector<std::vector<Outcome>> done_;
  int readersLeft_;
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

// Writes batches of outcomes to the index, and what was written to the table: the table
// (and so every snapshot) holds only what the index committed. A batch that cannot be
// written is kept and written with the next one; what is still unwritten at the end of
// the pass is left for a later pass to read again.
class BatchWriter {
 public:
  BatchWriter(MusicIndex& index, FileTable& table, const std::vector<MusicRoot>& roots,
              const ScanHooks& hooks, ScanCounts& counts, MovedFiles moved)
      : index_(index),
        table_(table),
        roots_(roots),
        hooks_(hooks),
        counts_(counts),
        moved_(std::move(moved)) {}

  void Write(std::vector<Outcome>& outcomes, const std::vector<FilePtr>& removals) {
    for (Outcome& outcome : outcomes) {
      for (FileRecord& record : outcome.reading.records) {
        // A record keeps the id of the known one in its place (the file, or the same track of a sheet).
        const auto known = std::find_if(outcome.known.begin(), outcome.known.end(), [&](const FilePtr& file) {
          return file->cueTrack() == record.cueTrack();
        });
        if (known != outcome.known.end()) {
          record.id = (*known)->id;
          record.createdNs = (*known)->createdNs;
          outcome.known.erase(known);
        } else if (const auto moved = moved_.find(IdentityOf(record)); moved != moved_.end()) {
          record.createdNs = moved->second;
        }
        if (record.createdNs == 0) record.createdNs = now_;
        if (!record.IsTrack()) {
          ++counts_.skipped[static_cast<std::size_t>(record.skip)];
          if (!outcome.reading.quiet) {
            Log("skipped (" + std::string(SkipReasonName(record.skip)) + "): " + PathOf(record) +
                (outcome.reading.detail.empty() ? "" : ": " + outcome.reading.detail));
          }
        }
        records_.push_back(std::move(record));
      }
      // The tracks that a cue sheet no longer has.
      removals_.insert(removals_.end(), outcome.known.begin(), outcome.known.end());
    }
    outcomes.clear();
    removals_.insert(removals_.end(), removals.begin(), removals.end());
    if (records_.empty() && removals_.empty()) return;
    std::vector<std::int64_t> removalIds;
    for (const FilePtr& file : removals_) removalIds.push_back(file->id);
    std::size_t added = 0, changed = 0;  // a new record is one without an id yet
    for (const FileRecord& record : records_) {
      if (record.IsTrack()) ++(record.id == 0 ? added : changed);
    }
    std::string error;
    if (!index_.Apply(records_, removalIds, error)) {
      if (!failing_) Log("index write failed: " + error + "; retrying");
      failing_ = true;
      counts_.unwritten = records_.size() + removals_.size();
      return;
    }
    if (failing_) Log("index written again");
    failing_ = false;
    counts_.unwritten = 0;
    counts_.added += added;
    counts_.changed += changed;
    for (FileRecord& record : records_) table_.Put(std::make_shared<const FileRecord>(std::move(record)));
    for (const FilePtr& file : removals_) table_.Remove(*file);
    counts_.removed += removals_.size();
    records_.clear();
    removals_.clear();
  }

  // Whether writes fail now (from before this pass, or since a write of this one).
  bool failing() const { return failing_; }
  void SetFailing(bool failing) { failing_ = failing; }

 private:
  std::string PathOf(const FileRecord& record) const {
    for (const MusicRoot& root : roots_) {
      if (root.id == record.rootId) return MakeValidUtf8(PathInFolder(root.path, record.relativePath()));
    }
    return MakeValidUtf8(record.relativePath());
  }
  void Log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
  }

  MusicIndex& index_;
  FileTable& table_;
  const std::vector<MusicRoot>& roots_;
  const ScanHooks& hooks_;
  ScanCounts& counts_;
  std::vector<FileRecord> records_;  // not yet written
  std::vector<FilePtr> removals_;
  bool failing_ = false;
  const MovedFiles moved_;
  const std::int64_t now_ = WallClockNs();
};

FileRecord TrackRecord(const MusicRoot& root, const std::string& relativePath, std::uint64_t size,
                       std::int64_t mtimeNs, const Track& track) {
  const FoldedNames folded{FoldForSearch(track.artist), FoldForSearch(track.title),
                           FoldForSearch(track.album)};
  return FileRecord(root.id, relativePath, size, mtimeNs, track, folded);
}

// A cue sheet's records: one per track, or one that says why it gave none.
FileReading ReadSheetRecords(const MusicRoot& root, const std::string& relativePath, std::uint64_t size,
                             std::int64_t mtimeNs) {
  FileReading reading;
  CueReading sheet = ReadCueSheet(root.path, relativePath);
  for (CueTrackReading& track : sheet.tracks) {
    FileRecord& record =
        reading.records.emplace_back(TrackRecord(root, relativePath, size, mtimeNs, track.track));
    record.cue = std::make_shared<const CuePlace>(std::move(track.place));
  }
  if (reading.records.empty()) {
    FileRecord& record =
        reading.records.emplace_back(root.id, relativePath, size, mtimeNs,
                                     sheet.skip == SkipReason::kNone ? SkipReason::kNotAudio : sheet.skip);
    record.cue = std::make_shared<const CuePlace>(std::move(sheet.place));
    reading.detail = std::move(sheet.detail);
    reading.quiet = sheet.quiet;
  }
  return reading;
}

}  // namespace

FileReading ReadFileRecord(const MusicRoot& root, const std::string& relativePath, std::uint64_t size,
                           std::int64_t mtimeNs) {
  if (IsCueSheetName(relativePath)) return ReadSheetRecords(root, relativePath, size, mtimeNs);
  FileReading reading;
  const ReadResult read = ReadTrackFile(PathInFolder(root.path, relativePath), relativePath);
  if (read.skip == SkipReason::kNone) {
    reading.records.push_back(TrackRecord(root, relativePath, size, mtimeNs, read.track));
  } else {
    reading.records.emplace_back(root.id, relativePath, size, mtimeNs, read.skip);
    reading.detail = read.detail;
  }
  return reading;
}

ScanCounts RunScanPass(MusicIndex& index, FileTable& table, const std::vector<MusicRoot>& roots, int readers,
                       const ScanHooks& hooks) {
  const auto start = Clock::now();
  ScanCounts counts;
  std::unordered_set<const FileRecord*> seen;
  seen.reserve(table.size());
  const WarningSink warn = [&hooks](const std::string& warning) {
    if (hooks.walkWarnings && !hooks.walkWarnings->IsNew(warning)) return;
    if (hooks.log) hooks.log(warning);
  };

  // Reading starts while the walk goes on: new and changed files go to the readers in
  // chunks as the walk finds them.
  ParallelReader reader(std::max(1, readers), hooks.stop);
  std::size_t jobs = 0;
  std::vector<Job> chunk;
  // What is there but cannot be read now: its records stay (and so do its songs, whose
  // media answer 404 until it can be read again). A root that cannot be opened, or lists
  // nothing at all (a disk not mounted), keeps every record.
  std::vector<KeptPlace> kept;
  for (const MusicRoot& root : roots) {
    std::size_t entries = 0;  // of the root, at every depth
    WalkOptions options;
    options.excluded = root.excluded;
    // Files of other kinds are counted, never looked at.
    options.acceptName = [&counts, &entries](std::string_view name) {
      ++entries;
      const bool audio = FormatFromFileName(name).has_value() || IsCueSheetName(name);
      if (!audio) ++counts.skipped[static_cast<std::size_t>(SkipReason::kNotAudio)];
      return audio;
    };
    options.keepName = [](std::string_view name) { return IsFolderSideFile(name); };
    options.onUnreadable = [&counts](std::string_view) {
      ++counts.skipped[static_cast<std::size_t>(SkipReason::kUnreadable)];
    };
    options.onUnreachable = [&kept, &root, &entries](std::string_view relative) {
      ++entries;
      kept.push_back({root.id, std::string(relative), kUnreadable, 0});
    };
    const auto onFolder = hooks.folderReached;
    options.onFolder = [&onFolder, &entries](const std::string& folder) {
      ++entries;
      if (onFolder) onFolder(folder);
    };
    const WalkVisitor visit = [&](WalkedFile&& file) {
      const FolderSides sides = SidesOf(file);
      const auto unchanged = [&](const FileRecord& record) {
        return record.size == file.size && record.mtimeNs == file.mtimeNs && record.device == file.device &&
               record.inode == file.inode && record.coverFile() == sides.cover &&
               record.hasLrc == (sides.lrc && !record.cue);
      };
      std::vector<FilePtr> known;
      if (IsCueSheetName(file.relativePath)) {
        known = table.FindSheet(root.id, file.relativePath);
        for (const FilePtr& record : known) seen.insert(record.get());
        // A sheet is as it was when its image is too.
        if (!known.empty() && unchanged(*known[0]) &&
            (!known[0]->cue || CueImageUnchanged(root.path, file.relativePath, *known[0]->cue))) {
          for (const FilePtr& record : known) {
            if (!record->IsTrack()) ++counts.skipped[static_cast<std::size_t>(record->skip)];
          }
          return;
        }
      } else if (FilePtr record = table.Find(root.id, file.relativePath)) {
        seen.insert(record.get());
        if (unchanged(*record)) {
          if (!record->IsTrack()) ++counts.skipped[static_cast<std::size_t>(record->skip)];
          return;
        }
        known.push_back(std::move(record));
      }
      chunk.push_back({&root, std::move(file), std::move(known)});
      ++jobs;
      if (chunk.size() == kChunk) reader.Add(std::exchange(chunk, {}));
    };
    std::string error;
    if (!WalkFolder(root.path, options, visit, warn, error)) {
      warn("cannot read the music folder: " + error);
      kept.push_back({root.id, "", kUnreadable, 0});
    } else if (entries == 1) {  // the root alone
      kept.push_back(
          {root.id, "", "it is empty (a disk not mounted?); they stay listed until it holds files again", 0});
    }
  }
  reader.Add(std::move(chunk));
  reader.Close();
  std::vector<FilePtr> removals;
  for (const FilePtr& file : table.All()) {
    if (seen.contains(file.get())) continue;
    const auto place = std::find_if(kept.begin(), kept.end(),
                                    [&file](const KeptPlace& place) { return place.Holds(*file); });
    if (place == kept.end()) {
      removals.push_back(file);
    } else {
      ++place->files;
    }
  }
  seen = {};
  for (const KeptPlace& place : kept) {
    if (place.files == 0) continue;
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&place](const MusicRoot& root) { return root.id == place.rootId; });
    const std::string where = root == roots.end()          ? place.relativePath
                              : place.relativePath.empty() ? root->path
                                                           : PathInFolder(root->path, place.relativePath);
    warn("keeping the " + std::to_string(place.files) + " indexed files of " + MakeValidUtf8(where) + ": " +
         place.why +
         (place.relativePath.empty() ? " (leave the folder out of the service's folders to forget them)"
                                     : ""));
  }

  MovedFiles moved;
  for (const FilePtr& file : removals) moved.emplace(IdentityOf(*file), file->createdNs);
  BatchWriter writer(index, table, roots, hooks, counts, std::move(moved));
  writer.SetFailing(hooks.indexFailing);
  std::vector<Outcome> batch;
  auto oldest = Clock::now();
  for (bool more = true; more;) {
    more = reader.Take(batch, std::chrono::milliseconds(50));
    if (batch.empty()) oldest = Clock::now();
    if (!more || batch.size() >= kBatch || Clock::now() - oldest >= kBatchAge) {
      counts.read += batch.size();
      writer.Write(batch, {});
      if (hooks.batchDone) hooks.batchDone();
      if (hooks.progress) hooks.progress(counts.read, jobs);
      oldest = Clock::now();
    }
  }
  if (!(hooks.stop && hooks.stop->load())) {
    std::vector<Outcome> none;
    writer.Write(none, removals);
    if (!removals.empty() && hooks.batchDone) hooks.batchDone();
  }
  if (hooks.walkWarnings) hooks.walkWarnings->EndPass();
  counts.indexFailed = writer.failing();
  counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return counts;
}

}  // namespace catalog
