/*
 * Runs transcode jobs for made tiers. Request turns a recipe into a cache key and answers from a
 * running job or from the cache; failing both, it creates a fresh temporary file, registers a
 * TranscodeJob under that key and queues it, starting a worker thread when too few are idle. Each
 * worker takes the oldest pending job, makes an MP3 or a FLAC cut into the job's file, flushes it
 * and commits it to the cache, then drops the job from jobs_ and from its client's count. A job's
 * progress is guarded by its own mutex and reaches blocking readers through a condition variable
 * and callback readers through Notify. The cache reservation follows the announced length and is
 * released when the making fails.
 */
#include "catalog/tiers/tier_maker.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "catalog/text/stable_hash.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

// Sixteen lowercase hex digits with leading zeros, the form the cache accepts for a key; e.g. 255
// gives 00000000000000ff. The buffer holds one byte more for snprintf's terminating null.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Loops because write may take fewer bytes than asked. An interrupted write is retried, while an
// error or a write of nothing returns false, so the loop cannot spin forever.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string TranscodeJob::finalPath() const {
  std::lock_guard lock(mutex_);
  return finalPath_;
}

// Returns a copy taken under the lock whether the predicate came true or the wait timed out; the
// caller tells which from the fields.
TranscodeJob::Progress TranscodeJob::WaitPast(std::uint64_t offset, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return progress_.bytes > offset || progress_.finished; });
  return progress_;
}

TranscodeJob::Progress TranscodeJob::WaitForLength(std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return progress_.length > 0 || progress_.finished; });
  return progress_;
}

// Registering goes straight through Notify, so a callback whose condition already holds runs here,
// on the calling thread, before this returns.
void TranscodeJob::WhenPast(std::uint64_t offset, Callback then) {
  std::unique_lock lock(mutex_);
  waiters_.push_back({false, offset, std::move(then)});
  Notify(lock);
}

void TranscodeJob::WhenLengthKnown(Callback then) {
  std::unique_lock lock(mutex_);
  waiters_.push_back({true, 0, std::move(then)});
  Notify(lock);
}

// Wakes the blocking waiters, then moves out each callback whose condition holds; a finished job
// satisfies every one of them. The callbacks run after the lock is released, so a callback may
// call into the job again without deadlock. They get a snapshot of the progress, not the live one.
void TranscodeJob::Notify(std::unique_lock<std::mutex>& lock) {
  changed_.notify_all();
  std::vector<Callback> due;
  std::erase_if(waiters_, [&](Waiter& waiter) {
    const bool over =
        progress_.finished || (waiter.forLength ? progress_.length > 0 : progress_.bytes > waiter.offset);
    if (over) due.push_back(std::move(waiter.then));
    return over;
  });
  const Progress now = progress_;
  lock.unlock();
  for (Callback& then : due) then(now);
}

void TranscodeJob::Announce(std::uint64_t length) {
  std::unique_lock lock(mutex_);
  progress_.length = length;
  Notify(lock);
}

void TranscodeJob::Advance(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  progress_.bytes += bytes;
  Notify(lock);
}

// Every waiter's condition accepts a finished job, so this runs every callback still registered.
void TranscodeJob::Finish(bool ok, std::string error, std::string finalPath) {
  std::unique_lock lock(mutex_);
  progress_.finished = true;
  progress_.failed = !ok;
  progress_.error = std::move(error);
  finalPath_ = std::move(finalPath);
  Notify(lock);
}

// A worker count of zero or less falls back to kDefaultWorkers; the threads themselves are started
// only as Request queues jobs.
TierMaker::TierMaker(TierCache& cache, int workers, LogSink log, UndecodableSink undecodable)
    : cache_(cache),
      log_(std::move(log)),
      undecodable_(std::move(undecodable)),
      maxWorkers_(static_cast<std::size_t>(workers > 0 ? workers : kDefaultWorkers)) {}

// stop_ is set under the lock so that no worker misses it between its check and its wait; all
// workers are then woken and joined. stop_ is also handed to the encoder and the cutter of running
// jobs. Jobs still queued afterwards never started: their empty temporary files are removed here
// and their readers are told the job failed.
TierMaker::~TierMaker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  for (Pending& pending : queue_) {
    ::unlink(pending.job->temporaryPath().c_str());
    pending.job->Finish(false, "the service is stopping", "");
  }
}

