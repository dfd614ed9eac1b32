// One pass over the music folders: walk them, compare what is there with the file table,
// read what is new or changed on several threads, write the changes to the index in
// batches (one transaction each) and keep the table in step with every batch written.
//
// Files whose names have no audio extension (nor ".cue") are counted as "not audio" and
// neither read nor kept. Files that fail to read are kept in the index with the reason,
// so that they are read again only when they change; each gives one warning line, when
// it is read. A cue sheet gives a record per track (cue_reader.h) and is read again when
// it or its image changes; its tracks keep their ids by their place in the sheet.
//
// A file is removed only when it is really gone: the records of a music folder that
// cannot be opened or lists nothing at all, and of a folder or entry inside one that is
// there but cannot be read (anything but ENOENT), stay, with a log line saying so.
//
// Beside each audio file the walk sees its folder's cover picture and its .lrc file
// (folder_files.h); a file whose cover or .lrc came or went is read again. Each record
// keeps the time its file was first seen: from the record it replaces, else from a record
// of this pass's removals with the same device, inode and size (a file moved or renamed),
// else now.
//
// The table holds only what the index committed. A batch that cannot be written is
// logged ("index write failed: ...; retrying"), kept and tried again with the next; what
// is still unwritten when the pass ends is left out (the library scans again soon).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/index/music_index.h"
#include "catalog/library/file_table.h"
#include "catalog/scan/warning_memory.h"

namespace catalog {

struct MusicRoot : MusicFolder {
  std::vector<std::string> excluded;  // folders below it that belong to other collections
};

struct ScanCounts {
  std::size_t read = 0;                  // files read because they were new or had changed
  std::size_t added = 0;                 // tracks new to the index
  std::size_t changed = 0;               // tracks read again
  std::size_t removed = 0;               // files gone from the folders
  std::array<std::size_t, 4> skipped{};  // by SkipReason, among the files found
  // The index could not be written at the end of the pass: `unwritten` changes were left
  // out of the table (which holds only what the index committed) for a later pass.
  bool indexFailed = false;
  std::size_t unwritten = 0;
  double seconds = 0;
};

struct ScanHooks {
  std::function<void(const std::string& line)> log;
  // Called after each batch is in the table (the library decides when to publish).
  std::function<void()> batchDone;
  // Called with the absolute path of each folder as the walk reaches it, before it lists
  // it (the library watches it from then on).
  std::function<void(const std::string& folder)> folderReached;
  // Files done and total, after each batch; the library prints progress from it.
  std::function<void(std::size_t done, std::size_t total)> progress;
  const std::atomic<bool>* stop = nullptr;  // set to end the pass early
  // When set, the walk's warnings (folders and links it cannot read) that the previous
  // pass gave are not repeated.
  WarningMemory* walkWarnings = nullptr;
  // A write of an earlier pass failed and none has succeeded since: the failure was
  // logged already.
  bool indexFailing = false;
};

// Runs one pass over `roots`.
ScanCounts RunScanPass(MusicIndex& index, FileTable& table, const std::vector<MusicRoot>& roots, int readers,
                       const ScanHooks& hooks);

struct FileReading {
  std::vector<FileRecord> records;  // the file's record; a cue sheet's tracks, or its one skipped record
  std::string detail;               // why it was skipped, when it was
  bool quiet = false;               // skipped for a reason not worth a warning
};

// Reads one file of `root` into records: tags, sound, folded names, or why it is skipped.
FileReading ReadFileRecord(const MusicRoot& root, const std::string& relativePath, std::uint64_t size,
                           std::int64_t mtimeNs);

}  // namespace catalog
