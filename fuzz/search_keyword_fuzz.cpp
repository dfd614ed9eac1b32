// Fuzzes the service's folding and keyword search over names and keywords of any bytes:
// FoldForSearch, ParseKeyword, CleanText and SearchSongs on a small table of songs made
// from the input. Properties: a fold is valid UTF-8 without controls, blanks at the ends
// or two blanks in a row, and folding it again changes nothing; a clean name is valid
// UTF-8 without controls, format characters or two blanks in a row; a keyword keeps at
// most 16 words and 256 bytes, each word folded, without blanks and not empty; the
// search finds exactly the songs whose names hold every word by its rule (read directly),
// in pages that agree with the whole list.
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "catalog/scan/clean_text.h"
#include "catalog/search/keyword.h"
#include "catalog/search/song_search.h"
#include "catalog/text/fold.h"
#include "catalog/text/utf8.h"
#include "fuzz_support.h"

namespace {

void CheckFolded(const std::string& folded) {
  FUZZ_CHECK(catalog::IsValidUtf8(folded));
  FUZZ_CHECK(catalog::WithoutControlCharacters(folded) == folded);
  FUZZ_CHECK(folded.empty() || (folded.front() != ' ' && folded.back() != ' '));
  FUZZ_CHECK(folded.find("  ") == std::string::npos);
  FUZZ_CHECK(catalog::FoldForSearch(folded) == folded);
}

void CheckClean(const std::string& clean) {
  FUZZ_CHECK(catalog::IsValidUtf8(clean));
  FUZZ_CHECK(catalog::WithoutControlCharacters(clean) == clean);
  FUZZ_CHECK(clean.find("  ") == std::string::npos);
  for (std::size_t i = 0; i < clean.size();)
    FUZZ_CHECK(g_unichar_type(catalog::NextCodePoint(clean, i)) != G_UNICODE_FORMAT);
}

bool HoldsByRule(std::string_view text, const catalog::KeywordWord& word) {
  for (std::size_t at = text.find(word.text); at != std::string_view::npos;
       at = text.find(word.text, at + 1)) {
    if (catalog::FitsRule(text, at, word.text.size(), word.rule)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<catalog::FilePtr> files;
  for (std::int64_t id = 1; id <= 4 && provider.remaining_bytes() > 0; ++id) {
    std::string names[3];
    std::string folded[3];
    for (int i = 0; i < 3; ++i) {
      names[i] = catalog::CleanText(provider.ConsumeRandomLengthString(60));
      CheckClean(names[i]);
      folded[i] = catalog::FoldForSearch(names[i]);
      CheckFolded(folded[i]);
    }
    const catalog::Track track{names[0],
                               names[1],
                               names[2],
                               1,
                               provider.ConsumeIntegralInRange(1000, 9000),
                               128,
                               44100,
                               catalog::AudioFormat::kMp3,
                               false};
    auto file = std::make_shared<catalog::FileRecord>(1, std::to_string(id) + ".mp3", 1, 1, track,
                                                      catalog::FoldedNames{folded[0], folded[1], folded[2]});
    file->id = id;
    files.push_back(std::move(file));
  }
  const std::string keyword = provider.ConsumeRemainingBytesAsString();
  const catalog::Keyword parsed = catalog::ParseKeyword(keyword);
  CheckFolded(catalog::FoldForSearch(keyword));
  FUZZ_CHECK(parsed.words.size() <= catalog::kMaxKeywordWords);
  std::size_t bytes = 0;
  for (const catalog::KeywordWord& word : parsed.words) {
    FUZZ_CHECK(!word.text.empty() && word.text.find(' ') == std::string::npos);
    FUZZ_CHECK(catalog::IsValidUtf8(word.text));
    FUZZ_CHECK(word.rule == catalog::RuleOf(word.text));
    bytes += word.text.size();
  }
  FUZZ_CHECK(bytes <= catalog::kMaxKeywordBytes);

  const auto table = catalog::SongTable::Build(files, {{1, "/music", ""}});
  const catalog::CollectionSongs& songs = table->CollectionFor("");
  std::set<const catalog::Song*> expected;
  for (std::size_t k = 0; k < songs.songs.size(); ++k) {
    const std::string_view text =
        std::string_view(songs.text).substr(songs.starts[k], songs.starts[k + 1] - songs.starts[k]);
    if (std::all_of(parsed.words.begin(), parsed.words.end(),
                    [&](const catalog::KeywordWord& word) { return HoldsByRule(text, word); }))
      expected.insert(&table->songs()[songs.songs[k]]);
  }
  const catalog::SearchPage all = catalog::SearchSongs(*table, "", keyword, 0, 100);
  FUZZ_CHECK(all.matchCount == expected.size());
  FUZZ_CHECK(std::set<const catalog::Song*>(all.songs.begin(), all.songs.end()) == expected);
  for (std::size_t first = 0; first < all.songs.size(); ++first) {
    const catalog::SearchPage page = catalog::SearchSongs(*table, "", keyword, first, 2);
    FUZZ_CHECK(page.matchCount == all.matchCount);
    for (std::size_t i = 0; i < page.songs.size(); ++i) FUZZ_CHECK(page.songs[i] == all.songs[first + i]);
  }
  return 0;
}
