/*
 * Builds and edits a FileRecord's packed texts: all string pieces lie end to end in texts_, and
 * ends_ holds where each one ends. A piece is therefore the span from the previous end to its own.
 * Both constructors and both setters go through SetTexts, which rebuilds the buffer from views.
 * ReplacePieces copies the old buffer first because those views point into it.
 */
#include "catalog/index/file_record.h"

namespace catalog {

// Walks the pieces between slashes. A leading slash gives an empty first piece, and a trailing or
// doubled slash gives an empty piece too. So "/a", "a/" and "a//b" fail, while "a/b.flac" passes.
bool IsCleanRelativePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

FileRecord::FileRecord(std::int64_t rootId, std::string_view relativePath, std::uint64_t size,
                       std::int64_t mtimeNs, SkipReason reason)
    : rootId(rootId), size(size), mtimeNs(mtimeNs), skip(reason) {
  // A skipped file keeps only its path; every other piece stays empty.
  PieceViews pieces{};
  pieces[kPath] = relativePath;
  SetTexts(pieces);
}

FileRecord::FileRecord(std::int64_t rootId, std::string_view relativePath, std::uint64_t size,
                       std::int64_t mtimeNs, const Track& track, const FoldedNames& folded)
    : rootId(rootId),
      size(size),
      mtimeNs(mtimeNs),
      format(track.format),
      lossless(track.lossless),
      trackNumber(track.trackNumber),
      discNumber(track.discNumber),
      durationMs(track.durationMs),
      bitrateKbps(track.bitrateKbps),
      sampleRate(track.sampleRate),
      year(track.year),
      compilation(track.compilation),
      hasPicture(track.hasPicture) {
  // The order must follow the Pieces enum. The final empty view is the cover file, which
  // SetFolderFiles fills in later.
  SetTexts({relativePath,
            track.artist,
            track.title,
            track.album,
            folded.artist,
            folded.title,
            folded.album,
            track.albumArtist,
            track.genre,
            track.lyrics,
            {}});
}

void FileRecord::SetTexts(const PieceViews& pieces) {
  std::size_t total = 0;
  // Summing first allows a single allocation. Example: path "a.mp3" and title "x", all else empty,
  // gives texts_ "a.mp3x" and ends_ 5, 5, 6, 6 and so on, each later piece ending at 6.
  for (const std::string_view piece : pieces) total += piece.size();
  texts_.clear();
  texts_.reserve(total);
  for (int i = 0; i < kPieceCount; ++i) {
    texts_ += pieces[i];
    ends_[i] = static_cast<std::uint32_t>(texts_.size());
  }
}

Track FileRecord::track() const {
  Track track;
  track.artist = artist();
  track.title = title();
  track.album = album();
  track.trackNumber = trackNumber;
  track.durationMs = durationMs;
  track.bitrateKbps = bitrateKbps;
  track.sampleRate = sampleRate;
  track.format = format;
  track.lossless = lossless;
  track.discNumber = discNumber;
  track.albumArtist = albumArtist();
  track.year = year;
  track.genre = genre();
  track.compilation = compilation;
  track.hasPicture = hasPicture;
  track.lyrics = lyrics();
  return track;
}

FoldedNames FileRecord::folded() const {
  return {std::string(foldedArtist()), std::string(foldedTitle()), std::string(foldedAlbum())};
}

// Rebuilds every piece as a view into a copy of the buffer, then replaces only the pieces named in
// `which` with those from `changes`. Pieces not named keep their old text even if `changes` holds
// something for them.
void FileRecord::ReplacePieces(const PieceViews& changes, std::initializer_list<int> which) {
  const std::string old = texts_;  // the views below point into the old texts
  const auto ends = ends_;
  PieceViews pieces{};
  for (int i = 0; i < kPieceCount; ++i) {
    const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
    pieces[i] = std::string_view(old).substr(start, ends[i] - start);
  }
  for (const int piece : which) pieces[piece] = changes[piece];
  SetTexts(pieces);
}

void FileRecord::SetFolded(const FoldedNames& folded) {
  PieceViews changes{};
  changes[kFoldedArtist] = folded.artist;
  changes[kFoldedTitle] = folded.title;
  changes[kFoldedAlbum] = folded.album;
  ReplacePieces(changes, {kFoldedArtist, kFoldedTitle, kFoldedAlbum});
}

void FileRecord::SetFolderFiles(std::string_view coverFile, bool lrc) {
  hasLrc = lrc;
  PieceViews changes{};
  changes[kCoverFile] = coverFile;
  ReplacePieces(changes, {kCoverFile});
}

}  // namespace catalog
