/*
 * Copies the double-clicked row's links and names into the state, then refills 品质_组合框 with only
 * the qualities that have a link.
 */
#include "app/track_selection.h"

#include "text/utf8_literal.h"

namespace vorel {

void OnTrackDoubleClicked(AppState& state, MainWindow& window) {
  const int row = window.音乐_列表框.SelectedRow();
  if (row != -1) {
    for (const Quality quality : kQualities)
      SelectedLink(state, quality) = window.音乐_列表框.CellText(row, QualityColumn(quality));
    state.selectedSongName = window.音乐_列表框.CellText(row, 0);
    state.selectedSinger = window.音乐_列表框.CellText(row, 1);
  }
  platform::ComboBox& box = window.品质_组合框;
  box.Clear();
  for (const Quality quality : kQualities) {
    if (!SelectedLink(state, quality).empty())
      box.AddItem(FromUtf8(QualityLabel(quality)), QualityNumber(quality));
  }
  // Selection 0 picks the first quality listed; with no links the box is empty.
  box.SetSelection(0);
}

}  // namespace vorel
