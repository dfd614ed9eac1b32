#include "catalog/library/file_table.h"

namespace catalog {

FilePtr FileTable::Find(std::int64_t rootId, std::string_view relativePath) const {
  const auto it = files_.find({rootId, relativePath});
  return it == files_.end() ? nullptr : it->second;
}

void FileTable::Put(FilePtr file) {
  files_.erase({file->rootId, file->relativePath()});
  const Key key{file->rootId, file->relativePath()};
  files_.emplace(key, std::move(file));
}

void FileTable::Remove(const FileRecord& file) { files_.erase({file.rootId, file.relativePath()}); }

std::vector<FilePtr> FileTable::All() const {
  std::vector<FilePtr> all;
  all.reserve(files_.size());
  for (const auto& [key, file] : files_) all.push_back(file);
  return all;
}

}  // namespace catalog
