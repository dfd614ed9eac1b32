// Reads one audio file with TagLib: its tags (artist, title, album, track and disc numbers) and its
// audio properties (duration, bitrate, sample rate, codec), then fills in what the tags
// leave out from the file's path (name_fallback.h) and repairs text that old taggers
// wrote in GBK while declaring Latin-1 (legacy_text.h).
//
// Only files whose names have an audio extension are read, but their first bytes, not
// the extension, say the format (track.h, FormatFromHead): FLAC data named ".mp3" is
// read and served as FLAC. The extension decides only when the bytes say nothing (an MP3
// that starts with junk). ".m4a"/".mp4" holding ALAC read as ALAC (AAC otherwise). WAV
// and AIFF count as lossless only when they hold plain samples, WavPack unless hybrid.
//
// Tags, first found first used, per name: MP3 ID3v2, APE, ID3v1; FLAC Xiph comment,
// ID3v2, ID3v1; Ogg Xiph comment; MP4 items; WAV ID3v2 chunk, RIFF INFO; AIFF ID3v2
// chunk; WavPack APE, ID3v1. Texts declared Latin-1 (ID3v1, Latin-1 ID3v2 frames, RIFF
// INFO) and ID3v2 frames declared UTF-8 that are not UTF-8 (MP3 and FLAC) are decoded tag
// by tag as legacy_text.h says; texts are cut to 1024 bytes. Pictures are never asked
// for. Without an artist tag, the artist is the one the file name names, else the album
// artist tag's, else the artist folder's (name_fallback.h).
//
// Skips: kUnreadable when the file cannot be opened or a read fails; kNotAudio for an
// empty file, a name without an audio extension, something that is not a regular file,
// or bytes in which TagLib finds no audio stream of their format; kNoDuration for audio
// whose length is zero or unknown (such as a FLAC stream whose header does not say).
//
// Reads are bounded: at most one 64 KiB window of the file at a time plus whatever a
// tag really holds, never more than 64 MiB in one piece (fd_stream.h). Opens the file
// once, non-blocking (a pipe in its place cannot hold the reader up).
//
// Never throws, never crashes on corrupt, truncated, empty or hostile files; never
// writes to the file. Safe to call from several threads at once on different files.
// The first call makes TagLib's process-wide settings (taglib_setup.h): its debug
// messages are dropped for the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/scan/track.h"

namespace catalog {

struct ReadResult {
  Track track;                     // meaningful when `skip` is kNone
  std::uint64_t sampleFrames = 0;  // samples per channel, when the format says (FLAC, WAV, AIFF, WavPack)
  SkipReason skip = SkipReason::kNone;
  std::string detail;  // why it was skipped, for the warning line
};

// `path` is the file to open; `relativePath` its path under the music folder
// ("Artist/Album/01 Title.flac", the bytes as on disk), which the name fallbacks read.
ReadResult ReadTrackFile(const std::string& path, std::string_view relativePath);

// The same from the file's bytes in memory; `relativePath` also gives the format by its
// extension.
ReadResult ReadTrackBytes(std::string_view bytes, std::string_view relativePath);

}  // namespace catalog
