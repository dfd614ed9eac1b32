// What tells that a song or an album that left the collection and one that came in are
// the same, moved: their prints, and the songs and albums that left and came between two
// snapshots.
//
// A song's print is its files' sizes, lengths, track, disc and cue track numbers, folded
// artist, title and album, and album artist (each of its originals, by tier), so two
// songs agree only when they are the same files under another path. An artist or album
// that the scan took from the file's folders (its tags lacked it) is left out, as it
// changes with the move; so is the path itself. An album's print is
// its artist as shown, its compilation flag and the prints of its songs in order. Neither
// holds where the item lies: that is what a move changes.
#pragma once

#include <string>
#include <vector>

#include "catalog/search/album_table.h"
#include "catalog/search/song_table.h"

namespace catalog {

std::string SongPrint(const Song& song);
std::string AlbumPrint(const AlbumTable& table, const AlbumEntry& album);

// An item by the id clients know it by (a song's in decimal, an album's "al-…"), with its
// print.
struct PrintedItem {
  std::string id;
  std::string print;
};

// What left (held by `before`, not by `after`) and what came (the other way), by id.
struct ItemChanges {
  std::vector<PrintedItem> gone;
  std::vector<PrintedItem> appeared;
};

ItemChanges SongChanges(const SongTable& before, const SongTable& after);
ItemChanges AlbumChanges(const AlbumTable& before, const AlbumTable& after);

}  // namespace catalog
