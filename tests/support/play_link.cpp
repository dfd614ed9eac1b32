/*
 * Builds a one-row list holding `url` in column 2, runs the double-click handler on it, selects
 * quality 0, then clicks 播放.
 */
#include "support/play_link.h"

#include "app/track_selection.h"

namespace vorel::test {

void PlayLink(AppState& state, MainWindow& window, const Text& url) {
  auto& list = window.音乐_列表框;
  list.DeleteAllRows();
  const int row = list.AppendRow();
  list.SetCellText(row, 0, "song");
  list.SetCellText(row, 2, url);
  list.SelectRow(row);
  OnTrackDoubleClicked(state, window);
  window.品质_组合框.SetSelection(0);
  window.播放_按钮.Click();
}

}  // namespace vorel::test
