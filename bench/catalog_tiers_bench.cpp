// Made qualities, timed by hand through the program's own 播放 (the real window, its
// handlers, the redirect lookup and the media service) against the real service:
//
//   catalog_tiers_bench [--songs N] [--seconds S] [--rounds R]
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
//
// Then first plays under contention: R rounds (default 3) of four first plays at once, of
// the 标准 of four songs not made yet (4 R more songs of the collection), each over a
// connection of its own; the time from the request to the first byte of the answer is
// timed; each round starts once the last one's tiers are made (one address may have four
// makings at once). A play whose answer is not 200 or whose body differs in length from
// its Content-Length is no sample, and counts as a failure.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/main_window_events.h"
#include "app/track_selection.h"
#include "platform/window/message_loop.h"
#include "support/audio_fixture.h"
#include "support/catalog_server.h"
#include "support/result_page_rows.h"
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

// The made address of 标准 of the only song that `title` finds; "" when there is none.
std::string StandardTarget(const vorel::test::CatalogServer& server, const std::string& title) {
  auto client = vorel::test::ClientFor(server);
  const auto rows = vorel::test::RowsOf(*client, "/?kw=" + vorel::test::PercentEncodeBytes(title));
  if (rows.size() != 1 || rows[0].links.empty()) return "";
  const std::string base = server.baseUrl();
  const auto redirect = client->Get(rows[0].links[0].substr(base.size()).c_str());
  if (!redirect || redirect->status != 302) return "";
  const std::string location = redirect->get_header_value("Location");
  if (location.find("/made/") == std::string::npos) return "";
  return location.substr(base.size(), location.rfind('/') + 1 - base.size()) + "x.mp3";
}

// Milliseconds from the request of `target` to the first byte of its body; nothing when
// the answer is not 200, or its body is not as long as its Content-Length said.
std::optional<double> FirstByteMs(const vorel::test::CatalogServer& server, const std::string& target) {
  auto client = vorel::test::ClientFor(server);
  const auto start = Clock::now();
  std::optional<double> first;
  int status = 0;
  std::string length;
  std::uint64_t received = 0;
  const auto result = client->Get(
      target.c_str(),
      [&](const httplib::Response& response) {
        status = response.status;
        length = response.get_header_value("Content-Length");
        return true;
      },
      [&](const char*, std::size_t bytes) {
        if (!first) first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        received += bytes;
        return true;
      });
  if (!result || status != 200 || !first || length != std::to_string(received)) {
    std::fprintf(stderr, "%s: status %d, %llu bytes of %s\n", target.c_str(), status,
                 static_cast<unsigned long long>(received), length.c_str());
    return std::nullopt;
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  int songs = 20;
  double seconds = 240;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--songs") songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  constexpr int kAtOnce = 4;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);

  vorel::test::TempDir music("vorel-bench-tiers");
  for (int i = 0; i < songs + kAtOnce * rounds; ++i) {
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

  std::vector<double> contended;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> targets;
    for (int k = 0; k < kAtOnce; ++k) {
      targets.push_back(StandardTarget(server, "Song " + std::to_string(100 + songs + round * kAtOnce + k)));
    }
    std::vector<std::optional<double>> times(kAtOnce);
    std::vector<std::thread> plays;
    for (int k = 0; k < kAtOnce; ++k) {
      plays.emplace_back([&, k] {
        if (!targets[k].empty()) times[k] = FirstByteMs(server, targets[k]);
      });
    }
    for (std::thread& play : plays) play.join();
    for (const auto& ms : times) {
      if (ms) {
        contended.push_back(*ms);
      } else {
        ++failures;
      }
    }
    // The next round starts once these are made: one address may have four makings at once.
    for (int k = 0; k < kAtOnce; ++k) {
      const std::string madeLine = "Song " + std::to_string(100 + songs + round * kAtOnce + k) + ".flac (";
      if (server.WaitForServiceLog(madeLine, std::chrono::minutes(2)).empty()) {
        std::fprintf(stderr, "round %d: song %d was never made\n", round, k);
        ++failures;
      }
    }
  }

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
  const Summary atOnce = Of(contended);
  std::printf(
      "%d first plays of 标准 at once (%d rounds), request to first byte: median %.0f ms, slowest %.0f ms "
      "(%zu samples)\n",
      kAtOnce, rounds, atOnce.median,
      contended.empty() ? 0.0 : *std::max_element(contended.begin(), contended.end()), contended.size());
  if (failures > 0) {
    std::printf("%d plays or makes failed and are left out of the figures\n", failures);
    return 1;
  }
  return 0;
}
