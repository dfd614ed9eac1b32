#include "catalog/library/scan_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "catalog/scan/cue_reader.h"
#include "catalog/scan/cue_sheet.h"
#include "catalog/scan/folder_walk.h"
#include "catalog/scan/tag_reader.h"
#include "catalog/text/fold.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

using Clock = std::chrono::steady_clock;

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
        for (FileRecord& record : outcomes.back().reading.records) {
          record.device = job.file.device;
          record.inode = job.file.inode;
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

// Writes batches of outcomes to the index and the table.
class BatchWriter {
 public:
  BatchWriter(MusicIndex& index, FileTable& table, const std::vector<MusicRoot>& roots,
              const ScanHooks& hooks, ScanCounts& counts)
      : index_(index), table_(table), roots_(roots), hooks_(hooks), counts_(counts) {}

  void Write(std::vector<Outcome>& outcomes, const std::vector<FilePtr>& removals) {
    if (outcomes.empty() && removals.empty()) return;
    std::vector<FileRecord> records;
    records.reserve(outcomes.size());
    std::vector<FilePtr> gone = removals;  // and the tracks that a cue sheet no longer has
    for (Outcome& outcome : outcomes) {
      for (FileRecord& record : outcome.reading.records) {
        // A record keeps the id of the known one in its place (the file, or the same track of a sheet).
        const auto known = std::find_if(outcome.known.begin(), outcome.known.end(), [&](const FilePtr& file) {
          return file->cueTrack() == record.cueTrack();
        });
        if (known != outcome.known.end()) {
          record.id = (*known)->id;
          outcome.known.erase(known);
        }
        if (record.IsTrack()) {
          ++(record.id != 0 ? counts_.changed : counts_.added);
        } else {
          ++counts_.skipped[static_cast<std::size_t>(record.skip)];
          if (!outcome.reading.quiet) {
            Log("skipped (" + std::string(SkipReasonName(record.skip)) + "): " + PathOf(record) +
                (outcome.reading.detail.empty() ? "" : ": " + outcome.reading.detail));
          }
        }
        records.push_back(std::move(record));
      }
      gone.insert(gone.end(), outcome.known.begin(), outcome.known.end());
    }
    std::vector<std::int64_t> removalIds;
    for (const FilePtr& file : gone) removalIds.push_back(file->id);
    std::string error;
    if (!index_.Apply(records, removalIds, error)) {
      if (!counts_.indexFailed) Log("cannot write the index " + index_.file() + ": " + error);
      counts_.indexFailed = true;
      for (FileRecord& record : records) {
        if (record.id == 0) record.id = table_.TakeUnsavedId();  // served until the end of this run
      }
    }
    for (const FilePtr& file : gone) table_.Remove(*file);
    for (FileRecord& record : records) table_.Put(std::make_shared<const FileRecord>(std::move(record)));
    counts_.removed += gone.size();
    outcomes.clear();
  }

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
  for (const MusicRoot& root : roots) {
    WalkOptions options;
    options.excluded = root.excluded;
    options.onFolder = hooks.folderReached;
    // Files of other kinds are counted, never looked at.
    options.acceptName = [&counts](std::string_view name) {
      const bool audio = FormatFromFileName(name).has_value() || IsCueSheetName(name);
      if (!audio) ++counts.skipped[static_cast<std::size_t>(SkipReason::kNotAudio)];
      return audio;
    };
    options.onUnreadable = [&counts](std::string_view) {
      ++counts.skipped[static_cast<std::size_t>(SkipReason::kUnreadable)];
    };
    const WalkVisitor visit = [&](WalkedFile&& file) {
      const auto unchanged = [&](const FileRecord& record) {
        return record.size == file.size && record.mtimeNs == file.mtimeNs && record.device == file.device &&
               record.inode == file.inode;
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
    if (!WalkFolder(root.path, options, visit, warn, error)) warn("cannot read the music folder: " + error);
  }
  reader.Add(std::move(chunk));
  reader.Close();
  std::vector<FilePtr> removals;
  for (const FilePtr& file : table.All()) {
    if (!seen.contains(file.get())) removals.push_back(file);
  }
  seen = {};

  BatchWriter writer(index, table, roots, hooks, counts);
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
  counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return counts;
}

}  // namespace catalog
