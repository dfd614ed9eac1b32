/*
 * Keeps the index's records in a hash map keyed by root, path and cue track, where the key's path
 * views text inside the record the entry holds. claims_ counts, per image file, the cue tracks
 * lying in it, so that Listed can hide those images. Put and Remove keep the claims in step with
 * the records.
 */
#include "catalog/library/file_table.h"

namespace catalog {

FilePtr FileTable::Find(std::int64_t rootId, std::string_view relativePath, int cueTrack) const {
  const auto it = files_.find({rootId, relativePath, cueTrack});
  return it == files_.end() ? nullptr : it->second;
}

std::vector<FilePtr> FileTable::FindSheet(std::int64_t rootId, std::string_view relativePath) const {
  std::vector<FilePtr> records;
  // The record with track 0 is the sheet itself when it gave no tracks.
  if (FilePtr none = Find(rootId, relativePath)) records.push_back(std::move(none));
  // Tracks are numbered from 1 without gaps (cue_reader.h).
  for (int track = 1;; ++track) {
    FilePtr record = Find(rootId, relativePath, track);
    if (!record) break;
    records.push_back(std::move(record));
  }
  return records;
}

void FileTable::Claim(const FilePtr& file, int change) {
  // Only cue tracks with a number and a named image are counted.
  if (!file->IsTrack() || file->cueTrack() == 0 || file->cue->image.empty()) return;
  const Key image{file->rootId, file->cue->image, 0};
  auto it = claims_.find(image);
  if (it == claims_.end()) {
    // Releasing a claim that is not there does nothing.
    if (change <= 0) return;
    it = claims_.emplace(image, Claims{0, file}).first;  // the key views `file`'s text, which `holder` keeps
  }
  it->second.count += change;
  // Dropping the entry at zero keeps Listed's shortcut right: claims_ is empty exactly when no
  // image is claimed.
  if (it->second.count <= 0) claims_.erase(it);
}

void FileTable::Put(FilePtr file) {
  if (const auto old = files_.find(KeyOf(*file)); old != files_.end()) {
    const FilePtr replaced = old->second;
    files_.erase(old);
    // The old record's claim is released before the new one is added, so when it was the only
    // claim the entry is dropped and made again with the new record as holder.
    Claim(replaced, -1);
  }
  Claim(file, +1);
  // The key is taken before the move; its path views the record's text, which lives on in the map
  // entry.
  const Key key = KeyOf(*file);
  files_.emplace(key, std::move(file));
}

void FileTable::Remove(const FileRecord& file) {
  const auto it = files_.find(KeyOf(file));
  if (it == files_.end()) return;
  const FilePtr removed = it->second;
  files_.erase(it);
  Claim(removed, -1);
}

std::vector<FilePtr> FileTable::All() const {
  std::vector<FilePtr> all;
  all.reserve(files_.size());
  for (const auto& [key, file] : files_) all.push_back(file);
  return all;
}

std::vector<FilePtr> FileTable::Listed() const {
  if (claims_.empty()) return All();
  std::vector<FilePtr> listed;
  listed.reserve(files_.size());
  for (const auto& [key, file] : files_) {
    // Only non-track records whose key matches a claimed image are left out.
    if (key.cueTrack == 0 && claims_.contains(key)) continue;
    listed.push_back(file);
  }
  return listed;
}

}  // namespace catalog
