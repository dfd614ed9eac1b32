/*
 * Builds, from a song table, a read-only catalog of albums, artists and genres, and answers paged,
 * filtered and random queries over it. Build groups each song, by its best file, under a key of
 * root, album folder, album title and album artist, orders the albums by sort name and derives
 * artists and genres from that order. Entries refer to songs by their index in the song table,
 * which songs_ keeps alive, and to albums by their final position. Sorted index vectors built last
 * serve the id lookups and the orders that AlbumList walks.
 */
#include "catalog/search/album_table.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <random>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "catalog/scan/track.h"
#include "catalog/text/fold.h"
#include "catalog/text/stable_hash.h"
#include "platform/base/ascii.h"

namespace catalog {
namespace {

// Marks a song with no album; AlbumOfSong returns nullptr for it.
constexpr std::uint32_t kNoAlbum = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kVariousArtists = "Various Artists";

// Sixteen zero-padded lower-case hex digits after the prefix: "al-" with hash 0x1f gives
// "al-000000000000001f"; the 17th byte holds snprintf's terminator.
std::string HexId(std::string_view prefix, std::uint64_t hash) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
  return std::string(prefix) + digits;
}

std::string_view FolderOf(std::string_view relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
}

std::string_view LastPiece(std::string_view folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

// "CD1", "cd 2", "Disc 3", "disk_04", "Disc 1 - Live": a disc of an album in the folder above.
bool IsDiscFolder(std::string_view name) {
  using vorel::platform::AsciiLower;
  std::string lower(name);
  for (char& c : lower) c = AsciiLower(c);
  std::string_view rest = lower;
  bool word = false;
  // The first matching prefix wins; "Discography" takes "disc" and then fails because "ography"
  // does not start with a digit.
  for (const std::string_view prefix : {"cd", "disc", "disk"}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      word = true;
      break;
    }
  }
  if (!word) return false;
  // Any run of spaces, underscores, hyphens and dots may sit between the word and the number:
  // "disk_04" leaves "04".
  while (!rest.empty() &&
         (rest.front() == ' ' || rest.front() == '_' || rest.front() == '-' || rest.front() == '.'))
    rest.remove_prefix(1);
  // Only the first character must be a digit, so "Disc 1 - Live" counts.
  return !rest.empty() && vorel::platform::IsAsciiDigit(rest.front());
}

// The folder whose files make one album: a disc folder's parent.
std::string_view AlbumFolder(std::string_view relativePath) {
  const std::string_view folder = FolderOf(relativePath);
  // "Album/CD2/01.flac" gives "Album"; "CD1/01.flac" gives an empty folder, the root.
  return !folder.empty() && IsDiscFolder(LastPiece(folder)) ? FolderOf(folder) : folder;
}

// Folds names once each: a collection repeats its album artists and genres.
class FoldCache {
 public:
  // The transparent hash finds a string_view without building a string; the returned reference
  // stays valid while the cache lives, since unordered_map never moves its elements.
  const std::string& Fold(std::string_view text) {
    auto found = folded_.find(text);
    if (found == folded_.end()) found = folded_.emplace(std::string(text), FoldForSearch(text)).first;
    return found->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> folded_;
};

// Calls `each` with every genre of a joined genre text.
template <typename Each>
void ForEachGenre(std::string_view genres, Each each) {
  // Empty pieces are skipped: "Rock; ; Pop" yields "Rock" then "Pop", and a trailing separator
  // yields nothing more.
  while (!genres.empty()) {
    const std::size_t end = genres.find(kGenreSeparator);
    const std::string_view one = genres.substr(0, end);
    if (!one.empty()) each(one);
    if (end == std::string_view::npos) break;
    genres.remove_prefix(end + kGenreSeparator.size());
  }
}

// One album while Build groups songs; its album and artistKey are moved out once albums are
// ordered.
struct Building {
  AlbumEntry album;
  std::string artistKey;  // folded album artist; "various artists" for a compilation without one
  // Views of the songs' names, which the table's songs keep.
  std::unordered_map<std::string_view, int> genreUses;
  std::vector<std::string_view> genreOrder;
  std::unordered_set<std::string_view> trackArtists;  // folded, to tell a compilation without a flag
  bool albumArtistTag = false;
};

// Picks `count` of `candidates` at random (all when fewer), none twice.
template <typename T>
std::vector<T> Pick(std::vector<T> candidates, std::size_t count, std::uint64_t seed) {
  // A partial Fisher-Yates shuffle: step i swaps a random element from i onward into place i, so
  // the first count places are drawn from those not yet chosen; the same seed and input give the
  // same result.
  std::mt19937_64 random(seed);
  count = std::min(count, candidates.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::uniform_int_distribution<std::size_t> pick(i, candidates.size() - 1);
    std::swap(candidates[i], candidates[pick(random)]);
  }
  candidates.resize(count);
  return candidates;
}

}  // namespace

// Drops one leading "the " or "a " only when text remains after it: "the beatles" gives "beatles",
// "the " stays as is. The match is exact, so it expects folded text.
std::string_view SortName(std::string_view folded) {
  for (const std::string_view article : {"the ", "a "}) {
    if (folded.size() > article.size() && folded.starts_with(article)) return folded.substr(article.size());
  }
  return folded;
}

// An ASCII letter gives its upper case, other ASCII or empty text gives "#", and a non-ASCII start
// gives its whole UTF-8 character by lead byte, cut at the text's end: a lead byte of 0xC3 takes
// two bytes.
std::string IndexLetter(std::string_view sortName) {
  if (sortName.empty()) return "#";
  const unsigned char first = static_cast<unsigned char>(sortName.front());
  if (first < 0x80) {
    return vorel::platform::IsAsciiLetter(static_cast<char>(first))
               ? std::string(1, vorel::platform::AsciiUpper(static_cast<char>(first)))
               : std::string("#");
  }
  std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  return std::string(sortName.substr(0, std::min(length, sortName.size())));
}

std::shared_ptr<const AlbumTable> AlbumTable::Build(std::shared_ptr<const SongTable> songTable) {
  auto table = std::make_shared<AlbumTable>();
  table->songs_ = std::move(songTable);
  const SongTable& songs = *table->songs_;
  const std::vector<Song>& all = songs.songs();
  FoldCache folds;

  // Songs into albums by their grouping key.
  std::vector<Building> building;
  std::unordered_map<std::string, std::uint32_t> byKey;
  // Album index per song, first as a build position, remapped to the final position once albums
  // are sorted.
  std::vector<std::uint32_t> albumOfSong(all.size(), kNoAlbum);
  std::string key;
  for (std::uint32_t index = 0; index < all.size(); ++index) {
    const FileRecord& best = all[index].BestFile();
    const std::string_view folder = AlbumFolder(best.relativePath());
    const bool tagged = !best.albumArtist().empty();
    // A tagged album artist is folded through the cache, whose stored text keeps this view valid;
    // an untagged song falls back to its folded track artist.
    const std::string_view artistKey =
        tagged ? std::string_view(folds.Fold(best.albumArtist())) : best.foldedArtist();
    // Every compilation song uses the same marker here, so a compilation in one folder with one
    // title stays one album whatever its track artists.
    const std::string_view groupArtist = best.compilation ? std::string_view("\x01") : artistKey;
    // An untagged album takes its folder's last piece as title.
    const std::string_view title = best.foldedAlbum().empty() ? LastPiece(folder) : best.foldedAlbum();
    // Key: root id, album folder, title and group artist, each pair joined by a separator byte.
    key.assign(std::to_string(best.rootId)).append(1, '\x1f').append(folder).append(1, '\x1f');
    key.append(title).append(1, '\x1f').append(groupArtist);
    auto [slot, added] = byKey.try_emplace(key, static_cast<std::uint32_t>(building.size()));
    if (added) {
      Building& fresh = building.emplace_back();
      AlbumEntry& album = fresh.album;
      const std::string fullPath = songs.FullPath(best);
      // The root's path is the full path with the relative path cut from its end.
      const std::string_view rootPath =
          std::string_view(fullPath).substr(0, fullPath.size() - best.relativePath().size());
      // The id hashes the root's path rather than its id, and leaves the artist out for
      // compilations, as the grouping key does.
      album.id = HexId("al-", StableHash({rootPath, folder, title, best.compilation ? "" : artistKey}));
      album.name = best.album().empty() ? std::string(LastPiece(folder)) : std::string(best.album());
      album.rootId = best.rootId;
      album.folder = folder;
      album.compilation = best.compilation;
      // Starts at the maximum so that the loop below keeps the earliest creation time of any
      // original file; null originals are skipped.
      album.createdNs = std::numeric_limits<std::int64_t>::max();
      album.sortName = best.album().empty() ? SortName(folds.Fold(album.name)) : SortName(best.foldedAlbum());
      fresh.artistKey = artistKey;
      album.artist = tagged ? best.albumArtist() : best.artist();
    }
    Building& entry = building[slot->second];
    AlbumEntry& album = entry.album;
    albumOfSong[index] = slot->second;
    album.songs.push_back(index);
    album.durationMs += best.durationMs;
    // Keeps the earliest positive year among the album's songs.
    if (best.year > 0 && (album.year == 0 || best.year < album.year)) album.year = best.year;
    album.hasCover = album.hasCover || best.hasPicture || !best.coverFile().empty();
    for (const FilePtr& file : all[index].originals) {
      if (file && file->createdNs < album.createdNs) album.createdNs = file->createdNs;
    }
    entry.albumArtistTag = entry.albumArtistTag || tagged;
    entry.trackArtists.insert(best.foldedArtist());
    // Counts each genre per album and remembers first-seen order for the tie-break below.
    ForEachGenre(best.genre(), [&entry](std::string_view genre) {
      auto [uses, fresh] = entry.genreUses.try_emplace(genre, 0);
      if (fresh) entry.genreOrder.push_back(uses->first);
      ++uses->second;
    });
  }

  // Each album finished: its artist, genres and song order.
  for (Building& entry : building) {
    AlbumEntry& album = entry.album;
    // Without any album artist tag, a compilation or an album of several track artists is credited
    // to "Various Artists", and its folded key makes all such albums one artist.
    if (!entry.albumArtistTag && (album.compilation || entry.trackArtists.size() > 1)) {
      album.artist = kVariousArtists;
      entry.artistKey = folds.Fold(kVariousArtists);
    }
    // Hashing only the final artist key gives every album of one artist the same id.
    album.artistId = HexId("ar-", StableHash({entry.artistKey}));
    if (album.createdNs == std::numeric_limits<std::int64_t>::max()) album.createdNs = 0;
    // Most-used genre first; the stable sort keeps first-seen order on ties: songs tagged "Rock"
    // and "Pop; Rock" give Rock (2), then Pop (1).
    std::stable_sort(
        entry.genreOrder.begin(), entry.genreOrder.end(),
        [&entry](std::string_view a, std::string_view b) { return entry.genreUses[a] > entry.genreUses[b]; });
    album.genres.assign(entry.genreOrder.begin(), entry.genreOrder.end());
    // Songs by disc, then track number (0, unknown, first), then folded title, song id and index,
    // so the order is total.
    std::vector<std::tuple<int, int, std::string_view, std::uint64_t, std::uint32_t>> order;
    order.reserve(album.songs.size());
    for (const std::uint32_t song : album.songs) {
      const FileRecord& best = all[song].BestFile();
      order.emplace_back(best.discNumber, best.trackNumber, best.foldedTitle(), all[song].id, song);
    }
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) album.songs[i] = std::get<4>(order[i]);
  }

