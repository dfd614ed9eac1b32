// Keyword search over a snapshot of the songs.
//
// The keyword is folded and bounded (keyword.h); every word must be found in the song's
// artist, title or album by its rule (word_bounds.h): a number as a whole number, a word
// of letters at the start of a word, a word of Chinese, Japanese or Korean anywhere. A
// keyword without words matches every song.
//
// Matches are ranked, best first:
//  1. the title equal to the keyword;
//  2. songs where every word is found as a whole word, before those where some word is
//     only the start of a longer one;
//  3. within each of those: the title starting with the keyword, then every word in the
//     title, then a word in the artist, then the rest (words found in the album);
// and within a rank, songs keep the collection's order (artist, album, disc, track,
// title, all folded). The requested page is taken from the ranks in one pass over the
// matches, keeping no more of each rank than the page reaches.
//
// The work per search is bounded by the keyword's bounds and by the songs that can
// match: the word with the fewest candidates in the collection's word index
// (word_index.h) leads, and only its candidates are looked at; each of them is looked up
// in the other words' lists, and its names are read only for words longer than a key.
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
