#include "catalog/search/song_table.h"

#include <algorithm>
#include <tuple>

#include "catalog/text/stable_hash.h"

namespace catalog {
namespace {

constexpr std::uint64_t kIdLimit = 1'000'000'000'000'000'000ULL;  // ids have at most 18 digits

// True when `a` is the better file of one tier.
bool Better(const FileRecord& a, const FileRecord& b) {
  // Within a lossy tier an MP3 wins: it is served as it is, where another format is only
  // a source to make MP3s from.
  return std::tuple(a.format == AudioFormat::kMp3, a.bitrateKbps, a.sampleRate, a.durationMs, -a.id) >
         std::tuple(b.format == AudioFormat::kMp3, b.bitrateKbps, b.sampleRate, b.durationMs, -b.id);
}

// The first eight bytes of `text`, as a number that sorts as they do (zeros after a
// shorter text, which no text holds).
std::uint64_t SortPrefix(std::string_view text) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return prefix;
}

// A song's place in its collection: artist, album, disc, track, title, then the song id.
// The artist's first bytes are compared as a number first: most comparisons end there.
struct OrderKey {
  std::uint64_t artistPrefix;
  std::string_view artist;
  std::string_view album;
  int disc;
  int track;
  std::string_view title;
  std::uint64_t id;
  std::uint32_t song;

  explicit OrderKey(const Song& song, std::uint32_t index)
      : artistPrefix(SortPrefix(song.BestFile().foldedArtist())),
        artist(song.BestFile().foldedArtist()),
        album(song.BestFile().foldedAlbum()),
        disc(song.BestFile().discNumber),
        track(song.BestFile().trackNumber),
        title(song.BestFile().foldedTitle()),
        id(song.id),
        song(index) {}
  bool operator<(const OrderKey& other) const {
    return std::tie(artistPrefix, artist, album, disc, track, title, id) <
           std::tie(other.artistPrefix, other.artist, other.album, other.disc, other.track, other.title,
                    other.id);
  }
};

// A file with the names that decide which song it belongs to: the collection, the folded
// artist, title and album, and, for a file without an album, the folder it lies in. Files
// are sorted by a hash of those names first, which puts equal names together and ends
// most comparisons with one number.
struct NamedFile {
  std::uint64_t hash;
  std::string_view collection;
  std::string_view artist;
  std::string_view title;
  std::string_view album;
  std::string_view folder;  // empty when the album is not
  int durationMs;
  std::int64_t id;
  const FilePtr* file;

  NamedFile(std::string_view collection, const FilePtr& file, std::string_view folder)
      : hash(
            StableHash({collection, file->foldedArtist(), file->foldedTitle(), file->foldedAlbum(), folder})),
        collection(collection),
        artist(file->foldedArtist()),
        title(file->foldedTitle()),
        album(file->foldedAlbum()),
        folder(folder),
        durationMs(file->durationMs),
        id(file->id),
        file(&file) {}
  bool SameNames(const NamedFile& other) const {
    return std::tie(hash, collection, artist, title, album, folder) ==
           std::tie(other.hash, other.collection, other.artist, other.title, other.album, other.folder);
  }
  // Names first, then length, then the index's order.
  bool operator<(const NamedFile& other) const {
    return std::tie(hash, collection, artist, title, album, folder, durationMs, id) <
           std::tie(other.hash, other.collection, other.artist, other.title, other.album, other.folder,
                    other.durationMs, other.id);
  }
};

std::string_view FolderOf(std::string_view relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
}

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

  // The files sorted by their names, so that the files of one name lie together,
  // shortest first.
  std::vector<NamedFile> named;
  named.reserve(files.size());
  table->files_.reserve(files.size());
  for (const FilePtr& file : files) {
    if (!file || !file->IsTrack()) continue;
    const auto root = rootCollections.find(file->rootId);
    if (root == rootCollections.end()) continue;
    named.emplace_back(root->second, file,
                       file->foldedAlbum().empty() ? FolderOf(file->relativePath()) : std::string_view());
    table->files_.push_back(file);
  }
  std::sort(table->files_.begin(), table->files_.end(),
            [](const FilePtr& a, const FilePtr& b) { return a->id < b->id; });
  std::sort(named.begin(), named.end());