  // Albums by sort name; the songs' album indexes follow.
  std::vector<std::uint32_t> order(building.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sort name, then artist key, then id: albums of the same name stay in one fixed order.
  std::sort(order.begin(), order.end(), [&building](std::uint32_t a, std::uint32_t b) {
    const Building &x = building[a], &y = building[b];
    return std::tie(x.album.sortName, x.artistKey, x.album.id) <
           std::tie(y.album.sortName, y.artistKey, y.album.id);
  });
  std::vector<std::uint32_t> placeOf(building.size());
  std::vector<std::string> artistKeys;
  table->albums_.reserve(order.size());
  artistKeys.reserve(order.size());
  for (std::uint32_t place = 0; place < order.size(); ++place) {
    // placeOf maps a build position to its final position, used to remap albumOfSong.
    placeOf[order[place]] = place;
    table->albums_.push_back(std::move(building[order[place]].album));
    artistKeys.push_back(std::move(building[order[place]].artistKey));
  }
  building.clear();
  for (std::uint32_t& album : albumOfSong) {
    if (album != kNoAlbum) album = placeOf[album];
  }
  table->albumOfSong_ = std::move(albumOfSong);

  // Artists, one per folded album artist.
  std::unordered_map<std::string_view, std::uint32_t> artistByKey;
  // Albums are visited in final order, so an artist takes its display name from the first of its
  // albums in that order.
  for (std::uint32_t index = 0; index < table->albums_.size(); ++index) {
    const AlbumEntry& album = table->albums_[index];
    auto [slot, added] =
        artistByKey.try_emplace(artistKeys[index], static_cast<std::uint32_t>(table->artists_.size()));
    if (added) {
      ArtistEntry& artist = table->artists_.emplace_back();
      artist.id = album.artistId;
      artist.name = album.artist;
      artist.sortName = SortName(artistKeys[index]);
      artist.index = IndexLetter(artist.sortName);
    }
    ArtistEntry& artist = table->artists_[slot->second];
    artist.albums.push_back(index);
    artist.songCount += album.songs.size();
  }
  std::vector<ArtistEntry>& artists = table->artists_;
  const std::vector<AlbumEntry>& albums = table->albums_;
  for (ArtistEntry& artist : artists) {
    // Each artist's albums by year (0, unknown, first), then sort name, then position.
    std::sort(artist.albums.begin(), artist.albums.end(), [&albums](std::uint32_t a, std::uint32_t b) {
      return std::tie(albums[a].year, albums[a].sortName, a) <
             std::tie(albums[b].year, albums[b].sortName, b);
    });
  }
  // Artists can be reordered here because nothing stores their positions yet; artistsById_ is
  // built after this.
  std::sort(artists.begin(), artists.end(), [](const ArtistEntry& a, const ArtistEntry& b) {
    return std::tie(a.sortName, a.id) < std::tie(b.sortName, b.id);
  });

  // Genres, over the albums in order so that their songs come in album order.
  std::unordered_map<std::string, std::uint32_t> genreByKey;
  // A genre's display name comes from its first song in album order; its key is the folded name,
  // so names that fold alike merge.
  for (std::uint32_t index = 0; index < albums.size(); ++index) {
    for (const std::uint32_t song : albums[index].songs) {
      ForEachGenre(all[song].BestFile().genre(), [&](std::string_view name) {
        const std::string& folded = folds.Fold(name);
        auto [slot, added] =
            genreByKey.try_emplace(folded, static_cast<std::uint32_t>(table->genres_.size()));
        if (added) {
          table->genres_.emplace_back().name = name;
          table->genreKeys_.push_back(folded);
        }
        GenreEntry& genre = table->genres_[slot->second];
        // One song's genres are visited together, so comparing with the last song drops a repeat
        // within one genre text.
        if (!genre.songs.empty() && genre.songs.back() == song) return;  // "Rock; rock"
        genre.songs.push_back(song);
        // Songs come album by album, so the same check lists each album once.
        if (genre.albums.empty() || genre.albums.back() != index) genre.albums.push_back(index);
      });
    }
  }
  // Genres and their keys are reordered together by key, so FindGenre's binary search over
  // genreKeys_ lands on the matching position in genres_.
  std::vector<std::uint32_t> genreOrder(table->genres_.size());
  for (std::uint32_t i = 0; i < genreOrder.size(); ++i) genreOrder[i] = i;
  std::sort(genreOrder.begin(), genreOrder.end(), [&table](std::uint32_t a, std::uint32_t b) {
    return table->genreKeys_[a] < table->genreKeys_[b];
  });
  std::vector<GenreEntry> genres;
  std::vector<std::string> genreKeys;
  for (const std::uint32_t i : genreOrder) {
    genres.push_back(std::move(table->genres_[i]));
    genreKeys.push_back(std::move(table->genreKeys_[i]));
  }
  table->genres_ = std::move(genres);
  table->genreKeys_ = std::move(genreKeys);

  // Lookups by id, and the album orders.
  const auto indexes = [](std::size_t count) {
    std::vector<std::uint32_t> all(count);
    for (std::uint32_t i = 0; i < count; ++i) all[i] = i;
    return all;
  };
  // Positions sorted by id, for the binary searches in FindAlbum and FindArtist.
  table->albumsById_ = indexes(albums.size());
  std::sort(table->albumsById_.begin(), table->albumsById_.end(),
            [&albums](std::uint32_t a, std::uint32_t b) { return albums[a].id < albums[b].id; });
  table->artistsById_ = indexes(artists.size());
  std::sort(table->artistsById_.begin(), table->artistsById_.end(),
            [&artists](std::uint32_t a, std::uint32_t b) { return artists[a].id < artists[b].id; });
  table->newest_ = indexes(albums.size());
  // Newest first by earliest file creation time; the stable sort keeps name order among equal
  // times.
  std::stable_sort(table->newest_.begin(), table->newest_.end(), [&albums](std::uint32_t a, std::uint32_t b) {
    return albums[a].createdNs > albums[b].createdNs;
  });
  std::vector<std::string_view> artistSort(albums.size());  // by album
  for (const ArtistEntry& artist : artists) {
    for (const std::uint32_t album : artist.albums) artistSort[album] = artist.sortName;
  }
  table->byArtist_ = indexes(albums.size());
  // By artist sort name, then year; ties keep name order.
  std::stable_sort(table->byArtist_.begin(), table->byArtist_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::tuple(artistSort[a], albums[a].year) < std::tuple(artistSort[b], albums[b].year);
  });
  table->byYear_ = indexes(albums.size());
  // Ascending year with unknown (0) first; AlbumList skips year 0 and walks this backward for
  // descending ranges.
  std::stable_sort(table->byYear_.begin(), table->byYear_.end(),
                   [&albums](std::uint32_t a, std::uint32_t b) { return albums[a].year < albums[b].year; });
  return table;
}

