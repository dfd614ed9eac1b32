/*
 * Reads a song's lyrics and parses LRC text. LyricsOfSong tries the .lrc beside the best file only
 * when the file is flagged as having one, lists that folder, picks the name with LrcFileAmong and
 * reads it; it keeps the result only if it parses to lines, and otherwise parses the embedded
 * lyrics. ParseLyrics peels leading bracket groups off each line as time stamps or tags, and
 * returns synced lines when any stamp was seen, else the plain ones.
 */
#include "catalog/search/song_lyrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "catalog/scan/folder_files.h"
#include "catalog/text/utf8.h"
#include "platform/base/unique_fd.h"

namespace catalog {
namespace {

// Reads up to kMaxLrcBytes of the file at `path`; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer; a read of one that has no data then
  // fails and the loop ends.
  vorel::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return {};
  std::string bytes;
  char buffer[16384];
  // A read can carry past the cap by almost a buffer, hence the resize after the loop.
  while (bytes.size() < kMaxLrcBytes) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > kMaxLrcBytes) bytes.resize(kMaxLrcBytes);
  return bytes;
}

// "mm:ss", "mm:ss.x", "mm:ss.xx", "mm:ss.xxx", "mm:ss:xx": milliseconds, or -1.
int TimeStampMs(std::string_view stamp) {
  const std::size_t colon = stamp.find(':');
  if (colon == 0 || colon == std::string_view::npos) return -1;
  long minutes = 0, seconds = 0, fraction = 0, scale = 1;
  for (const char c : stamp.substr(0, colon)) {
    if (c < '0' || c > '9' || minutes > 100000) return -1;
    minutes = minutes * 10 + (c - '0');
  }
  std::string_view rest = stamp.substr(colon + 1);
  std::size_t i = 0;
  // At most two digits of seconds: "1:5" is 5 s, "01:60" and "01:023" are refused.
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 2; ++i)
    seconds = seconds * 10 + (rest[i] - '0');
  if (i == 0 || seconds >= 60) return -1;
  // After the seconds, "." or ":" may start up to three fraction digits; scale counts them, so
  // "01:02.5" and "01:02.50" both give 500 ms, and a fourth digit refuses the stamp.
  if (i < rest.size()) {
    if (rest[i] != '.' && rest[i] != ':') return -1;
    for (++i; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9' || scale >= 1000) return -1;
      fraction = fraction * 10 + (rest[i] - '0');
      scale *= 10;
    }
  }
  // "03:07.25" gives 3*60000 + 7*1000 + 25*1000/100 = 187250.
  return static_cast<int>(minutes * 60000 + seconds * 1000 + fraction * 1000 / scale);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// A separator is added only once some text exists, so empty lines at the start leave no break.
std::string SongLyrics::PlainText() const {
  std::string text;
  for (const LyricLine& line : lines) {
    if (!text.empty()) text += '\n';
    text += line.text;
  }
  return text;
}

SongLyrics ParseLyrics(std::string_view input) {
  SongLyrics lyrics;
  const std::string text = MakeValidUtf8(input.substr(0, kMaxLrcBytes));
  std::vector<LyricLine> synced, plain;
  long offsetMs = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = text;
    line = line.substr(start, end - start);
    start = end + 1;
    std::vector<int> stamps;
    bool tagLine = false;
    // Each leading bracket group is a stamp or a name:value tag; an unclosed group or one with
    // neither ends the peeling and stays in the line's text.
    while (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) break;
      const std::string_view inside = line.substr(1, close - 1);
      const int ms = TimeStampMs(inside);
      if (ms >= 0) {
        stamps.push_back(ms);
      } else if (const std::size_t colon = inside.find(':'); colon != std::string_view::npos) {
        const std::string_view name = inside.substr(0, colon), value = Trimmed(inside.substr(colon + 1));
        if (name == "ar") lyrics.artist = value;
        if (name == "ti") lyrics.title = value;
        if (name == "offset") {
          // An optional sign, then digits until a non-digit: "+500" gives 500, "abc" gives 0. A
          // later offset tag replaces an earlier one and moves every synced line.
          long sign = 1, number = 0;
          std::string_view digits = value;
          if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            sign = digits.front() == '-' ? -1 : 1;
            digits.remove_prefix(1);
          }
          for (const char c : digits) {
            if (c < '0' || c > '9' || number > 10'000'000) break;
            number = number * 10 + (c - '0');
          }
          offsetMs = sign * number;
        }
        tagLine = true;
      } else {
        break;
      }
      line.remove_prefix(close + 1);
    }
    const std::string words(Trimmed(line));
    // Each stamp yields its own line, so "[00:10][01:10]Chorus" gives two lines with the same
    // text.
    for (const int ms : stamps) synced.push_back({ms, words});
    // A line that held a tag gives no plain line, and empty lines before the first plain line are
    // dropped.
    if (stamps.empty() && !tagLine && !(words.empty() && plain.empty())) plain.push_back({-1, words});
  }
  if (!synced.empty()) {
    // A positive offset shows the lines earlier.
    for (LyricLine& line : synced) line.startMs = static_cast<int>(std::max(0L, line.startMs - offsetMs));
    // Sorting indexes with a stable sort keeps lines of equal time in file order.
    std::vector<std::size_t> indexes(synced.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    std::stable_sort(indexes.begin(), indexes.end(), [&synced](std::size_t a, std::size_t b) {
      return synced[a].startMs < synced[b].startMs;
    });
    for (const std::size_t i : indexes) lyrics.lines.push_back(std::move(synced[i]));
    lyrics.synced = true;
  } else {
    while (!plain.empty() && plain.back().text.empty()) plain.pop_back();
    lyrics.lines = std::move(plain);
  }
  return lyrics;
}

SongLyrics LyricsOfSong(const SongTable& table, const Song& song) {
  const FileRecord& best = song.BestFile();
  // Errors listing the folder only end the listing; an .lrc that cannot be read or parses to no
  // lines falls through to the embedded lyrics.
  if (best.hasLrc) {
    const std::filesystem::path audio(table.FullPath(best));
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(audio.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    const std::string_view lrc = LrcFileAmong(names, best.relativePath());
    if (!lrc.empty()) {
      SongLyrics lyrics = ParseLyrics(ReadSmallFile((audio.parent_path() / lrc).string()));
      if (!lyrics.lines.empty()) {
        lyrics.source = LyricsSource::kLrcFile;
        return lyrics;
      }
    }
  }
  // Non-empty embedded text is returned as kEmbedded even when it parses to no lines.
  if (!best.lyrics().empty()) {
    SongLyrics lyrics = ParseLyrics(best.lyrics());
    lyrics.source = LyricsSource::kEmbedded;
    return lyrics;
  }
  return {};
}

}  // namespace catalog
