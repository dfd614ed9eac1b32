#include "catalog/search/song_table.h"

#include <algorithm>
#include <tuple>

namespace catalog {
namespace {

constexpr std::uint64_t kIdLimit = 1'000'000'000'000'000'000ULL;  // ids have at most 18 digits

// FNV-1a: a stable hash, the same from run to run and build to build.
std::uint64_t StableHash(std::initializer_list<std::string_view> pieces) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::string_view piece : pieces) {
    for (const char c : piece) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
    hash ^= 0xFF;  // separates the pieces
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// True when `a` is the better file of one tier.
bool Better(const FileRecord& a, const FileRecord& b) {
  return std::tuple(a.track.bitrateKbps, a.track.sampleRate, a.track.durationMs, -a.id) >
         std::tuple(b.track.bitrateKbps, b.track.sampleRate, b.track.durationMs, -b.id);
}

struct Ordered {
  std::uint32_t song;
  const FoldedNames* names;
  int trackNumber;
};

}  // namespace

Tier Song::BestTier() const {
  for (std::size_t i = originals.size(); i-- > 0;) {
    if (originals[i]) return kTiers[i];
  }
  return Tier::kStandard;
}

std::shared_ptr<const SongTable> SongTable::Build(const std::vector<FilePtr>& files,
                                                  const std::vector<MusicFolder>& folders) {
  auto table = std::make_shared<SongTable>();
  std::map<std::int64_t, std::string_view> rootCollections;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> members;  // collection -> songs
  for (const MusicFolder& folder : folders) {
    rootCollections[folder.id] = folder.collection;
    table->folderPaths_[folder.id] = folder.path;
    members[folder.collection];
  }
  members[""];

  std::unordered_map<std::uint64_t, std::uint32_t> byKey;  // hash of collection, artist, title -> song
  using SongKey = std::tuple<std::string_view, std::string_view, std::string_view>;
  std::vector<SongKey> keys;  // the collection, folded artist and folded title of each song
  byKey.reserve(files.size());
  table->files_.reserve(files.size());
  for (const FilePtr& file : files) {
    if (!file || !file->IsTrack()) continue;
    const auto root = rootCollections.find(file->rootId);
    if (root == rootCollections.end()) continue;
    const std::string_view collection = root->second;
    std::uint64_t key = StableHash({collection, file->folded.artist, file->folded.title});
    // Two different songs with one hash (vanishingly rare) take the next free number.
    std::uint32_t index = 0;
    for (;;) {
      const auto [it, added] = byKey.try_emplace(key, static_cast<std::uint32_t>(table->songs_.size()));
      index = it->second;
      if (added) {
        Song& song = table->songs_.emplace_back();
        song.id = key % kIdLimit;
        keys.emplace_back(collection, file->folded.artist, file->folded.title);
        members.find(collection)->second.push_back(index);
        break;
      }
      if (keys[index] == SongKey(collection, file->folded.artist, file->folded.title)) break;
      ++key;
    }
    FilePtr& slot = table->songs_[index].originals[TierIndex(TierOfTrack(file->track))];
    if (!slot || Better(*file, *slot)) slot = file;
    table->files_.emplace(file->id, file);
  }

  // Song numbers as stable as the hash allows: clashes of the 18-digit form move on.
  for (std::uint32_t i = 0; i < table->songs_.size(); ++i) {
    Song& song = table->songs_[i];
    while (!table->songById_.try_emplace(song.id, i).second) song.id = (song.id + 1) % kIdLimit;
  }

  for (auto& [collection, indexes] : members) {
    std::vector<Ordered> ordered;
    ordered.reserve(indexes.size());
    for (const std::uint32_t index : indexes) {
      const FileRecord& best = table->songs_[index].BestFile();
      ordered.push_back({index, &best.folded, best.track.trackNumber});
    }
    std::sort(ordered.begin(), ordered.end(), [&table](const Ordered& a, const Ordered& b) {
      return std::tie(a.names->artist, a.names->album, a.trackNumber, a.names->title,
                      table->songs_[a.song].id) < std::tie(b.names->artist, b.names->album, b.trackNumber,
                                                           b.names->title, table->songs_[b.song].id);
    });
    CollectionSongs& songs = table->collections_[collection];
    songs.songs.reserve(ordered.size());
    songs.starts.reserve(ordered.size() + 1);
    for (const Ordered& entry : ordered) {
      songs.songs.push_back(entry.song);
      songs.starts.push_back(static_cast<std::uint32_t>(songs.text.size()));
      songs.text += entry.names->artist;
      songs.text += '\x1f';
      songs.text += entry.names->title;
      songs.text += '\x1f';
      songs.text += entry.names->album;
      songs.text += '\x1e';
    }
    songs.starts.push_back(static_cast<std::uint32_t>(songs.text.size()));
  }
  return table;
}

const CollectionSongs& SongTable::CollectionFor(std::string_view key) const {
  const auto it = collections_.find(key);
  return it != collections_.end() ? it->second : collections_.find(std::string_view())->second;
}

const Song* SongTable::FindSong(std::uint64_t id) const {
  const auto it = songById_.find(id);
  return it == songById_.end() ? nullptr : &songs_[it->second];
}

FilePtr SongTable::FindFile(std::int64_t id) const {
  const auto it = files_.find(id);
  return it == files_.end() ? nullptr : it->second;
}

std::string SongTable::FullPath(const FileRecord& file) const {
  const auto it = folderPaths_.find(file.rootId);
  std::string path = it == folderPaths_.end() ? std::string() : it->second;
  if (!path.ends_with('/')) path += '/';
  return path + file.relativePath;
}

}  // namespace catalog