// Hashes the version, path, size, modification time, kind and range, so a changed source or a
// different cut gives another key. E.g. a 320 kbit/s MP3 of a whole file contributes "320" and an
// empty range.
std::string TierMaker::KeyOf(const MadeTierRecipe& recipe) {
  // The version of the making: a change to it makes every tier anew.
  constexpr std::string_view kVersion = "mp3-2";
  const std::string kind = recipe.kind == MadeKind::kFlacCut ? "flac" : std::to_string(recipe.bitrateKbps);
  const std::string range =
      recipe.range ? std::to_string(recipe.range->start) + "-" + std::to_string(recipe.range->end) : "";
  return Hex(StableHash({kVersion, recipe.sourcePath, std::to_string(recipe.sourceSize),
                         std::to_string(recipe.sourceMtimeNs), kind, range}));
}

// A running job is preferred over the cache, as in Request; the cache lookup also marks the file
// as just used.
TierMaker::Found TierMaker::Look(const MadeTierRecipe& recipe) {
  Found found;
  const std::string key = KeyOf(recipe);
  std::lock_guard lock(mutex_);
  if (const auto running = jobs_.find(key); running != jobs_.end()) {
    found.job = running->second;
  } else {
    found.cachedPath = cache_.Find(key);
  }
  return found;
}

TierMaker::Found TierMaker::Request(const MadeTierRecipe& recipe, const std::string& client) {
  Found found;
  const std::string key = KeyOf(recipe);
  std::lock_guard lock(mutex_);
  if (const auto running = jobs_.find(key); running != jobs_.end()) {
    found.job = running->second;
    return found;
  }
  if ((found.cachedPath = cache_.Find(key))) return found;
  if (stop_) {
    found.error = "the service is stopping";
    return found;
  }
  // The queue limit counts only jobs waiting for a worker, not running ones. Both limit errors set
  // busy so the caller may retry.
  if (queue_.size() >= kMaxQueued) {
    found.error = "too many qualities are waiting to be made";
    found.busy = true;
    return found;
  }
  // An empty client is never counted below, so it never finds an entry here and has no limit.
  if (const auto held = jobsByClient_.find(client);
      held != jobsByClient_.end() && held->second >= kMaxJobsPerClient) {
    found.error = "this address has " + std::to_string(kMaxJobsPerClient) + " qualities being made already";
    found.busy = true;
    return found;
  }
  const std::string temporary = cache_.TemporaryPath(key);
  // O_EXCL makes the open fail rather than reuse a file already at this name. The file is opened
  // for reading too, since readers pread through this descriptor.
  vorel::platform::UniqueFd file(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file) {
    found.error = "cannot write in the cache folder: " + std::string(strerror(errno));
    return found;
  }
  found.job = std::make_shared<TranscodeJob>(key, temporary, std::move(file));
  found.job->client_ = client;
  if (!client.empty()) ++jobsByClient_[client];
  // From here on, later requests for the key join this job instead of starting another.
  jobs_[key] = found.job;
  queue_.push_back({found.job, recipe});
  // Each job waiting has a worker of its own to start it, as far as the workers go.
  if (queue_.size() > idle_ && workers_.size() < maxWorkers_) workers_.emplace_back([this] { Work(); });
  queued_.notify_one();
  return found;
}

void TierMaker::Work() {
  for (;;) {
    Pending pending;
    {
      std::unique_lock lock(mutex_);
      // idle_ is raised only while this worker is blocked waiting; Request reads it to decide
      // whether to start another thread.
      ++idle_;
      queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      // On stop a worker returns even with jobs left in queue_; the destructor then fails those
      // jobs.
      if (stop_) return;
      pending = std::move(queue_.front());
      queue_.pop_front();
    }
    Make(pending);
    std::lock_guard lock(mutex_);
    // Once the job leaves jobs_, the next request for its key finds the committed file in the
    // cache, or starts anew after a failure. The client's count drops, and its entry goes at zero.
    jobs_.erase(pending.job->key());
    if (const auto held = jobsByClient_.find(pending.job->client_);
        held != jobsByClient_.end() && --held->second == 0) {
      jobsByClient_.erase(held);
    }
  }
}