  // Each name's recordings: the shortest file left and every file within
  // kSameRecordingMs of it.
  table->songs_.reserve(named.size());
  std::vector<std::uint32_t>* collectionMembers = nullptr;
  std::size_t recording = 0;
  for (std::size_t first = 0; first < named.size();) {
    const NamedFile& names = named[first];
    if (first == 0 || !names.SameNames(named[first - 1])) {
      recording = 0;
      collectionMembers = &members.find(names.collection)->second;
    }
    Song& song = table->songs_.emplace_back();
    const std::uint64_t hash = recording == 0
                                   ? names.hash
                                   : StableHash({names.collection, names.artist, names.title, names.album,
                                                 names.folder, std::to_string(recording)});
    song.id = hash % kIdLimit;
    const int shortest = names.durationMs;
    std::size_t next = first;
    for (; next < named.size() && named[next].SameNames(names) &&
           named[next].durationMs - shortest <= kSameRecordingMs;
         ++next) {
      const FilePtr& file = *named[next].file;
      FilePtr& slot = song.originals[TierIndex(TierOfFile(*file))];
      if (!slot || Better(*file, *slot)) slot = file;
    }
    collectionMembers->push_back(static_cast<std::uint32_t>(table->songs_.size() - 1));
    ++recording;
    first = next;
  }

  // Song numbers as stable as the hash allows: a clash of the 18-digit form moves on.
  std::vector<std::uint32_t>& byId = table->songsById_;
  for (std::uint32_t i = 0; i < table->songs_.size(); ++i) byId.push_back(i);
  const auto idOf = [&table](std::uint32_t index) { return table->songs_[index].id; };
  std::sort(byId.begin(), byId.end(), [&](std::uint32_t a, std::uint32_t b) { return idOf(a) < idOf(b); });
  for (std::size_t i = 1; i < byId.size(); ++i) {
    if (idOf(byId[i]) <= idOf(byId[i - 1])) table->songs_[byId[i]].id = (idOf(byId[i - 1]) + 1) % kIdLimit;
  }
  std::sort(byId.begin(), byId.end(), [&](std::uint32_t a, std::uint32_t b) { return idOf(a) < idOf(b); });

  for (auto& [collection, indexes] : members) {
    std::vector<OrderKey> order;
    order.reserve(indexes.size());
    for (const std::uint32_t index : indexes) order.emplace_back(table->songs_[index], index);
    std::sort(order.begin(), order.end());
    CollectionSongs& songs = table->collections_[collection];
    songs.songs.reserve(order.size());
    for (const OrderKey& key : order) songs.songs.push_back(key.song);
    songs.starts.reserve(songs.songs.size() + 1);
    songs.fields.reserve(songs.songs.size());
    for (const std::uint32_t index : songs.songs) {
      const FileRecord& best = table->songs_[index].BestFile();
      const std::size_t start = songs.text.size();
      songs.starts.push_back(static_cast<std::uint32_t>(start));
      songs.text.append(best.foldedArtist()).append(1, '\x1f');
      const std::size_t title = songs.text.size();
      songs.text.append(best.foldedTitle()).append(1, '\x1f');
      songs.fields.push_back(
          {static_cast<std::uint32_t>(title), static_cast<std::uint32_t>(songs.text.size())});
      songs.text.append(best.foldedAlbum()).append(1, '\x1e');
    }
    songs.starts.push_back(static_cast<std::uint32_t>(songs.text.size()));
    songs.text.shrink_to_fit();
    songs.words = WordIndex::Build(songs.text, songs.starts, songs.fields);
  }
  return table;
}

const CollectionSongs& SongTable::CollectionFor(std::string_view key) const {
  const auto it = collections_.find(key);
  return it != collections_.end() ? it->second : collections_.find(std::string_view())->second;
}

const Song* SongTable::FindSong(std::uint64_t id) const {
  const auto it =
      std::lower_bound(songsById_.begin(), songsById_.end(), id,
                       [this](std::uint32_t index, std::uint64_t key) { return songs_[index].id < key; });
  return it != songsById_.end() && songs_[*it].id == id ? &songs_[*it] : nullptr;
}

FilePtr SongTable::FindFile(std::int64_t id) const {
  const auto it = std::lower_bound(files_.begin(), files_.end(), id,
                                   [](const FilePtr& file, std::int64_t key) { return file->id < key; });
  return it != files_.end() && (*it)->id == id ? *it : nullptr;
}

std::string SongTable::FullPath(const FileRecord& file) const { return FullPath(file, file.relativePath()); }

std::string SongTable::FullPath(const FileRecord& file, std::string_view relativePath) const {
  return PathInFolder(FolderPath(file), relativePath);
}

std::string_view SongTable::FolderPath(const FileRecord& file) const {
  const auto it = folderPaths_.find(file.rootId);
  return it == folderPaths_.end() ? std::string_view() : std::string_view(it->second);
}

std::string PathInFolder(std::string_view folderPath, std::string_view relativePath) {
  std::string path(folderPath);
  if (!path.ends_with('/')) path += '/';
  return path.append(relativePath);
}

}  // namespace catalog