// Binary search over albumsById_; nullptr when no album has this id.
const AlbumEntry* AlbumTable::FindAlbum(std::string_view id) const {
  const auto it =
      std::lower_bound(albumsById_.begin(), albumsById_.end(), id,
                       [this](std::uint32_t a, std::string_view key) { return albums_[a].id < key; });
  return it != albumsById_.end() && albums_[*it].id == id ? &albums_[*it] : nullptr;
}

const ArtistEntry* AlbumTable::FindArtist(std::string_view id) const {
  const auto it =
      std::lower_bound(artistsById_.begin(), artistsById_.end(), id,
                       [this](std::uint32_t a, std::string_view key) { return artists_[a].id < key; });
  return it != artistsById_.end() && artists_[*it].id == id ? &artists_[*it] : nullptr;
}

const GenreEntry* AlbumTable::FindGenre(std::string_view name) const {
  // The query is folded the same way as the keys, so any spelling that folds alike finds the
  // genre.
  const std::string folded = FoldForSearch(name);
  const auto it = std::lower_bound(genreKeys_.begin(), genreKeys_.end(), folded);
  return it != genreKeys_.end() && *it == folded ? &genres_[it - genreKeys_.begin()] : nullptr;
}

const AlbumEntry* AlbumTable::AlbumOfSong(std::uint32_t song) const {
  return song < albumOfSong_.size() && albumOfSong_[song] != kNoAlbum ? &albums_[albumOfSong_[song]]
                                                                      : nullptr;
}

