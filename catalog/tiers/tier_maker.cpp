#include "catalog/tiers/tier_maker.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "catalog/text/stable_hash.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Jobs that may wait for a worker; more requests are turned away until they drain.
constexpr std::size_t kMaxQueued = 64;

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

void TranscodeJob::Finish(bool ok, std::string error, std::string finalPath) {
  std::unique_lock lock(mutex_);
  progress_.finished = true;
  progress_.failed = !ok;
  progress_.error = std::move(error);
  finalPath_ = std::move(finalPath);
  Notify(lock);
}

TierMaker::TierMaker(TierCache& cache, int workers, LogSink log, UndecodableSink undecodable)
    : cache_(cache), log_(std::move(log)), undecodable_(std::move(undecodable)) {
  if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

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

std::string TierMaker::KeyOf(const MadeTierRecipe& recipe) {
  // The version of the making: a change to it makes every tier anew.
  constexpr std::string_view kVersion = "mp3-1";
  return Hex(StableHash({kVersion, recipe.sourcePath, std::to_string(recipe.sourceSize),
                         std::to_string(recipe.sourceMtimeNs), std::to_string(recipe.bitrateKbps)}));
}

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
  if (queue_.size() >= kMaxQueued) {
    found.error = "too many qualities are waiting to be made";
    found.busy = true;
    return found;
  }
  if (const auto held = jobsByClient_.find(client);
      held != jobsByClient_.end() && held->second >= kMaxJobsPerClient) {
    found.error = "this address has " + std::to_string(kMaxJobsPerClient) + " qualities being made already";
    found.busy = true;
    return found;
  }
  const std::string temporary = cache_.TemporaryPath(key);
  vorel::platform::UniqueFd file(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file) {
    found.error = "cannot write in the cache folder: " + std::string(strerror(errno));
    return found;
  }
  found.job = std::make_shared<TranscodeJob>(key, temporary, std::move(file));
  found.job->client_ = client;
  if (!client.empty()) ++jobsByClient_[client];
  jobs_[key] = found.job;
  queue_.push_back({found.job, recipe});
  queued_.notify_one();
  return found;
}

void TierMaker::Work() {
  for (;;) {
    Pending pending;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      pending = std::move(queue_.front());
      queue_.pop_front();
    }
    Make(pending);
    std::lock_guard lock(mutex_);
    jobs_.erase(pending.job->key());
    if (const auto held = jobsByClient_.find(pending.job->client_);
        held != jobsByClient_.end() && --held->second == 0) {
      jobsByClient_.erase(held);
    }
  }
}

void TierMaker::Make(Pending& pending) {
  TranscodeJob& job = *pending.job;
  const MadeTierRecipe& recipe = pending.recipe;
  const int fd = job.fd();
  const auto start = std::chrono::steady_clock::now();
  Mp3EncodeRecipe encode{recipe.sourcePath, recipe.bitrateKbps, recipe.artist, recipe.title, recipe.album};
  std::string writeError;
  const Mp3EncodeResult result = EncodeMp3(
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
  bool ok = result.ok;
  std::string error = writeError.empty() ? result.error : "cannot write the cache: " + writeError;
  // On the disk before it is named complete: a crash cannot leave a short file under a
  // complete file's name.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = "cannot write the cache: " + std::string(strerror(errno));
  }
  std::optional<std::string> finalPath;
  if (ok && !(finalPath = cache_.Commit(job.temporaryPath(), job.key()))) {
    ok = false;
    error = "cannot keep the made file in the cache";
  }
  const std::string what =
      std::to_string(recipe.bitrateKbps) + " kbit/s MP3 of " + MakeValidUtf8(recipe.sourcePath);
  if (ok && log_) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    log_("made the " + what + " (" + std::to_string(result.bytes) + " bytes) in " + seconds);
  }
  if (!ok) {
    ::unlink(job.temporaryPath().c_str());
    cache_.Release(job.temporaryPath());
    if (!stop_ && log_) {
      log_("cannot make the " + what + ": " + error);
    }
    if (!stop_ && result.sourceUndecodable && undecodable_) undecodable_(recipe);
  }
  job.Finish(ok, error, finalPath.value_or(""));
}

}  // namespace catalog
