// Keyword search over a snapshot of the songs.
//
// The keyword is folded (catalog/text/fold.h) and split at blanks; every word must be
// found in the song's artist, title or album. An empty keyword matches every song.
// Matches are ranked: the title equal to the keyword, then titles starting with it, then
// titles holding it, then songs whose artist holds one of the words, then the rest (words
// found in the album); within a rank, songs keep the collection's artist, album, track
// order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

struct SearchPage {
  std::size_t matchCount = 0;      // songs that match, over all pages
  std::vector<const Song*> songs;  // the requested slice, in rank order
};

// The matches of `keyword` in collection `collection` (see SongTable::CollectionFor),
// from match number `first` (0-based), at most `count` of them.
SearchPage SearchSongs(const SongTable& table, std::string_view collection, std::string_view keyword,
                       std::size_t first, std::size_t count);

}  // namespace catalog
