#include "catalog/search/song_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalog/text/fold.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

// The folded keyword's words, split at its blanks.
std::vector<std::string_view> SplitWords(std::string_view folded) {
  std::vector<std::string_view> words;
  while (!folded.empty()) {
    const std::size_t blank = folded.find(' ');
    if (blank != 0) words.push_back(folded.substr(0, blank));
    if (blank == std::string_view::npos) break;
    folded.remove_prefix(blank + 1);
  }
  return words;
}

bool Holds(std::string_view field, std::string_view word) {
  return field.size() >= word.size() &&
         memmem(field.data(), field.size(), word.data(), word.size()) != nullptr;
}

// Ranks, best first.
enum Rank { kTitleEquals, kTitleStarts, kTitleHolds, kArtistHolds, kOtherFields, kRanks };

struct Fields {
  std::string_view artist;
  std::string_view title;
  std::string_view album;
};

Fields SplitFields(std::string_view text) {
  const std::size_t first = text.find('\x1f');
  const std::size_t second = text.find('\x1f', first + 1);
  return {text.substr(0, first), text.substr(first + 1, second - first - 1),
          text.substr(second + 1, text.size() - second - 2)};
}

// The rank of a song whose text is `text`, or kRanks when a word is missing.
Rank RankOf(std::string_view text, std::string_view keyword, const std::vector<std::string_view>& words) {
  // Most songs that get this far still lack a word: one look at the whole text first.
  for (const std::string_view word : words) {
    if (!Holds(text, word)) return kRanks;
  }
  const Fields fields = SplitFields(text);
  bool artistHolds = false;
  for (const std::string_view word : words) {
    const bool inArtist = Holds(fields.artist, word);
    artistHolds = artistHolds || inArtist;
    if (!inArtist && !Holds(fields.title, word) && !Holds(fields.album, word)) return kRanks;
  }
  if (fields.title == keyword) return kTitleEquals;
  if (fields.title.starts_with(keyword)) return kTitleStarts;
  if (Holds(fields.title, keyword)) return kTitleHolds;
  return artistHolds ? kArtistHolds : kOtherFields;
}

}  // namespace

SearchPage SearchSongs(const SongTable& table, std::string_view collection, std::string_view keyword,
                       std::size_t first, std::size_t count) {
  const CollectionSongs& songs = table.CollectionFor(collection);
  const std::string folded = FoldForSearch(WithoutControlCharacters(MakeValidUtf8(keyword)));
  const std::vector<std::string_view> words = SplitWords(folded);
  SearchPage page;

  const auto take = [&](const std::vector<std::uint32_t>& order, std::size_t skipped) {
    for (std::size_t i = first > skipped ? first - skipped : 0; i < order.size() && page.songs.size() < count;
         ++i) {
      page.songs.push_back(&table.songs()[order[i]]);
    }
  };
  if (words.empty()) {
    page.matchCount = songs.songs.size();
    take(songs.songs, 0);
    return page;
  }

  // Songs whose signature lacks a bit of a word's cannot hold it; the others are read.
  TextSignature wanted;
  for (const std::string_view word : words) wanted |= SignatureOf(word);
  std::array<std::vector<std::uint32_t>, kRanks> ranked;
  const std::string_view text = songs.text;
  for (std::size_t song = 0; song < songs.songs.size(); ++song) {
    if (!songs.signatures[song].Covers(wanted)) continue;
    const std::string_view songText =
        text.substr(songs.starts[song], songs.starts[song + 1] - songs.starts[song]);
    const Rank rank = RankOf(songText, folded, words);
    if (rank != kRanks) ranked[rank].push_back(songs.songs[song]);
  }

  std::size_t skipped = 0;
  for (const auto& order : ranked) {
    page.matchCount += order.size();
    if (page.songs.size() < count && first < skipped + order.size()) take(order, skipped);
    skipped += order.size();
  }
  return page;
}

}  // namespace catalog
