// Made tiers: a tier that a song has no file for is served from the disk cache when it
// is there, else made by a transcode job into the cache: an MP3 (mp3_encoder.h) of a file
// or of a cue track's range of its image, or the FLAC cut of a cue track (flac_cutter.h).
//
// Every admitted job starts at once, on a thread of its own, up to `workers` running
// together (kDefaultWorkers by default, more than a machine has cores, so that a first
// play never waits for another song's whole making); past that, up to kMaxQueued wait.
// There is one job per source and tier however many requests ask for it; requests that come while it
// runs read its file as it grows (TranscodeJob::WaitPast), through the job's own
// descriptor, so that the file is found however its name changes when the job ends. A
// job always ends: made, failed (a corrupt source, a stalled encoder: a log line says
// why), or cancelled when the maker goes. A reader that goes away does not stop it; the
// cache keeps the result. While a job runs, its announced length counts toward the
// cache's size; its file is flushed to the disk before it enters the cache.
//
// A reader need not hold a thread while it waits: TranscodeJob::WhenPast and
// WhenLengthKnown call it back. A client address may have at most kMaxJobsPerClient jobs
// queued or running; Look answers from what is known and never starts a job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/tiers/flac_cutter.h"
#include "catalog/tiers/mp3_encoder.h"
#include "catalog/tiers/tier_cache.h"
#include "platform/base/unique_fd.h"

namespace catalog {

enum class MadeKind : std::uint8_t {
  kMp3,      // an MP3 of `bitrateKbps`
  kFlacCut,  // the FLAC of a range (a cue track)
};

// What to make: an MP3 of `bitrateKbps` of the file at `sourcePath`, or the FLAC of a range
// of it, of `range` when given, tagged with the names.
struct MadeTierRecipe {
  std::string sourcePath;
  std::uint64_t sourceSize = 0;  // with the time, tells a changed source from the one cached
  std::int64_t sourceMtimeNs = 0;
  MadeKind kind = MadeKind::kMp3;
  int bitrateKbps = 128;
  std::optional<SampleRange> range;  // required for kFlacCut
  MadeTagNames names;
};

class TranscodeJob {
 public:
  struct Progress {
    std::uint64_t length = 0;  // of the whole file, once known (before its audio is written)
    std::uint64_t bytes = 0;   // written so far
    bool finished = false;
    bool failed = false;  // when finished
    std::string error;
  };

  TranscodeJob(std::string key, std::string temporaryPath, vorel::platform::UniqueFd file)
      : key_(std::move(key)), temporaryPath_(std::move(temporaryPath)), file_(std::move(file)) {}

  const std::string& key() const { return key_; }
  // The file being written; once the job is made it is renamed to finalPath().
  const std::string& temporaryPath() const { return temporaryPath_; }
  std::string finalPath() const;
  // The job's file, open for reading (pread) as long as the job lives, whatever becomes
  // of its name: made and renamed, failed and removed, or evicted.
  int fd() const { return file_.get(); }

  // Waits until more than `offset` bytes are written or the job has finished, at most
  // `wait`; how things stand then.
  Progress WaitPast(std::uint64_t offset, std::chrono::milliseconds wait) const;
  // Waits until the length is known or the job has finished, at most `wait`.
  Progress WaitForLength(std::chrono::milliseconds wait) const;

  // The same without waiting: `then` is called with the progress once more than `offset`
  // bytes are written (or the length is known), or the job has finished; at once on this
  // thread when that is already so, else on the job's worker thread.
  using Callback = std::function<void(const Progress&)>;
  void WhenPast(std::uint64_t offset, Callback then);
  void WhenLengthKnown(Callback then);

 private:
  friend class TierMaker;
  void Announce(std::uint64_t length);
  void Advance(std::uint64_t bytes);
  void Finish(bool ok, std::string error, std::string finalPath);
  // Calls the waiters whose wait is over; `lock` holds mutex_ and is released.
  void Notify(std::unique_lock<std::mutex>& lock);

  struct Waiter {
    bool forLength;
    std::uint64_t offset;
    Callback then;
  };

  const std::string key_;
  const std::string temporaryPath_;
  const vorel::platform::UniqueFd file_;  // written by the worker, read by requests
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Progress progress_;
  std::string finalPath_;
  std::vector<Waiter> waiters_;
  std::string client_;  // the address that started it, for the per-client limit
};

class TierMaker {
 public:
  using LogSink = std::function<void(const std::string& line)>;
  // Hears of a source whose sound cannot be decoded (not a passing failure to read it):
  // nothing can be made of it until it changes.
  using UndecodableSink = std::function<void(const MadeTierRecipe& recipe)>;

  // `workers`: jobs that run together; 0 or less: kDefaultWorkers.
  TierMaker(TierCache& cache, int workers, LogSink log, UndecodableSink undecodable = nullptr);
  ~TierMaker();
  TierMaker(const TierMaker&) = delete;
  TierMaker& operator=(const TierMaker&) = delete;

  // Jobs that one client address may have queued or running at once.
  static constexpr std::size_t kMaxJobsPerClient = 4;
  // Jobs that run together unless told otherwise, and jobs that may wait beyond them.
  static constexpr int kDefaultWorkers = 16;
  static constexpr std::size_t kMaxQueued = 64;

  struct Found {
    std::optional<std::string> cachedPath;  // complete in the cache
    std::shared_ptr<TranscodeJob> job;      // else the job making it
    std::string error;                      // neither: why
    bool busy = false;                      // the error is a limit: try again later
  };
  // The cached file or the job of `recipe`, starting one when there is neither. `client`
  // (an address; empty: no limit) starts at most kMaxJobsPerClient at a time.
  Found Request(const MadeTierRecipe& recipe, const std::string& client = "");
  // The cached file or the running job of `recipe`; never starts a job.
  Found Look(const MadeTierRecipe& recipe);

  // The cache key of `recipe`.
  static std::string KeyOf(const MadeTierRecipe& recipe);

 private:
  struct Pending {
    std::shared_ptr<TranscodeJob> job;
    MadeTierRecipe recipe;
  };
  void Work();
  void Make(Pending& pending);
  // Makes the recipe's file into the job's; the result as EncodeMp3 gives it.
  Mp3EncodeResult MakeMp3(Pending& pending);
  Mp3EncodeResult MakeFlacCut(Pending& pending);

  TierCache& cache_;
  LogSink log_;
  UndecodableSink undecodable_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Pending> queue_;
  std::map<std::string, std::shared_ptr<TranscodeJob>> jobs_;  // queued or running, by key
  std::map<std::string, std::size_t> jobsByClient_;            // queued or running, by client
  std::atomic<bool> stop_{false};
  std::size_t maxWorkers_;
  std::size_t idle_ = 0;              // workers waiting for a job
  std::vector<std::thread> workers_;  // started as jobs come, never more than maxWorkers_
};

}  // namespace catalog
