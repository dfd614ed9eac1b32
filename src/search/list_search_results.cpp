/*
 * Appends one list row for each search result parsed from the page, with title, singer and the
 * three quality links in their columns. currentEntry receives each row in turn, moved out of the
 * parse, so it ends holding the last row.
 */
#include "search/list_search_results.h"

#include "search/quality.h"
#include "search/search_results_page.h"

namespace vorel {

void ListSearchResults(const Text& page, SongEntry& currentEntry, platform::ListView& list) {
  for (SongEntry& row : ParseSearchResults(page)) {
    currentEntry.songName = std::move(row.songName);
    currentEntry.singer = std::move(row.singer);
    std::vector<std::string> cells = {currentEntry.songName, currentEntry.singer, {}, {}, {}};
    for (const Quality quality : kQualities) {
      QualityLink(currentEntry, quality) = std::move(QualityLink(row, quality));
      cells[static_cast<std::size_t>(QualityColumn(quality))] = QualityLink(currentEntry, quality);
    }
    list.AppendRow(cells);  // the whole row in one insertion
  }
}

}  // namespace vorel
