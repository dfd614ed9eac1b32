// The collection kept up to date: the music folders, their index and the snapshot of
// songs that searches read.
//
// Start opens the index and publishes what it holds at once, so a later start answers
// searches before its scan begins. A scan thread then walks the folders and reads what
// is new or changed; while it runs, searches read the last published snapshot, which is
// renewed as batches are written (once a second, more seldom for very large collections). After the first
// scan, changes are picked up through inotify (a rescan after a second of quiet) and by a rescan every ten
// minutes; when the folders cannot all be watched, every minute instead.
//
// Progress, warnings and summaries go to the log sink, one line each: progress at most
// once a second during a scan that lasts longer than a second. A file or folder that is
// skipped is warned about once, not again at every rescan, until it changes.
//
// When the index cannot be written (a full disk), the songs as last written are served
// and the folders are read again after 5 s, then after longer waits, until it can.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/index/music_index.h"
#include "catalog/library/change_watch.h"
#include "catalog/library/file_table.h"
#include "catalog/library/scan_pass.h"
#include "catalog/search/album_table.h"
#include "catalog/search/song_table.h"
#include "platform/base/unique_fd.h"

namespace catalog {

struct LibrarySettings {
  std::vector<std::string> musicDirs;                         // the main collection
  std::vector<std::pair<std::string, std::string>> siteDirs;  // site key, folder
  std::string indexFile;
  int readers = 0;  // threads that read files; 0: one per core
  bool watch = true;
  std::chrono::milliseconds settle{1000};          // quiet after a change before rescanning
  std::chrono::seconds rescanPeriod{600};          // with every folder watched
  std::chrono::seconds unwatchedRescanPeriod{60};  // otherwise
  // Called on the scan thread after each whole scan, with the songs it published and a
  // way to their albums (built on the first call; the library builds them after the scan
  // anyway, for the first request); never with a part of the collection (a scan stopped
  // half way does not call it). The scan counts as done (WaitForScans) once it returns.
  using AlbumsOf = std::function<std::shared_ptr<const AlbumTable>()>;
  std::function<void(const std::shared_ptr<const SongTable>& songs, const AlbumsOf& albums)> scanned;
};

// Whether a scan runs, and the files it has handled so far; between scans, the files of
// the collection.
struct ScanState {
  bool scanning = false;
  std::size_t count = 0;
};

using LogSink = std::function<void(const std::string& line)>;

class MusicLibrary {
 public:
  MusicLibrary(LibrarySettings settings, LogSink log);
  ~MusicLibrary();
  MusicLibrary(const MusicLibrary&) = delete;
  MusicLibrary& operator=(const MusicLibrary&) = delete;

  // Opens the index and publishes what it holds, without scanning yet. False (with
  // `error`) when a folder is missing, folders overlap (folder_overlap.h) or the index
  // cannot be opened.
  bool Open(std::string& error);

  // Starts scanning in the background, once, after Open. A service calls it once it
  // listens, so that a scan stalled on its log never holds up serving what was indexed.
  void StartScanning();

  // Open, then StartScanning.
  bool Start(std::string& error);

  // The songs as last published; never null after Start.
  std::shared_ptr<const SongTable> Snapshot() const;

  // The albums, artists and genres of the latest snapshot: built at the end of each scan,
  // or by the first call after a publish that came without one (the caller waits for it),
  // then shared; never null after Start.
  std::shared_ptr<const AlbumTable> Albums() const;

  // Scans now rather than at the next change or period.
  void Rescan();

  // Marks the file at `path` (absolute, as FullPath gives it) as one whose sound cannot
  // be decoded, while it keeps `size` and `mtimeNs`: its songs stop offering the tiers
  // that would be made of it. Done on the scan thread, soon after (when no scan runs).
  void MarkUndecodable(const std::string& path, std::uint64_t size, std::int64_t mtimeNs);

  // Waits until `count` scans have finished since Start (1: the first scan); false when
  // `timeout` passed first.
  bool WaitForScans(std::uint64_t count, std::chrono::milliseconds timeout) const;
  ScanCounts lastScan() const;
  ScanState scanState() const;
  // The music folders as Open found them (the main collection's, then the sites'), in the
  // order given; fixed once Open has returned.
  const std::vector<MusicFolder>& musicFolders() const { return musicFolders_; }

 private:
  void Run();
  void ScanOnce(bool first);
  void ApplyMarks();
  std::chrono::seconds IndexRetryDelay() const;
  void Publish();
  // Whether a snapshot is due during a scan.
  bool PublishDue() const;
  void ReportProgress(std::size_t done, std::size_t total);
  void Log(const std::string& line) const;

  LibrarySettings settings_;
  LogSink log_;
  std::optional<MusicIndex> index_;
  FileTable table_;  // the scan thread's, after Start
  std::vector<MusicRoot> roots_;
  std::vector<MusicFolder> musicFolders_;  // the same, as the snapshots know them

  mutable std::mutex snapshotMutex_;
  std::shared_ptr<const SongTable> snapshot_;
  mutable std::mutex albumsMutex_;                    // taken before snapshotMutex_, never while holding it
  mutable std::shared_ptr<const AlbumTable> albums_;  // of some snapshot, maybe an older one

  mutable std::mutex scansMutex_;
  mutable std::condition_variable scansChanged_;
  std::uint64_t scansDone_ = 0;
  ScanCounts lastScan_;

  // Scan thread: the index could not be written at the end of the last scan, and how
  // many scans in a row that has happened.
  bool indexFailing_ = false;
  std::uint64_t failedWrites_ = 0;

  // Publishing and progress pacing, on the scan thread.
  std::chrono::steady_clock::time_point lastPublish_{};
  // What building a snapshot took per file when last measured on enough files to say;
  // until then, about what 100,000 files take on a small machine.
  double buildSecondsPerFile_ = 3e-6;
  std::chrono::steady_clock::time_point scanStart_{};
  std::chrono::steady_clock::time_point lastProgress_{};

  struct Mark {
    std::string path;
    std::uint64_t size;
    std::int64_t mtimeNs;
  };
  std::mutex marksMutex_;
  std::vector<Mark> marks_;  // waiting for the scan thread

  std::atomic<bool> scanning_{false};
  std::atomic<std::size_t> scanDone_{0};  // files handled by the running scan
  std::atomic<bool> stop_{false};
  std::atomic<bool> rescanRequested_{false};
  WarningMemory walkWarnings_;      // the scan thread's
  ChangeWatch watch_;               // folders are watched from the moment a scan reaches them
  vorel::platform::UniqueFd wake_;  // eventfd: stop or rescan
  std::thread thread_;
};

}  // namespace catalog
