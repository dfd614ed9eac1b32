// The state that the window's event handlers share, created at start-up and released
// at shutdown; nothing is kept between runs. Besides the search's part (SearchState):
// the links of the row double-clicked last, the media address that 播放 resolved and
// 下载 saves, and the play-time counters of the clock.
#pragma once

#include <functional>

#include "media/mci_player.h"
#include "search/quality.h"
#include "search/search_state.h"
#include "text/text_types.h"

namespace vorel {

struct AppState : SearchState {
  Text selectedStandardUrl;
  Text selectedHighUrl;
  Text selectedLosslessUrl;
  Text mediaUrl;
  int elapsedSeconds = 0;
  int elapsedMinutes = 0;
  int totalSeconds = 0;
  MciPlayer player;

  // For the desktop's player controls (MPRIS): the song and singer of the row
  // double-clicked last, those of the media 播放 opened last and how many it has opened;
  // whether 播放 or 下载 runs (it waits with user input dropped); and what runs after
  // each event handler of the window.
  Text selectedSongName;
  Text selectedSinger;
  Text playingSongName;
  Text playingSinger;
  int playingTrack = 0;
  bool waitingWithoutInput = false;
  std::function<void()> afterEvent;
};

// The link of `quality` in the row double-clicked last.
inline Text& SelectedLink(AppState& state, Quality quality) {
  return state.*OfQuality(quality, &AppState::selectedStandardUrl, &AppState::selectedHighUrl,
                          &AppState::selectedLosslessUrl);
}

}  // namespace vorel
