// Whether a folded name (an artist's or an album's sort name) holds a keyword: every word
// of the keyword (keyword.h) found in it by its rule (word_bounds.h), as songs are found.
// A word "the" or "a" that the name lacks is passed over, as sort names drop a leading
// article. A keyword without words matches every name.
#pragma once

#include <string_view>

#include "catalog/search/keyword.h"

namespace catalog {

bool NameMatches(std::string_view foldedName, const Keyword& keyword);

}  // namespace catalog
