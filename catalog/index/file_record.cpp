#include "catalog/index/file_record.h"

namespace catalog {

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
  SetTexts({relativePath, {}, {}, {}, {}, {}, {}});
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
      sampleRate(track.sampleRate) {
  SetTexts({relativePath, track.artist, track.title, track.album, folded.artist, folded.title, folded.album});
}

void FileRecord::SetTexts(const std::array<std::string_view, kPieceCount>& pieces) {
  std::size_t total = 0;
  for (const std::string_view piece : pieces) total += piece.size();
  texts_.clear();
  texts_.reserve(total);
  for (int i = 0; i < kPieceCount; ++i) {
    texts_ += pieces[i];
    ends_[i] = static_cast<std::uint32_t>(texts_.size());
  }
}

Track FileRecord::track() const {
  return {std::string(artist()),
          std::string(title()),
          std::string(album()),
          trackNumber,
          durationMs,
          bitrateKbps,
          sampleRate,
          format,
          lossless,
          discNumber};
}

FoldedNames FileRecord::folded() const {
  return {std::string(foldedArtist()), std::string(foldedTitle()), std::string(foldedAlbum())};
}

void FileRecord::SetFolded(const FoldedNames& folded) {
  const std::string path(relativePath()), a(artist()), t(title()), b(album());
  SetTexts({path, a, t, b, folded.artist, folded.title, folded.album});
}

}  // namespace catalog
