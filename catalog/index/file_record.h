// One file of a music folder as the index keeps it: where it is, the size and time that
// tell whether it changed, and what reading it gave: a track's names, their folded forms
// (catalog/text/fold.h) and its sound, or why it was skipped.
//
// A cue sheet gives one record per track (relativePath() is the sheet's, `cue` says which
// track and where its sound lies in the image), or one skipped record when it gives none.
//
// A collection holds one record per file, so a record is kept small: its texts share one
// buffer, and what only cue tracks need is kept apart.
//
// Besides what reading gave, a record knows what lies beside the file in its folder (a
// cover picture, a .lrc file of the same stem) and when the file was first seen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/scan/cue_reader.h"
#include "catalog/scan/track.h"

namespace catalog {

// A track's names in the folded form that searches compare.
struct FoldedNames {
  std::string artist;
  std::string title;
  std::string album;

  bool operator==(const FoldedNames&) const = default;
};

// Whether `path` is a clean relative path, as a file's path under its music folder must
// be: not empty, not absolute, '/'-separated pieces none of which is empty, "." or "..",
// and no zero byte.
bool IsCleanRelativePath(std::string_view path);

class FileRecord {
 public:
  std::int64_t id = 0;      // the index's row id; stable while the file stays
  std::int64_t rootId = 0;  // the music folder it was found in
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  // The file's identity when it was read (of a link's target: links are followed), so
  // that the file served is known to be the file indexed.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  SkipReason skip = SkipReason::kNone;  // kNone: an audio file that the collection holds
  // The track's sound, when `skip` is kNone.
  AudioFormat format = AudioFormat::kMp3;
  bool lossless = false;
  int trackNumber = 0;
  int discNumber = 0;
  int durationMs = 0;
  int bitrateKbps = 0;
  int sampleRate = 0;
  int year = 0;  // 0: unknown
  bool compilation = false;
  bool hasPicture = false;  // the file embeds a picture
  bool hasLrc = false;      // a .lrc file of the same stem lies beside it
  // When the file was first seen (nanoseconds since the epoch): kept while it is read
  // again, moved or renamed, as long as the scan knows it for the same file.
  std::int64_t createdNs = 0;
  std::shared_ptr<const CuePlace> cue;  // set on the records of a cue sheet
  // Making a tier of it found sound that cannot be decoded. Known only while the service
  // runs (never stored): a changed file, or a restart, tries again.
  bool undecodable = false;

  FileRecord() = default;
  // A file that could not be read for `reason`.
  FileRecord(std::int64_t rootId, std::string_view relativePath, std::uint64_t size, std::int64_t mtimeNs,
             SkipReason reason);
  // A track.
  FileRecord(std::int64_t rootId, std::string_view relativePath, std::uint64_t size, std::int64_t mtimeNs,
             const Track& track, const FoldedNames& folded);

  bool IsTrack() const { return skip == SkipReason::kNone; }
  // Its place in its cue sheet (CuePlace::track); 0 for a file that is a track of its own.
  int cueTrack() const { return cue ? cue->track : 0; }

  // Under its music folder, '/'-separated, bytes as on disk.
  std::string_view relativePath() const { return Piece(kPath); }
  std::string_view artist() const { return Piece(kArtist); }
  std::string_view title() const { return Piece(kTitle); }
  std::string_view album() const { return Piece(kAlbum); }
  std::string_view foldedArtist() const { return Piece(kFoldedArtist); }
  std::string_view foldedTitle() const { return Piece(kFoldedTitle); }
  std::string_view foldedAlbum() const { return Piece(kFoldedAlbum); }
  std::string_view albumArtist() const { return Piece(kAlbumArtist); }
  std::string_view genre() const { return Piece(kGenre); }  // genres joined by kGenreSeparator
  std::string_view lyrics() const { return Piece(kLyrics); }
  // The name of the cover picture in the file's folder ("cover.jpg"); empty when none.
  std::string_view coverFile() const { return Piece(kCoverFile); }

  // The track as the scan layer describes it, and its folded names.
  Track track() const;
  FoldedNames folded() const;
  // Replaces the folded names (after the folding has changed).
  void SetFolded(const FoldedNames& folded);
  // Says what lies beside the file: the cover picture's name in its folder, and a .lrc.
  void SetFolderFiles(std::string_view coverFile, bool lrc);

 private:
  enum Pieces {
    kPath,
    kArtist,
    kTitle,
    kAlbum,
    kFoldedArtist,
    kFoldedTitle,
    kFoldedAlbum,
    kAlbumArtist,
    kGenre,
    kLyrics,
    kCoverFile,
    kPieceCount
  };

  std::string_view Piece(int piece) const {
    const std::uint32_t start = piece == 0 ? 0 : ends_[piece - 1];
    return std::string_view(texts_).substr(start, ends_[piece] - start);
  }
  using PieceViews = std::array<std::string_view, kPieceCount>;
  void SetTexts(const PieceViews& pieces);
  // Replaces one piece, keeping the others.
  void ReplacePieces(const PieceViews& changes, std::initializer_list<int> which);

  std::string texts_;  // the pieces end to end
  std::array<std::uint32_t, kPieceCount> ends_{};
};

}  // namespace catalog
