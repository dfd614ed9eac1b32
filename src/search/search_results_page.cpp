/*
 * Turns a search results page into SongEntry rows. Name cells and bitrate cells are each cut out
 * of the page as \r\n-separated lines, and the k-th name line is paired with the k-th cell line. A
 * name is split at " - " into singer and song name, and each cell's link hrefs are handed to the
 * qualities by their position.
 */
#include "search/search_results_page.h"

#include "search/quality.h"
#include "text/capture_all_between.h"
#include "text/text_primitives.h"

namespace vorel {
namespace {

const Text kNameLeft = "<td width=70% class=\"song-name\">";
const Text kNameRight = "</td><td class=\"song-bitrate\">";
const Text kCellLeft = "<td class=\"song-bitrate\">";
const Text kCellRight = "</a></td></tr><tr>";
const Text kLinkLeft = "<a href=\"";
const Text kLinkRight = "\" class=\"";
const Text kLineBreak = "\r\n";
const Text kSingerSeparator = " - ";

void FillNames(const Text& nameText, SongEntry& row) {
  const TextArray parts = SplitText(nameText, kSingerSeparator);
  if (FindText(nameText, kSingerSeparator) == -1) {
    row.songName = nameText;
    row.singer.clear();
    return;
  }
  // TextArray is 1-based: "A - B" gives singer A and song name B, and any part after a second
  // separator is ignored.
  row.singer = ArrayCount(parts) >= 1 ? parts[1] : Text();
  row.songName = ArrayCount(parts) >= 2 ? parts[2] : Text();
}

void FillLinks(const Text& cell, SongEntry& row) {
  const TextArray links = SplitText(CaptureAllBetween(cell, kLinkLeft, kLinkRight), kLineBreak);
  for (const Quality quality : kQualities) {
    const int n = QualityNumber(quality) + 1;  // the quality's place among the links
    // A quality with no link at its place gets an empty link: with two links, the quality numbered
    // 2 looks for place 3 and gets none.
    QualityLink(row, quality) = ArrayCount(links) >= n ? links[n] : Text();
  }
}

}  // namespace

std::vector<SongEntry> ParseSearchResults(const Text& page) {
  const TextArray nameLines = SplitText(CaptureAllBetween(page, kNameLeft, kNameRight), kLineBreak);
  const TextArray cellLines = SplitText(CaptureAllBetween(page, kCellLeft, kCellRight), kLineBreak);
  std::vector<SongEntry> rows;
  rows.reserve(static_cast<size_t>(ArrayCount(nameLines)));
  for (int k = 1; k <= ArrayCount(nameLines); ++k) {
    SongEntry row;
    FillNames(nameLines[k], row);
    // A name line with no matching cell line still gives a row, with every link empty.
    FillLinks(k <= ArrayCount(cellLines) ? cellLines[k] : Text(), row);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vorel