const AlbumEntry* AlbumTable::AlbumOfSongId(std::uint64_t songId) const {
  const Song* song = songs_->FindSong(songId);
  // The song's index is its distance from the start of the song table's vector.
  return song ? AlbumOfSong(static_cast<std::uint32_t>(song - songs_->songs().data())) : nullptr;
}

std::vector<const AlbumEntry*> AlbumTable::AlbumList(const AlbumQuery& query) const {
  std::vector<const AlbumEntry*> page;
  std::size_t skip = query.offset;
  // offer returns false once the page is full; the root filter runs before skipping, so the offset
  // counts only albums of that root: offset 2, count 3 skips two matching albums and takes the
  // next three.
  const auto offer = [&](std::uint32_t index) {
    const AlbumEntry& album = albums_[index];
    if (query.rootId && album.rootId != *query.rootId) return true;
    if (skip > 0) {
      --skip;
      return true;
    }
    page.push_back(&album);
    return page.size() < query.count;
  };
  // Without this, offer would add one album before it reported a full page.
  if (query.count == 0) return page;
  switch (query.order) {
    case AlbumOrder::kNewest:
      for (const std::uint32_t index : newest_)
        if (!offer(index)) break;
      break;
    case AlbumOrder::kByName:
      for (std::uint32_t index = 0; index < albums_.size(); ++index)
        if (!offer(index)) break;
      break;
    case AlbumOrder::kByArtist:
      for (const std::uint32_t index : byArtist_)
        if (!offer(index)) break;
      break;
    case AlbumOrder::kByYear: {
      // The range is inclusive in either direction; from 2010 to 2000 walks byYear_ backward,
      // giving the 2010 albums first.
      const int low = std::min(query.fromYear, query.toYear), high = std::max(query.fromYear, query.toYear);
      const auto inRange = [&](std::uint32_t index) {
        return albums_[index].year > 0 && albums_[index].year >= low && albums_[index].year <= high;
      };
      if (query.fromYear <= query.toYear) {
        for (const std::uint32_t index : byYear_)
          if (inRange(index) && !offer(index)) break;
      } else {
        for (auto it = byYear_.rbegin(); it != byYear_.rend(); ++it)
          if (inRange(*it) && !offer(*it)) break;
      }
      break;
    }
    case AlbumOrder::kByGenre:
      // An unknown genre gives an empty page; a genre's albums come in name order.
      if (const GenreEntry* genre = FindGenre(query.genre)) {
        for (const std::uint32_t index : genre->albums)
          if (!offer(index)) break;
      }
      break;
  }
  return page;
}

