/*
 * Runs a song search for the keyword and site in the controls, one result page at a time, and
 * lists the rows it gets back. The three click handlers set the page index in the shared
 * SearchState (0 for a new search, one less or one more for paging) and then call RunSearch; the
 * paging handlers also cut the quality box back to the standard quality. RunSearch numbers each
 * search through state.latestSearch so that a page which arrives after a newer search has begun is
 * dropped.
 */
#include "search/run_search.h"

#include "http/win_http_fetch.h"
#include "search/list_search_results.h"
#include "search/quality.h"
#include "search/search_url.h"
#include "text/utf8_literal.h"

namespace vorel {
namespace {

// Leaves the standard quality as the only item in the box and selects it.
void ResetQualityBox(platform::ComboBox& quality) {
  quality.Clear();
  quality.AddItem(FromUtf8(QualityLabel(Quality::kStandard)), QualityNumber(Quality::kStandard));
  quality.SetSelection(0);
}

}  // namespace

void RunSearch(SearchState& state, SearchControls& controls) {
  // The number is taken before the fetch so that a search started during the fetch raises the
  // counter and the check after it fails.
  const unsigned thisSearch = ++state.latestSearch;
  controls.results.DeleteAllRows();
  const int site = controls.site.GetSelection();
  const Text keyword = controls.keyword.GetText();
  const int page = state.currentEntry.pageIndex;
  // Page 0 is the first page, so the previous-page button is only enabled past it; both branches
  // build the URL the same way.
  if (page != 0) {
    state.searchUrl = SearchUrl(state.searchHost, keyword, site, page);
    controls.previousPage.SetEnabled(true);
  } else {
    controls.previousPage.SetEnabled(false);
    state.searchUrl = SearchUrl(state.searchHost, keyword, site, page);
  }
  const Text text = WinHttpFetch(state.searchUrl);
  // A search started while this one waited has emptied the list and listed its own
  // rows; this page is out of date.
  if (thisSearch != state.latestSearch) return;
  ListSearchResults(text, state.currentEntry, controls.results);
}

void SearchClicked(SearchState& state, SearchControls& controls) {
  state.currentEntry.pageIndex = 0;
  RunSearch(state, controls);
}

void PreviousPageClicked(SearchState& state, SearchControls& controls) {
  state.currentEntry.pageIndex -= 1;
  ResetQualityBox(controls.quality);
  RunSearch(state, controls);
}

void NextPageClicked(SearchState& state, SearchControls& controls) {
  ResetQualityBox(controls.quality);
  state.currentEntry.pageIndex += 1;
  RunSearch(state, controls);
}

}  // namespace vorel
