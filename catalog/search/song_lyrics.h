// A song's lyrics: the .lrc file beside its best file (read when asked, at most
// kMaxLrcBytes), else the lyrics its tags embed. LRC text gives synced lines from its
// time stamps ("[mm:ss.xx]", several on one line for a repeated line, "[offset:±ms]"
// moving them all); text without time stamps gives plain lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/search/song_table.h"

namespace catalog {

inline constexpr std::size_t kMaxLrcBytes = 1024 * 1024;

struct LyricLine {
  int startMs = -1;  // -1 for an unsynced line
  std::string text;
  bool operator==(const LyricLine&) const = default;
};

enum class LyricsSource : std::uint8_t { kNone, kLrcFile, kEmbedded };

struct SongLyrics {
  LyricsSource source = LyricsSource::kNone;
  bool synced = false;
  std::string artist, title;     // from the LRC's [ar:] and [ti:] when it gives them
  std::vector<LyricLine> lines;  // synced: by start time
  // The lines as plain text, one per line, without time stamps.
  std::string PlainText() const;
};

// Parses LRC (or plain) text. Ill-formed UTF-8 is repaired, line breaks of any kind end a line.
SongLyrics ParseLyrics(std::string_view text);

// The lyrics of `song` of `table`; source kNone when it has none.
SongLyrics LyricsOfSong(const SongTable& table, const Song& song);

}  // namespace catalog
