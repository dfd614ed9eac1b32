/*
 * Builds the prints that let a song or album leaving one snapshot be matched with one arriving in
 * the next, and lists those items. SongPrint walks a song's originals by tier and writes each
 * file's numbers, then its names, each ended by a field mark, then a file mark. AlbumPrint puts
 * the album's shown artist and compilation flag before its songs' prints in album order.
 * SongChanges and AlbumChanges make two passes, each looking every id of one table up in the
 * other.
 */
#include "catalog/search/item_prints.h"

#include "catalog/scan/clean_text.h"
#include "catalog/scan/name_fallback.h"

namespace catalog {
namespace {

constexpr char kFieldEnd = '\x1f';
constexpr char kFileEnd = '\x1e';
constexpr std::string_view kFromPath = "\xFF";  // never a byte of UTF-8 text

void AddField(std::string& print, std::string_view field) {
  print.append(field);
  print.push_back(kFieldEnd);
}

void AddNumber(std::string& print, std::int64_t number) { AddField(print, std::to_string(number)); }

}  // namespace

std::string SongPrint(const Song& song) {
  std::string print;
  for (std::size_t tier = 0; tier < song.originals.size(); ++tier) {
    const FilePtr& file = song.originals[tier];
    // An absent original still leaves a file mark, so each tier keeps its place and a song missing
    // tier 0 never prints like one missing tier 1.
    if (!file) {
      print.push_back(kFileEnd);
      continue;
    }
    AddNumber(print, static_cast<std::int64_t>(file->size));
    AddNumber(print, file->durationMs);
    AddNumber(print, file->trackNumber);
    AddNumber(print, file->discNumber);
    AddNumber(print, file->cueTrack());
    // A name that the scan took from the path, for want of a tag, changes with the move:
    // it counts as none.
    const PathNames fromPath = file->cue ? PathNames{} : NamesFromPath(file->relativePath());
    // A name counts as path-taken when it is empty or equals the cleaned path name; an empty path
    // name never matches, so with no path artist an artist "Foo" is printed folded.
    const auto fromFolders = [](std::string_view name, const std::string& pathName) {
      return name.empty() || (!pathName.empty() && name == CleanText(pathName));
    };
    AddField(print, fromFolders(file->artist(), fromPath.artist) ? kFromPath : file->foldedArtist());
    AddField(print, file->foldedTitle());
    AddField(print, fromFolders(file->album(), fromPath.album) ? kFromPath : file->foldedAlbum());
    // The album artist is written as tagged, neither folded nor checked against the path.
    AddField(print, file->albumArtist());
    print.push_back(kFileEnd);
  }
  return print;
}

std::string AlbumPrint(const AlbumTable& table, const AlbumEntry& album) {
  std::string print;
  AddField(print, album.artist);
  AddNumber(print, album.compilation ? 1 : 0);
  // Song prints follow the album's song order, so the same songs reordered give another print.
  for (const std::uint32_t song : album.songs) print += SongPrint(table.songTable().songs()[song]);
  return print;
}

ItemChanges SongChanges(const SongTable& before, const SongTable& after) {
  ItemChanges changes;
  for (const Song& song : before.songs()) {
    // Gone items come in before's order and appeared ones in after's order; an id present in both
    // is in neither list.
    if (!after.FindSong(song.id)) changes.gone.push_back({std::to_string(song.id), SongPrint(song)});
  }
  for (const Song& song : after.songs()) {
    if (!before.FindSong(song.id)) changes.appeared.push_back({std::to_string(song.id), SongPrint(song)});
  }
  return changes;
}

ItemChanges AlbumChanges(const AlbumTable& before, const AlbumTable& after) {
  ItemChanges changes;
  for (const AlbumEntry& album : before.albums()) {
    if (!after.FindAlbum(album.id)) changes.gone.push_back({album.id, AlbumPrint(before, album)});
  }
  for (const AlbumEntry& album : after.albums()) {
    if (!before.FindAlbum(album.id)) changes.appeared.push_back({album.id, AlbumPrint(after, album)});
  }
  return changes;
}

}  // namespace catalog
