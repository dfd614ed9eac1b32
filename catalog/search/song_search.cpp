#include "catalog/search/song_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "catalog/search/keyword.h"
#include "catalog/text/char_kind.h"
#include "catalog/text/utf8.h"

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
// std::string_view::npos. Songs' names are short: a look for the first byte and a
// comparison beat a general substring search there.
std::size_t FindWord(std::string_view text, std::size_t from, std::size_t end, const KeywordWord& word) {
  const std::string_view needle = word.text;
  const char* const base = text.data();
  while (from < end && end - from >= needle.size()) {
    const auto* hit =
        static_cast<const char*>(std::memchr(base + from, needle[0], end - from - needle.size() + 1));
    if (!hit) break;
    const auto at = static_cast<std::size_t>(hit - base);
    if (std::equal(needle.begin() + 1, needle.end(), hit + 1) && FitsRule(text, at, needle.size(), word.rule))
      return at;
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

// Every place of `word` in song `song`, within the names that `places` (KeyPlace bits of
// the word's key) say hold its start.
Found FindInSong(const CollectionSongs& songs, std::size_t song, const KeywordWord& word,
                 std::uint8_t places) {
  Found found;
  const std::string_view text = songs.text;
  const SongFields& fields = songs.fields[song];
  const std::size_t from = places & kInArtist  ? songs.starts[song]
                           : places & kInTitle ? fields.title
                                               : fields.album;
  const std::size_t end = places & kInAlbum   ? songs.starts[song + 1]
                          : places & kInTitle ? fields.album
                                              : fields.title;
  for (std::size_t at = FindWord(text, from, end, word); at != std::string_view::npos;
       at = FindWord(text, at + 1, end, word)) {
    Note(found, text, at, word.text.size(), fields);
  }
  return found;
}

// Where the places of a word's key say that the word itself is.
Found FoundAt(std::uint8_t places, WordRule rule) {
  const unsigned whole = (places >> 3) & 7u, any = places & 7u;
  const unsigned where = rule == WordRule::kNumber ? whole : any;
  return {where != 0, whole != 0, (where & kInArtist) != 0, (where & kInTitle) != 0};
}

// How one word of the keyword is looked for.
struct WordPlan {
  const KeywordWord* word;
  Postings candidates;  // every song that may hold the word
  bool exact;           // the candidates' places say where the word is; else the names do
  std::size_t cursor = 0;
};

WordPlan PlanFor(const WordIndex& index, const KeywordWord& word) {
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < word.text.size();) codes.push_back(NextCodePoint(word.text, i));
  if (word.rule != WordRule::kAnywhere) {
    if (codes.size() == 1) return {&word, index.Find(WordIndex::Key(true, codes[0])), true};
    if (codes.size() == 2) return {&word, index.Find(WordIndex::Key(true, codes[0], codes[1])), true};
    if (codes.size() >= 4 && std::all_of(codes.begin(), codes.begin() + 4, WordIndex::FitsStartKey4)) {
      return {&word, index.Find(WordIndex::StartKey4(codes[0], codes[1], codes[2], codes[3])),
              codes.size() == 4};
    }
    return {&word, index.Find(WordIndex::Key(true, codes[0], codes[1], codes[2])), codes.size() == 3};
  }
  if (codes.size() == 1) return {&word, index.Find(WordIndex::Key(false, codes[0])), true};
  // The rarest pair of unspaced characters in a row, else the rarest unspaced character.
  std::optional<WordPlan> best;
  const auto consider = [&](std::uint64_t key, bool exact) {
    const Postings found = index.Find(key);
    if (!best || found.songs.size() < best->candidates.songs.size()) best = WordPlan{&word, found, exact};
  };
  for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
    if (KindOf(codes[i]) == CharKind::kUnspaced && KindOf(codes[i + 1]) == CharKind::kUnspaced)
      consider(WordIndex::Key(false, codes[i], codes[i + 1]), codes.size() == 2);
  }
  if (!best) {
    for (const std::uint32_t code : codes) {
      if (KindOf(code) == CharKind::kUnspaced) consider(WordIndex::Key(false, code), false);
    }
  }
  return *best;
}

// Moves `cursor` on to the first of `songs` at or after `song` (galloping, as the songs
// come in order); whether that one is `song`.
bool Seek(std::span<const std::uint32_t> songs, std::size_t& cursor, std::uint32_t song) {
  std::size_t low = cursor, step = 1;
  while (low + step < songs.size() && songs[low + step] < song) {
    low += step;
    step *= 2;
  }
  const auto end = songs.begin() + static_cast<std::ptrdiff_t>(std::min(songs.size(), low + step + 1));
  cursor = static_cast<std::size_t>(
      std::lower_bound(songs.begin() + static_cast<std::ptrdiff_t>(low), end, song) - songs.begin());
  return cursor < songs.size() && songs[cursor] == song;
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

  // The word with the fewest candidates leads (one whose list says where it is, when as
  // few); each of its candidates is looked up in the other words' lists, in the order of
  // their sizes, and its names are read only where a list cannot say.
  std::vector<WordPlan> plans;
  for (const KeywordWord& word : words) plans.push_back(PlanFor(songs.words, word));
  std::stable_sort(plans.begin(), plans.end(), [](const WordPlan& a, const WordPlan& b) {
    return std::pair(a.candidates.songs.size(), !a.exact) < std::pair(b.candidates.songs.size(), !b.exact);
  });
  const WordPlan& lead = plans.front();
  // With one word that is its own key, its places say whether the title starts with it.
  const bool placesTellTitle = plans.size() == 1 && lead.exact && lead.word->text == parsed.folded;
  const std::string_view text = songs.text;
  RankedMatches matches(count > std::numeric_limits<std::size_t>::max() - first ? songCount : first + count);
  for (std::size_t entry = 0; entry < lead.candidates.songs.size(); ++entry) {
    const std::uint32_t song = lead.candidates.songs[entry];
    const std::uint8_t places = lead.candidates.places[entry];
    const Found found =
        lead.exact ? FoundAt(places, lead.word->rule) : FindInSong(songs, song, *lead.word, places);
    if (!found.any) continue;
    bool allWhole = found.whole, allInTitle = found.inTitle, anyInArtist = found.inArtist;
    bool missing = false;
    for (std::size_t i = 1; i < plans.size() && !missing; ++i) {
      WordPlan& plan = plans[i];
      if (!Seek(plan.candidates.songs, plan.cursor, song)) {
        missing = true;
        break;
      }
      const std::uint8_t otherPlaces = plan.candidates.places[plan.cursor];
      const Found other = plan.exact ? FoundAt(otherPlaces, plan.word->rule)
                                     : FindInSong(songs, song, *plan.word, otherPlaces);
      missing = !other.any;
      allWhole = allWhole && other.whole;
      allInTitle = allInTitle && other.inTitle;
      anyInArtist = anyInArtist || other.inArtist;
    }
    if (missing) continue;
    const SongFields& fields = songs.fields[song];
    const std::size_t titleLength = fields.album - 1 - fields.title;
    const bool titleStarts = placesTellTitle
                                 ? (places & kTitleStart) != 0
                                 : text.substr(fields.title, titleLength).starts_with(parsed.folded);
    const bool titleEquals = titleStarts && titleLength == parsed.folded.size();
    matches.Add(RankOf(titleEquals, allWhole, titleStarts, allInTitle, anyInArtist), song);
  }
  return matches.Page(table, songs, first, count);
}

}  // namespace catalog