// Albums outside rootId, when given, are not candidates.
std::vector<const AlbumEntry*> AlbumTable::RandomAlbums(std::size_t count, std::uint64_t seed,
                                                        std::optional<std::int64_t> rootId) const {
  std::vector<const AlbumEntry*> candidates;
  candidates.reserve(albums_.size());
  for (const AlbumEntry& album : albums_) {
    if (!rootId || album.rootId == *rootId) candidates.push_back(&album);
  }
  return Pick(std::move(candidates), count, seed);
}

std::vector<const Song*> AlbumTable::RandomSongs(std::size_t count, const SongFilter& filter,
                                                 std::uint64_t seed) const {
  const std::vector<Song>& all = songs_->songs();
  std::vector<const Song*> candidates;
  // A fromYear above 0 drops songs of unknown year too, since 0 is below it; toYear drops them
  // explicitly.
  const auto passes = [&](const Song& song) {
    const FileRecord& best = song.BestFile();
    if (filter.rootId && best.rootId != *filter.rootId) return false;
    if (filter.fromYear > 0 && best.year < filter.fromYear) return false;
    if (filter.toYear > 0 && (best.year == 0 || best.year > filter.toYear)) return false;
    return true;
  };
  if (!filter.genre.empty()) {
    const GenreEntry* genre = FindGenre(filter.genre);
    // A genre name that matches nothing gives no songs rather than an unfiltered pick.
    if (!genre) return {};
    for (const std::uint32_t index : genre->songs)
      if (passes(all[index])) candidates.push_back(&all[index]);
  } else {
    candidates.reserve(all.size());
    for (const Song& song : all)
      if (passes(song)) candidates.push_back(&song);
  }
  return Pick(std::move(candidates), count, seed);
}

std::vector<const Song*> AlbumTable::SongsByGenre(std::string_view name, std::size_t offset,
                                                  std::size_t count) const {
  std::vector<const Song*> page;
  const GenreEntry* genre = FindGenre(name);
  if (!genre) return page;
  // An offset past the end gives an empty page; songs come in album order, each album in its track
  // order.
  for (std::size_t i = offset; i < genre->songs.size() && page.size() < count; ++i)
    page.push_back(&songs_->songs()[genre->songs[i]]);
  return page;
}

}  // namespace catalog
