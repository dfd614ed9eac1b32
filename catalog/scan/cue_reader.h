// Reads a cue sheet of a music folder together with the one-file image (FLAC, WAV,
// WavPack or AIFF, lossless) that it describes: each track of the sheet becomes a track of
// its own, with its names and the range of the image's samples that holds its sound.
//
// Names: the track's TITLE (else "Track NN") and PERFORMER, else the sheet's PERFORMER,
// else the image's artist (tags, then path); the album is the sheet's TITLE, else the
// image's. A track runs from its INDEX 01 to the next track's INDEX 01; the last one to
// the image's end. Sound properties are the image's, and so are the year, genres,
// compilation flag and embedded picture; the album artist is the image's, else the
// sheet's PERFORMER. The image's lyrics are no track's.
//
// The image is the file that the sheet's FILE names, in the sheet's folder: the same
// bytes, the same readable name, the same name in another case, or (as rips that were
// compressed after the sheet was written have it) the same stem with an image extension;
// failing these, the sheet's own stem with one.
//
// Skipped, with the reason: a sheet that cannot be read (kUnreadable), that is no cue
// sheet or longer than kMaxCueSheetBytes, whose image is missing, not lossless audio or
// shorter than its tracks (kNotAudio). A sheet that describes several files (one per track)
// is skipped quietly: those files are tracks of their own already.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/scan/track.h"

namespace catalog {

// Where a track of a cue sheet lies: a range of the samples of the image that the sheet
// describes, and the image as it was when the sheet was read (when it changes, the sheet
// is read again).
struct CuePlace {
  int track = 0;      // the track's place in its sheet, from 1 without gaps; 0 on a sheet that gave none
  std::string image;  // the image's path under the music folder, bytes as on disk; "" when none
  std::uint64_t startSample = 0;  // the first sample (per channel) of the image that is the track's
  std::uint64_t endSample = 0;    // one past its last: the next track's start, or the image's end
  // The image's size and modification time; for a missing image, size 0 and the time of
  // the sheet's folder (a file added to it may be the image).
  std::uint64_t imageSize = 0;
  std::int64_t imageMtimeNs = 0;

  bool operator==(const CuePlace&) const = default;
};

struct CueTrackReading {
  Track track;
  CuePlace place;
};

struct CueReading {
  std::vector<CueTrackReading> tracks;  // in sheet order; empty when skipped
  SkipReason skip = SkipReason::kNone;
  std::string detail;  // why it was skipped
  bool quiet = false;  // skipped for a reason not worth a warning
  CuePlace place;      // when skipped: the image it names (track 0), to tell when that changes
};

// `rootPath` is the music folder, `relativePath` the sheet's path under it.
CueReading ReadCueSheet(const std::string& rootPath, std::string_view relativePath);

// Whether the image of a sheet's records (or, when it was missing, the sheet's folder) is
// as it was when they were read.
bool CueImageUnchanged(const std::string& rootPath, std::string_view sheetPath, const CuePlace& place);

}  // namespace catalog
