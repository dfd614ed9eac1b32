#include "catalog/search/song_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "catalog/search/keyword.h"

namespace catalog {
namespace {

// Where and how one word was found in one song.
struct Found {
  bool any = false;
  bool whole = false;     // somewhere as a whole word
  bool inArtist = false;  // somewhere in the artist
  bool inTitle = false;   // somewhere in the title
};

// The next place at or after `from` (and before `end`) where `word` fits its rule, or
// std::string_view::npos.
std::size_t FindWord(std::string_view text, std::size_t from, std::size_t end, const KeywordWord& word) {
  const std::string_view needle = word.text;
  while (from < end && end - from >= needle.size()) {
    const void* hit = memmem(text.data() + from, end - from, needle.data(), needle.size());
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (FitsRule(text, at, needle.size(), word.rule)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

void Note(Found& found, std::string_view text, std::size_t at, std::size_t length, const SongFields& fields) {
  found.any = true;
  found.whole = found.whole || IsWholeWord(text, at, length);
  if (at < fields.title) {
    found.inArtist = true;
  } else if (at < fields.album) {
    found.inTitle = true;
  }
}

// Every place of `word` in song `song`.
Found FindInSong(const CollectionSongs& songs, std::size_t song, const KeywordWord& word) {
  Found found;
  const std::string_view text = songs.text;
  const std::size_t end = songs.starts[song + 1];
  for (std::size_t at = FindWord(text, songs.starts[song], end, word); at != std::string_view::npos;
       at = FindWord(text, at + 1, end, word)) {
    Note(found, text, at, word.text.size(), songs.fields[song]);
  }
  return found;
}

// The word to pass over the whole collection with: the one found least often in a few
// samples of the names spread over it (the longer one when as often).
std::size_t RarestWord(const CollectionSongs& songs, const std::vector<KeywordWord>& words) {
  if (words.size() == 1) return 0;
  constexpr std::size_t kSamples = 8;
  constexpr std::size_t kSampleBytes = 8 * 1024;
  const std::string_view text = songs.text;
  std::size_t best = 0;
  std::size_t bestCount = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t count = 0;
    for (std::size_t sample = 0; sample < kSamples; ++sample) {
      const std::size_t from = text.size() / kSamples * sample;
      const std::size_t end = std::min(text.size(), from + kSampleBytes);
      for (std::size_t at = FindWord(text, from, end, words[i]); at != std::string_view::npos;
           at = FindWord(text, at + 1, end, words[i])) {
        ++count;
      }
    }
    if (count < bestCount || (count == bestCount && words[i].text.size() > words[best].text.size())) {
      best = i;
      bestCount = count;
    }
  }
  return best;
}

constexpr std::size_t kRanks = 9;

// The rank of a song (0 is best; see song_search.h).
std::size_t RankOf(bool titleEquals, bool allWhole, bool titleStarts, bool allInTitle, bool anyInArtist) {
  if (titleEquals) return 0;
  const std::size_t place = titleStarts ? 0 : allInTitle ? 1 : anyInArtist ? 2 : 3;
  return 1 + (allWhole ? 0 : 4) + place;
}

// The matches by rank, each rank in collection order, keeping no more of a rank than the
// page can reach.
class RankedMatches {
 public:
  explicit RankedMatches(std::size_t keep) : keep_(keep) {}

  void Add(std::size_t rank, std::uint32_t position) {
    ++counts_[rank];
    if (kept_[rank].size() < keep_) kept_[rank].push_back(position);
  }

  SearchPage Page(const SongTable& table, const CollectionSongs& songs, std::size_t first,
                  std::size_t count) const {
    SearchPage page;
    std::size_t skip = first;
    for (std::size_t rank = 0; rank < kRanks; ++rank) {
      page.matchCount += counts_[rank];
      for (const std::uint32_t position : kept_[rank]) {
        if (skip > 0) {
          --skip;
        } else if (page.songs.size() < count) {
          page.songs.push_back(&table.songs()[songs.songs[position]]);
        }
      }
      skip -= std::min(skip, counts_[rank] - kept_[rank].size());
    }
    return page;
  }

 private:
  std::size_t keep_;
  std::array<std::size_t, kRanks> counts_{};
  std::array<std::vector<std::uint32_t>, kRanks> kept_;
};

// The song whose text holds byte `at`, looking on from song `from`.
std::size_t SongAt(const CollectionSongs& songs, std::size_t from, std::size_t at) {
  for (int step = 0; step < 8; ++step, ++from) {
    if (at < songs.starts[from + 1]) return from;
  }
  return static_cast<std::size_t>(std::upper_bound(songs.starts.begin() + static_cast<std::ptrdiff_t>(from),
                                                   songs.starts.end(), at) -
                                  songs.starts.begin()) -
         1;
}

}  // namespace

SearchPage SearchSongs(const SongTable& table, std::string_view collection, std::string_view keyword,
                       std::size_t first, std::size_t count) {
  const CollectionSongs& songs = table.CollectionFor(collection);
  const Keyword parsed = ParseKeyword(keyword);
  const std::vector<KeywordWord>& words = parsed.words;
  const std::size_t songCount = songs.songs.size();
  if (words.empty()) {
    SearchPage page;
    page.matchCount = songCount;
    for (std::size_t i = first; i < songCount && page.songs.size() < count; ++i)
      page.songs.push_back(&table.songs()[songs.songs[i]]);
    return page;
  }

  const std::size_t driver = RarestWord(songs, words);
  TextSignature othersWanted;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != driver) othersWanted |= SignatureOf(words[i].text);
  }
  const std::string_view text = songs.text;
  RankedMatches matches(count > std::numeric_limits<std::size_t>::max() - first ? songCount : first + count);

  // Ranks song `song`, in which the driving word was found as `found`, unless another
  // word is missing from it.
  const auto rank = [&](std::size_t song, const Found& found) {
    if (words.size() > 1 && !songs.signatures[song].Covers(othersWanted)) return;
    bool allWhole = found.whole, allInTitle = found.inTitle, anyInArtist = found.inArtist;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i == driver) continue;
      const Found other = FindInSong(songs, song, words[i]);
      if (!other.any) return;
      allWhole = allWhole && other.whole;
      allInTitle = allInTitle && other.inTitle;
      anyInArtist = anyInArtist || other.inArtist;
    }
    const SongFields& fields = songs.fields[song];
    const std::string_view title = text.substr(fields.title, fields.album - 1 - fields.title);
    matches.Add(
        RankOf(title == parsed.folded, allWhole, title.starts_with(parsed.folded), allInTitle, anyInArtist),
        static_cast<std::uint32_t>(song));
  };

  // One pass over every name for the driving word; each song where it is found is
  // ranked once its places in that song are all known.
  const KeywordWord& word = words[driver];
  std::size_t song = 0;
  bool open = false;  // `song` holds the driving word and is not ranked yet
  Found found;
  for (std::size_t at = FindWord(text, 0, text.size(), word); at != std::string_view::npos;
       at = FindWord(text, at + 1, text.size(), word)) {
    if (open && at >= songs.starts[song + 1]) {
      rank(song, found);
      open = false;
    }
    if (!open) {
      song = SongAt(songs, song, at);
      found = {};
      open = true;
    }
    Note(found, text, at, word.text.size(), songs.fields[song]);
  }
  if (open) rank(song, found);
  return matches.Page(table, songs, first, count);
}

}  // namespace catalog
