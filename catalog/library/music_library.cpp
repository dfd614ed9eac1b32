#include "catalog/library/music_library.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "catalog/library/folder_overlap.h"
#include "catalog/library/free_memory.h"
#include "catalog/text/fold.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A music folder as given: the absolute path with every symlink resolved, or, when it
// cannot be reached (a disk not mounted, a share asleep), the absolute path as written,
// made normal, and why it cannot be reached.
struct GivenFolder {
  std::string path;
  std::string unreachable;  // empty when it is a folder
};

// Nothing when it exists and is no folder.
std::optional<GivenFolder> ResolveFolder(const std::string& folder, std::string& error) {
  std::unique_ptr<char, decltype(&free)> real(::realpath(folder.c_str(), nullptr), free);
  const int realError = errno;
  std::error_code ec;
  if (real && fs::is_directory(real.get(), ec)) return GivenFolder{real.get(), ""};
  if (real || realError == ENOTDIR) {
    error = "not a folder: " + folder;
    return std::nullopt;
  }
  std::string path = fs::absolute(folder, ec).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return GivenFolder{path, std::strerror(realError)};
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

MusicLibrary::MusicLibrary(LibrarySettings settings, LogSink log)
    : settings_(std::move(settings)), log_(std::move(log)) {
  if (settings_.readers <= 0)
    settings_.readers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

MusicLibrary::~MusicLibrary() {
  stop_ = true;
  if (wake_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void MusicLibrary::Log(const std::string& line) const {
  if (log_) log_(line);
}

bool MusicLibrary::Open(std::string& error) {
  // The folders, none twice nor inside another (but a site's inside a main one), every
  // site folder left out of the main folders it lies in.
  std::vector<std::pair<std::string, std::string>> folders;                // collection, real path
  std::map<std::string, std::pair<std::string, std::string>> unreachable;  // path: as given, why
  const auto add = [&](const std::string& collection, const std::string& dir) {
    const auto given = ResolveFolder(dir, error);
    if (!given) return false;
    folders.emplace_back(collection, given->path);
    if (!given->unreachable.empty()) unreachable[given->path] = {dir, given->unreachable};
    return true;
  };
  for (const std::string& dir : settings_.musicDirs) {
    if (!add("", dir)) return false;
  }
  for (const auto& [key, dir] : settings_.siteDirs) {
    if (!add(key, dir)) return false;
  }
  error = FolderOverlapError(folders);
  if (!error.empty()) return false;
  std::string fold;
  if (!LoadFoldTable(fold)) Log("warning: " + fold + "; traditional and simplified Chinese are not folded");

  auto opened = MusicIndex::Open(settings_.indexFile);
  if (!opened.index) {
    error = opened.error;
    return false;
  }
  if (!opened.notice.empty()) Log(opened.notice);
  index_ = std::move(opened.index);

  std::vector<std::int64_t> rootIds;
  for (const auto& [collection, path] : folders) {
    // A folder that cannot be reached at start keeps what the index holds of it, as a
    // folder that goes away later does; one that the index does not know is a mistake.
    if (const auto missing = unreachable.find(path); missing != unreachable.end()) {
      if (!index_->KnownRootId(path)) {
        error = "not a folder: " + missing->second.first + " (" + missing->second.second + ")";
        return false;
      }
      Log("warning: the music folder " + missing->second.first + " cannot be opened (" +
          missing->second.second + "); its indexed songs stay listed until it returns");
    }
    const auto id = index_->RootId(path, error);
    if (!id) return false;
    MusicRoot root;
    root.id = *id;
    root.path = path;
    root.collection = collection;
    for (const auto& [otherCollection, other] : folders) {
      if (otherCollection != collection && !otherCollection.empty() && IsInside(other, path)) {
        root.excluded.push_back(other);
      }
    }
    musicFolders_.push_back(root);
    roots_.push_back(std::move(root));
    rootIds.push_back(*id);
  }
  if (!index_->KeepOnlyRoots(rootIds, error)) return false;
  std::size_t dropped = 0;
  auto files = index_->LoadFiles(error, &dropped);
  if (!files) return false;
  if (dropped > 0) {
    Log("warning: the index " + index_->file() + " held " + std::to_string(dropped) +
        " files whose path is not a clean path under a music folder; they were dropped");
  }

  // Names folded by an older folding are folded again.
  const bool refold = index_->Setting("fold") != kFoldVersion;
  std::vector<FileRecord> refolded;
  for (FileRecord& file : *files) {
    if (refold && file.IsTrack()) {
      file.SetFolded(
          {FoldForSearch(file.artist()), FoldForSearch(file.title()), FoldForSearch(file.album())});
      refolded.push_back(file);
    }
    table_.Put(std::make_shared<const FileRecord>(std::move(file)));
  }
  std::string ignored;
  if (refold && index_->Apply(refolded, {}, ignored))
    index_->SetSetting("fold", std::string(kFoldVersion), ignored);
  Publish();

  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) {
    error = "cannot make an event descriptor";
    return false;
  }
  return true;
}

void MusicLibrary::StartScanning() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

bool MusicLibrary::Start(std::string& error) {
  if (!Open(error)) return false;
  StartScanning();
  return true;
}

std::shared_ptr<const AlbumTable> MusicLibrary::Albums() const {
  std::lock_guard lock(albumsMutex_);
  std::shared_ptr<const SongTable> songs = Snapshot();
  if (!songs) return nullptr;
  if (!albums_ || albums_->songTablePtr() != songs) albums_ = AlbumTable::Build(std::move(songs));
  return albums_;
}

std::shared_ptr<const SongTable> MusicLibrary::Snapshot() const {
  std::lock_guard lock(snapshotMutex_);
  return snapshot_;
}

void MusicLibrary::Rescan() {
  rescanRequested_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void MusicLibrary::MarkUndecodable(const std::string& path, std::uint64_t size, std::int64_t mtimeNs) {
  {
    std::lock_guard lock(marksMutex_);
    marks_.push_back({path, size, mtimeNs});
  }
  if (!wake_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void MusicLibrary::ApplyMarks() {
  std::vector<Mark> marks;
  {
    std::lock_guard lock(marksMutex_);
    marks.swap(marks_);
  }
  bool changed = false;
  for (const Mark& mark : marks) {
    for (const MusicRoot& root : roots_) {
      const std::string prefix = root.path.ends_with('/') ? root.path : root.path + "/";
      if (!mark.path.starts_with(prefix)) continue;
      const FilePtr file = table_.Find(root.id, std::string_view(mark.path).substr(prefix.size()));
      if (!file || file->undecodable || file->size != mark.size || file->mtimeNs != mark.mtimeNs) continue;
      auto marked = std::make_shared<FileRecord>(*file);
      marked->undecodable = true;
      table_.Put(std::move(marked));
      changed = true;
    }
  }
  if (changed) Publish();
}

bool MusicLibrary::WaitForScans(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(scansMutex_);
  return scansChanged_.wait_for(lock, timeout, [&] { return scansDone_ >= count; });
}

ScanCounts MusicLibrary::lastScan() const {
  std::lock_guard lock(scansMutex_);
  return lastScan_;
}

void MusicLibrary::Publish() {
  const auto start = Clock::now();
  const std::vector<FilePtr> listed = table_.Listed();
  std::shared_ptr<const SongTable> table = SongTable::Build(listed, musicFolders_);
  {
    std::lock_guard lock(snapshotMutex_);
    snapshot_.swap(table);
  }
  table.reset();  // the old snapshot goes here unless a request still reads it
  lastPublish_ = Clock::now();
  if (listed.size() >= 1000)
    buildSecondsPerFile_ = std::chrono::duration<double>(lastPublish_ - start).count() / listed.size();
}

bool MusicLibrary::PublishDue() const {
  // Building takes a while for very large collections: publish more seldom then, so that
  // building takes at most an eighth of a scan's time, judged by what building the
  // table as it now is would take.
  const std::chrono::duration<double> build(buildSecondsPerFile_ * static_cast<double>(table_.size()));
  const auto interval = std::max<Clock::duration>(std::chrono::seconds(1),
                                                  std::chrono::duration_cast<Clock::duration>(8 * build));
  return Clock::now() - lastPublish_ >= interval;
}

ScanState MusicLibrary::scanState() const {
  if (scanning_) return {true, scanDone_.load()};
  const std::shared_ptr<const SongTable> snapshot = Snapshot();
  return {false, snapshot ? snapshot->fileCount() : 0};
}

void MusicLibrary::ReportProgress(std::size_t done, std::size_t total) {
  scanDone_ = done;
  const auto now = Clock::now();
  if (done >= total || now - scanStart_ < std::chrono::seconds(1) ||
      now - lastProgress_ < std::chrono::seconds(1)) {
    return;
  }
  lastProgress_ = now;
  const double elapsed = std::chrono::duration<double>(now - scanStart_).count();
  const double rate = done / elapsed;
  const double left = rate > 0 ? (total - done) / rate : 0;
  Log("scanning: " + std::to_string(done) + " of " + std::to_string(total) + " files, " +
      std::to_string(static_cast<long>(std::lround(rate))) + " files/s, about " +
      std::to_string(static_cast<long>(std::ceil(left))) + " s left");
}

void MusicLibrary::ScanOnce(bool first) {
  scanStart_ = lastProgress_ = Clock::now();
  ScanHooks hooks;
  hooks.log = log_;
  hooks.stop = &stop_;
  hooks.walkWarnings = &walkWarnings_;
  hooks.batchDone = [this] {
    if (PublishDue()) Publish();
  };
  hooks.progress = [this](std::size_t done, std::size_t total) { ReportProgress(done, total); };
  if (settings_.watch) hooks.folderReached = [this](const std::string& folder) { watch_.Watch(folder); };
  hooks.indexFailing = indexFailing_;
  scanDone_ = 0;
  scanning_ = true;
  const ScanCounts counts = RunScanPass(*index_, table_, roots_, settings_.readers, hooks);
  if (stop_) return;
  indexFailing_ = counts.indexFailed;
  failedWrites_ = indexFailing_ ? failedWrites_ + 1 : 0;
  Publish();
  const std::shared_ptr<const SongTable> snapshot = Snapshot();
  scanning_ = false;
  if (settings_.scanned) settings_.scanned(snapshot, [this] { return Albums(); });
  // A scan leaves much freed memory behind in the allocator's per-thread arenas (and the
  // tables it replaced, once let go): give it back.
  ReleaseFreeMemory();
  const auto skipped = [&counts](SkipReason reason) {
    return std::to_string(counts.skipped[static_cast<std::size_t>(reason)]) + " " +
           std::string(SkipReasonName(reason));
  };
  if (first || counts.added + counts.changed + counts.removed > 0) {
    Log(std::string(first ? "scan" : "rescan") + " done in " + Seconds(counts.seconds) + ": " +
        std::to_string(snapshot->songs().size()) + " songs, " + std::to_string(snapshot->fileCount()) +
        " files (" + std::to_string(counts.added) + " new, " + std::to_string(counts.changed) + " changed, " +
        std::to_string(counts.removed) + " removed); skipped " + skipped(SkipReason::kUnreadable) + ", " +
        skipped(SkipReason::kNotAudio) + ", " + skipped(SkipReason::kNoDuration));
  }
  if (counts.indexFailed) {
    Log(std::to_string(counts.unwritten) + " changes could not be written to the index " + index_->file() +
        "; the songs as last written are served, and the folders are read again in " +
        std::to_string(IndexRetryDelay().count()) + " s");
  }
  {
    std::lock_guard lock(scansMutex_);
    ++scansDone_;
    lastScan_ = counts;
    scansChanged_.notify_all();
  }
  // The albums of what the scan found, made now rather than by the first request for them.
  Albums();
}

void MusicLibrary::Run() {
  ScanOnce(true);
  bool watchReported = false;
  bool changed = false;  // since the last scan
  Clock::time_point firstChange, lastChange;
  auto lastScan = Clock::now();
  while (!stop_) {
    if (settings_.watch && !watch_.complete() && !watchReported) {
      Log("warning: " + watch_.failure() + "; changes are picked up by a rescan every " +
          std::to_string(settings_.unwatchedRescanPeriod.count()) + " s");
      watchReported = true;
    }
    const auto period = settings_.watch && watch_.complete()
                            ? Clock::duration(settings_.rescanPeriod)
                            : Clock::duration(settings_.unwatchedRescanPeriod);
    // The next scan is due a period after the last, or once changes have settled for a
    // moment (at most a few moments after the first of them); soon after a scan whose
    // changes could not be written to the index.
    const auto due = [&] {
      const auto periodic = indexFailing_
                                ? std::min<Clock::time_point>(lastScan + period, lastScan + IndexRetryDelay())
                                : lastScan + period;
      if (!changed) return periodic;
      return std::min(periodic, std::min(lastChange + settings_.settle, firstChange + 5 * settings_.settle));
    };
    for (;;) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due() - Clock::now());
      pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, watch_.available() && settings_.watch ? 2 : 1,
                               static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
      if (stop_) return;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
      }
      ApplyMarks();
      if (ready > 0 && (fds[1].revents & POLLIN) && watch_.Drain()) {
        lastChange = Clock::now();
        if (!changed) firstChange = lastChange;
        changed = true;
      }
      if (rescanRequested_.exchange(false) || Clock::now() >= due()) break;
    }
    changed = false;
    ScanOnce(false);
    lastScan = Clock::now();
  }
}

std::chrono::seconds MusicLibrary::IndexRetryDelay() const {
  // 5 s, doubling with each scan in a row that could not write, up to the unwatched period.
  const auto delay = std::chrono::seconds(5) *
                     (1LL << std::min<std::uint64_t>(failedWrites_ > 0 ? failedWrites_ - 1 : 0, 6));
  return std::min<std::chrono::seconds>(delay, settings_.unwatchedRescanPeriod);
}

}  // namespace catalog
