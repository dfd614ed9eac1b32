#include "catalog/library/file_table.h"

namespace catalog {

std::string FileTable::Key(std::int64_t rootId, std::string_view relativePath) {
  std::string key(reinterpret_cast<const char*>(&rootId), sizeof rootId);
  key += relativePath;
  return key;
}

FilePtr FileTable::Find(std::int64_t rootId, std::string_view relativePath) const {
  const auto it = files_.find(Key(rootId, relativePath));
  return it == files_.end() ? nullptr : it->second;
}

void FileTable::Put(FilePtr file) {
  std::string key = Key(file->rootId, file->relativePath);
  files_.insert_or_assign(std::move(key), std::move(file));
}

void FileTable::Remove(const FileRecord& file) { files_.erase(Key(file.rootId, file.relativePath)); }

std::vector<FilePtr> FileTable::All() const {
  std::vector<FilePtr> all;
  all.reserve(files_.size());
  for (const auto& [key, file] : files_) all.push_back(file);
  return all;
}

}  // namespace catalog
