// Reading a cue sheet: the text that describes the tracks of a one-file album image
// (the usual form of lossless rips), read with libcue.
//
// The text may be UTF-8 (with or without a byte order mark), UTF-16 with its mark, GBK
// (as Chinese rips often are) or Latin-1; it is told apart as file names are
// (name_fallback.h, ReadableName). libcue's parser writes its complaints to standard
// error, and keeps its state in globals: the sheet is therefore first brought into the
// plain form that libcue reads without a complaint (the lines it knows, their texts
// quoted, numbers checked, at most 99 audio tracks), and libcue is called by one thread
// at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// A cue sheet is read only when it is at most this long.
inline constexpr std::size_t kMaxCueSheetBytes = 1024 * 1024;

struct CueSheetTrack {
  int number = 0;                // as the sheet numbers it (TRACK nn), 1 to 99
  std::string file;              // the FILE it lies in, as written (UTF-8)
  std::string title;             // UTF-8, clean (clean_text.h); empty when the sheet gives none
  std::string performer;         // the track's own; empty when it gives none
  std::uint64_t startFrame = 0;  // INDEX 01, in CD frames (1/75 s) from the start of its file
};

struct CueSheet {
  std::string title;                  // the album's (clean UTF-8; may be empty)
  std::string performer;              // the album's
  std::vector<CueSheetTrack> tracks;  // the audio tracks with an INDEX 01, in sheet order
};

// The sheet's text in UTF-8, whatever encoding `bytes` are in.
std::string CueSheetText(std::string_view bytes);

// The sheet that `bytes` hold; nothing when they hold no audio track with a start.
std::optional<CueSheet> ParseCueSheet(std::string_view bytes);

// True for names that end in ".cue" (any case).
bool IsCueSheetName(std::string_view fileName);

}  // namespace catalog
