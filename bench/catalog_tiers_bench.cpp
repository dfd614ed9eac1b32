// Made qualities, timed by hand through the program's own 播放 (the real window, its
// handlers, the redirect lookup and the media service) against the real service:
//
//   catalog_tiers_bench [--songs N] [--seconds S]
//
// A collection of N FLAC songs of S seconds (default 20 songs of 240 s) is made; for
// each song, 标准 (made from the FLAC, nothing cached yet) is played: the time from the
// press of 播放 to the mode "playing" is the first-play latency. Once the song's tier is
// made, the same press is timed again: the cached-play latency. Every song's 高品 is then
// made too, all at once, and the service's log gives each tier's transcoding speed as a
// multiple of real time (the 320 kbit/s ones made concurrently). Prints median and 95th
// percentile of each. A play that does not reach "playing" with the song's length, and a
// cached play whose tier was never made, are no samples: they are counted, and the
// program then exits with status 1.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "platform/window/message_loop.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "text/events.h"
#include "text/utf8_literal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Summary {
  double median;
  double p95;
};

Summary Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {0, 0};
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)]};
}

// The speeds (audio seconds per second) of the "made the KBPS kbit/s MP3" lines.
std::vector<double> Speeds(const std::vector<std::string>& log, int kbps, double audioSeconds) {
  std::vector<double> speeds;
  const std::regex made("made the " + std::to_string(kbps) + " kbit/s MP3 of .* in ([0-9.]+) s");
  for (const std::string& line : log) {
    std::smatch match;
    if (std::regex_search(line, match, made)) speeds.push_back(audioSeconds / std::stod(match[1].str()));
  }
  return speeds;
}

}  // namespace

int main(int argc, char** argv) {
  int songs = 20;
  double seconds = 240;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--songs") songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);

  vorel::test::TempDir music("vorel-bench-tiers");
  for (int i = 0; i < songs; ++i) {
    vorel::test::AudioRecipe recipe;
    recipe.kind = vorel::test::AudioKind::kFlac;
    recipe.seconds = seconds;
    recipe.tags.artist = "Bench Artist";
    recipe.tags.title = "Song " + std::to_string(100 + i);
    recipe.tags.album = "Bench Album";
    if (!vorel::test::MakeAudioFile(fs::path(music.path()) / (recipe.tags.title.value() + ".flac"), recipe)) {
      std::fprintf(stderr, "cannot make the collection\n");
      return 1;
    }
  }
  vorel::test::CatalogServer server(music.path());
  if (!server.running()) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }

  vorel::AppState state;
  vorel::MainWindow window;
  state.searchHost = server.host();
  vorel::ConnectMainWindowEvents(state, window);
  vorel::SetProcessEventsHook([] { vorel::platform::ProcessPendingEvents(); });
  // Chooses 标准 or 高品 of song `i`, presses 播放 and waits for "playing"; milliseconds,
  // or nothing when it did not play with the song's length.
  const auto play = [&](int i, int quality) -> std::optional<double> {
    window.编辑框1.SetText(vorel::FromUtf8("Song " + std::to_string(100 + i)));
    window.按钮1.Click();
    window.音乐_列表框.SelectRow(0);
    vorel::OnTrackDoubleClicked(state, window);
    window.品质_组合框.SetSelection(quality);
    const auto start = Clock::now();
    window.播放_按钮.Click();
    vorel::test::WaitUntil([&] { return state.player.GetMode() == 1; }, std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool playing = state.player.GetMode() == 1;
    const int total = state.totalSeconds;
    window.停止_按钮.Click();
    if (!playing || std::abs(total - seconds) > 1) {
      std::fprintf(stderr, "song %d: playing=%d, length %d s\n", i, playing, total);
      return std::nullopt;
    }
    return ms;
  };

  std::vector<double> firstPlays, cachedPlays;
  int failures = 0;
  for (int i = 0; i < songs; ++i) {
    if (const auto ms = play(i, 0)) {
      firstPlays.push_back(*ms);
    } else {
      ++failures;
    }
    const std::string madeLine = "Song " + std::to_string(100 + i) + ".flac (";
    if (!vorel::test::WaitUntil(
            [&] { return !server.WaitForServiceLog(madeLine, std::chrono::milliseconds(0)).empty(); },
            std::chrono::seconds(60))) {
      std::fprintf(stderr, "song %d: its 标准 was never made\n", i);
      ++failures;
      continue;
    }
    if (const auto ms = play(i, 0)) {
      cachedPlays.push_back(*ms);
    } else {
      ++failures;
    }
  }
  for (int i = 0; i < songs; ++i) {
    if (!play(i, 1)) ++failures;  // 高品, for its transcoding speed
  }
  if (!vorel::test::WaitUntil(
          [&] { return static_cast<int>(Speeds(server.serviceLog(), 320, seconds).size()) == songs; },
          std::chrono::minutes(5))) {
    std::fprintf(stderr, "not every 高品 was made\n");
    ++failures;
  }
  vorel::SetProcessEventsHook(nullptr);

  const Summary first = Of(firstPlays), cached = Of(cachedPlays);
  const auto slowest = [](std::vector<double> speeds) {
    return speeds.empty() ? 0.0 : *std::min_element(speeds.begin(), speeds.end());
  };
  const std::vector<double> standardSpeeds = Speeds(server.serviceLog(), 128, seconds);
  const std::vector<double> highSpeeds = Speeds(server.serviceLog(), 320, seconds);
  std::printf("%d FLAC songs of %.0f s, 播放 to \"playing\":\n", songs, seconds);
  std::printf("  first play of 标准 (made while it plays): median %.0f ms, p95 %.0f ms (%zu samples)\n",
              first.median, first.p95, firstPlays.size());
  std::printf("  cached play of 标准:                      median %.0f ms, p95 %.0f ms (%zu samples)\n",
              cached.median, cached.p95, cachedPlays.size());
  std::printf(
      "transcoding speed (times real time): 128 kbit/s one at a time median %.0fx, slowest %.0fx; 320 kbit/s "
      "all at once (concurrent) median %.0fx, slowest %.0fx\n",
      Of(standardSpeeds).median, slowest(standardSpeeds), Of(highSpeeds).median, slowest(highSpeeds));
  if (failures > 0) {
    std::printf("%d plays or makes failed and are left out of the figures\n", failures);
    return 1;
  }
  return 0;
}
