/*
 * Finds each keyword word in a folded name by trying every occurrence until one fits the word's
 * rule; a name matches only when every word is found, or is the excused "the" or "a".
 */
#include "catalog/search/name_match.h"

namespace catalog {
namespace {

bool WordFound(std::string_view name, const KeywordWord& word) {
  for (std::size_t at = name.find(word.text); at != std::string_view::npos;
       at = name.find(word.text, at + 1)) {
    if (FitsRule(name, at, word.text.size(), word.rule)) return true;
  }
  return false;
}

}  // namespace

bool NameMatches(std::string_view foldedName, const Keyword& keyword) {
  for (const KeywordWord& word : keyword.words) {
    if (WordFound(foldedName, word)) continue;
    if (word.text == "the" || word.text == "a") continue;
    return false;
  }
  return true;
}

}  // namespace catalog
