#include "catalog/search/keyword.h"

#include <algorithm>
#include <unordered_set>

#include "catalog/scan/clean_text.h"
#include "catalog/text/fold.h"

namespace catalog {
namespace {

// Distinct words looked at for implication; the rest of a very long keyword is left out
// before the quadratic step.
constexpr std::size_t kMaxDistinctWords = 4 * kMaxKeywordWords;

// Whether every name in which `longer` is found (by its rule) also holds `word` by its
// rule: `word` occurs in `longer` at a place that fits its rule whatever surrounds
// `longer`.
bool Implies(const KeywordWord& longer, const KeywordWord& word) {
  const std::string_view text = longer.text;
  for (std::size_t at = text.find(word.text); at != std::string_view::npos;
       at = text.find(word.text, at + 1)) {
    const std::size_t end = at + word.text.size();
    bool fits = true;
    if (word.rule != WordRule::kAnywhere) {
      // Where `longer` begins, a boundary is certain only when its own rule asks for one.
      fits = at == 0 ? longer.rule != WordRule::kAnywhere : BoundaryAt(text, at);
    }
    if (fits && word.rule == WordRule::kNumber) {
      fits = end == text.size() ? longer.rule == WordRule::kNumber : BoundaryAt(text, end);
    }
    if (fits) return true;
  }
  return false;
}

}  // namespace

Keyword ParseKeyword(std::string_view raw) {
  Keyword keyword;
  keyword.folded = FoldForSearch(raw.substr(0, kMaxRawKeywordBytes));

  std::vector<std::string_view> distinct;
  std::unordered_set<std::string_view> seen;
  for (std::string_view rest = keyword.folded; !rest.empty() && distinct.size() < kMaxDistinctWords;) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    if (!word.empty() && seen.insert(word).second) distinct.push_back(word);
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }

  std::vector<KeywordWord> words;
  for (const std::string_view word : distinct) words.push_back({std::string(word), RuleOf(word)});
  std::vector<bool> implied(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    implied[i] = std::any_of(words.begin(), words.end(), [&](const KeywordWord& other) {
      return other.text.size() > words[i].text.size() && Implies(other, words[i]);
    });
  }
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (implied[i]) continue;
    if (keyword.words.size() == kMaxKeywordWords) break;
    const std::size_t room = kMaxKeywordBytes - std::min(kMaxKeywordBytes, bytes + (bytes ? 1 : 0));
    if (words[i].text.size() > room) {
      if (!keyword.words.empty()) break;
      ClipUtf8(words[i].text, kMaxKeywordBytes);
    }
    bytes += (bytes ? 1 : 0) + words[i].text.size();
    keyword.words.push_back(std::move(words[i]));
  }
  return keyword;
}

}  // namespace catalog