Mp3EncodeResult TierMaker::MakeMp3(Pending& pending) {
  TranscodeJob& job = *pending.job;
  const MadeTierRecipe& recipe = pending.recipe;
  const int fd = job.fd();
  Mp3EncodeRecipe encode;
  encode.sourcePath = recipe.sourcePath;
  encode.bitrateKbps = recipe.bitrateKbps;
  encode.range = recipe.range;
  encode.names = recipe.names;
  std::string writeError;
  // The length callback reserves cache room before announcing, so readers learn the length only
  // once it is counted. A failed write keeps errno's text and returns false to EncodeMp3; that
  // error then replaces the result's own error.
  Mp3EncodeResult result = EncodeMp3(
      encode,
      [&](std::uint64_t length) {
        cache_.Reserve(job.temporaryPath(), length);
        job.Announce(length);
      },
      [&](std::string_view bytes) {
        if (!WriteAll(fd, bytes)) {
          writeError = strerror(errno);
          return false;
        }
        job.Advance(bytes.size());
        return true;
      },
      stop_);
  if (!writeError.empty()) {
    result.ok = false;
    result.error = "cannot write the cache: " + writeError;
  }
  return result;
}

// A FLAC's length is known once it is complete: it is announced then, whole.
Mp3EncodeResult TierMaker::MakeFlacCut(Pending& pending) {
  TranscodeJob& job = *pending.job;
  const MadeTierRecipe& recipe = pending.recipe;
  Mp3EncodeResult result;
  if (!recipe.range) {
    result.error = "no track to cut";
    return result;
  }
  // CutFlac writes through the temporary path. Since the file has not been renamed, fstat on the
  // job's descriptor afterwards reads the size of that same file.
  const FlacCutResult cut =
      CutFlac({recipe.sourcePath, *recipe.range, recipe.names}, job.temporaryPath(), stop_);
  result.error = cut.error;
  result.sourceUndecodable = cut.sourceUndecodable;
  struct stat info {};
  if (cut.ok && ::fstat(job.fd(), &info) != 0) {
    result.error = "cannot read the cut back: " + std::string(strerror(errno));
    return result;
  }
  // A failed cut returns with the cutter's error and with ok still false.
  if (!cut.ok) return result;
  // bytes and announcedBytes are both the whole size, since the size is known only now.
  result.bytes = result.announcedBytes = static_cast<std::uint64_t>(info.st_size);
  if (result.bytes == 0) {
    result.error = "the cut is empty";
    return result;
  }
  // Room is counted first, then readers see the whole length and every byte at once.
  cache_.Reserve(job.temporaryPath(), result.bytes);
  job.Announce(result.bytes);
  job.Advance(result.bytes);
  result.ok = true;
  return result;
}

void TierMaker::Make(Pending& pending) {
  TranscodeJob& job = *pending.job;
  const MadeTierRecipe& recipe = pending.recipe;
  const int fd = job.fd();
  const auto start = std::chrono::steady_clock::now();
  const bool flac = recipe.kind == MadeKind::kFlacCut;
  const Mp3EncodeResult result = flac ? MakeFlacCut(pending) : MakeMp3(pending);
  bool ok = result.ok;
  std::string error = result.error;
  // On the disk before it is named complete: a crash cannot leave a short file under a
  // complete file's name.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = "cannot write the cache: " + std::string(strerror(errno));
  }
  std::optional<std::string> finalPath;
  // Commit renames the file in and replaces the reservation with the entry. When it fails, ok
  // falls and the file is removed below.
  if (ok && !(finalPath = cache_.Commit(job.temporaryPath(), job.key(), flac ? ".flac" : ".mp3"))) {
    ok = false;
    error = "cannot keep the made file in the cache";
  }
  // E.g. "FLAC of samples 0 to 44100 of " followed by the path, for a cue track.
  std::string what = flac ? "FLAC of " : std::to_string(recipe.bitrateKbps) + " kbit/s MP3 of ";
  if (recipe.range) {
    what += "samples " + std::to_string(recipe.range->start) + " to " + std::to_string(recipe.range->end) +
            " of ";
  }
  what += MakeValidUtf8(recipe.sourcePath);
  if (ok && log_) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    log_("made the " + what + " (" + std::to_string(result.bytes) + " bytes) in " + seconds);
  }
  // On failure the temporary file is removed and its reservation released. While stopping, nothing
  // is logged and no undecodable source is reported.
  if (!ok) {
    ::unlink(job.temporaryPath().c_str());
    cache_.Release(job.temporaryPath());
    if (!stop_ && log_) {
      log_("cannot make the " + what + ": " + error);
    }
    if (!stop_ && result.sourceUndecodable && undecodable_) undecodable_(recipe);
  }
  // Finish comes last, once the file is in the cache or gone, so a reader woken by it sees the
  // final state; finalPath is empty on failure.
  job.Finish(ok, error, finalPath.value_or(""));
}

}  // namespace catalog
