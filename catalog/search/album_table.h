// The collection as albums, artists and genres: an immutable view built from one song
// snapshot (song_table.h), for the read-only lookups of browsing clients.
//
// Albums. A song belongs to the album of its best file: the same music folder, the same
// folder (a disc folder such as "CD1" or "Disc 2" counts as its parent), the same folded
// album title (else the folder's name) and the same album artist. The album artist is the
// album artist tag, else the artist; a song whose compilation flag is set belongs to its
// folder's album of that title whatever its artist, so a compilation is one album. An
// album shown without an album artist tag but with several artists is by "Various
// Artists".
//
// Artists are the albums' artists (album artist, else artist), one per folded name. Their
// sort name is the folded name without a leading "the " or "a "; their index letter is
// the sort name's first character, in capitals for Latin letters, "#" for digits and
// punctuation.
//
// Genres: a song's genres (the tags' values, kGenreSeparator apart), one per folded name,
// each with its songs and the albums that hold them.
//
// Ids stay the same across rescans and restarts while what they name stays: an artist's
// is "ar-" and 16 hex digits of a hash of its folded name, an album's "al-" and 16 hex
// digits of a hash of its folder's path, folded title and folded album artist (none for a
// compilation). Songs keep SongTable's ids. A cover's id is its album's id, or a song's id
// in decimal for the song's own picture.
//
// Thread-safe to read from any number of threads; random picks take the caller's seed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

struct AlbumEntry {
  std::string id;  // "al-…"
  std::string name;
  std::string artist;    // as shown: the album artist tag, else the artist, else "Various Artists"
  std::string artistId;  // "ar-…"
  std::int64_t rootId = 0;
  std::string folder;               // its folder's path under the music folder ("" at the top)
  int year = 0;                     // the earliest year its songs give; 0: none
  std::vector<std::string> genres;  // its songs' genres, most used first
  bool compilation = false;
  std::int64_t createdNs = 0;  // the earliest first-seen time of its files
  std::int64_t durationMs = 0;
  bool hasCover = false;             // a song embeds a picture or the folder holds a cover file
  std::vector<std::uint32_t> songs;  // indexes into SongTable::songs(), by disc, track, title
  std::string sortName;              // folded, without a leading article
};

struct ArtistEntry {
  std::string id;  // "ar-…"
  std::string name;
  std::string sortName;               // folded, without a leading "the " or "a "
  std::string index;                  // the index letter
  std::vector<std::uint32_t> albums;  // indexes into AlbumTable::albums(), by year then name
  std::size_t songCount = 0;
};

struct GenreEntry {
  std::string name;
  std::vector<std::uint32_t> songs;   // indexes into SongTable::songs(), in album order
  std::vector<std::uint32_t> albums;  // indexes into AlbumTable::albums(), by name
};

// How AlbumTable::AlbumList orders and picks.
enum class AlbumOrder : std::uint8_t {
  kNewest,    // latest first-seen time first
  kByName,    // by sort name, then artist
  kByArtist,  // by the artist's sort name, then year, then name
  kByYear,    // albums of years in [fromYear, toYear] (a descending range lists newest first)
  kByGenre,   // albums holding songs of `genre`, by name
};

struct AlbumQuery {
  AlbumOrder order = AlbumOrder::kByName;
  std::size_t offset = 0;
  std::size_t count = 10;
  int fromYear = 0;
  int toYear = 0;
  std::string genre;                   // kByGenre
  std::optional<std::int64_t> rootId;  // only albums of this music folder
};

// The filters of AlbumTable::RandomSongs.
struct SongFilter {
  std::string genre;  // any when empty
  int fromYear = 0;   // 0: no bound
  int toYear = 0;
  std::optional<std::int64_t> rootId;
};

class AlbumTable {
 public:
  static std::shared_ptr<const AlbumTable> Build(std::shared_ptr<const SongTable> songs);

  const SongTable& songTable() const { return *songs_; }
  const std::shared_ptr<const SongTable>& songTablePtr() const { return songs_; }

  const std::vector<AlbumEntry>& albums() const { return albums_; }     // by sort name
  const std::vector<ArtistEntry>& artists() const { return artists_; }  // by sort name
  const std::vector<GenreEntry>& genres() const { return genres_; }     // by folded name

  const AlbumEntry* FindAlbum(std::string_view id) const;
  const ArtistEntry* FindArtist(std::string_view id) const;
  const GenreEntry* FindGenre(std::string_view name) const;  // by folded name
  // The album of a song, by the song's index in SongTable::songs().
  const AlbumEntry* AlbumOfSong(std::uint32_t song) const;
  const AlbumEntry* AlbumOfSongId(std::uint64_t songId) const;

  // A page of albums in the query's order.
  std::vector<const AlbumEntry*> AlbumList(const AlbumQuery& query) const;
  // Up to `count` albums (of `rootId` when set) picked at random, none twice.
  std::vector<const AlbumEntry*> RandomAlbums(std::size_t count, std::uint64_t seed,
                                              std::optional<std::int64_t> rootId = std::nullopt) const;
  // Up to `count` songs that pass `filter`, picked at random, none twice.
  std::vector<const Song*> RandomSongs(std::size_t count, const SongFilter& filter, std::uint64_t seed) const;
  // A page of a genre's songs; empty for a genre the collection lacks.
  std::vector<const Song*> SongsByGenre(std::string_view genre, std::size_t offset, std::size_t count) const;

 private:
  std::shared_ptr<const SongTable> songs_;
  std::vector<AlbumEntry> albums_;
  std::vector<ArtistEntry> artists_;
  std::vector<GenreEntry> genres_;
  std::vector<std::string> genreKeys_;      // folded names, as genres_
  std::vector<std::uint32_t> albumOfSong_;  // by song index; kNoAlbum for songs of no album
  std::vector<std::uint32_t> albumsById_, artistsById_;
  std::vector<std::uint32_t> newest_, byArtist_, byYear_;  // album orders
};

// The sort name of a folded name: without a leading "the " or "a ".
std::string_view SortName(std::string_view folded);
// The index letter of a sort name.
std::string IndexLetter(std::string_view sortName);

}  // namespace catalog
