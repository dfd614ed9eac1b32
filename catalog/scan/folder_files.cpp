/*
 * Picks cover pictures and lyrics files by name alone. Stem and Extension split a name at its last
 * dot, and CoverRank scores a name from both parts. IsFolderSideFile, CoverFileAmong and
 * LrcFileAmong build on these. Comparisons ignore ASCII case, except the stem match in
 * LrcFileAmong.
 */
#include "catalog/scan/folder_files.h"

#include "platform/base/ascii.h"

namespace catalog {
namespace {

std::string_view Stem(std::string_view name) {
  // A name without a dot is all stem and has no extension; "a.tar.gz" splits into stem "a.tar" and
  // extension "gz".
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool Same(std::string_view a, std::string_view b) { return vorel::platform::EqualsIgnoringAsciiCase(a, b); }

// 0 for the best cover name ("cover.jpg"), higher for the worse; -1 for a name that is no cover.
int CoverRank(std::string_view name) {
  const std::string_view stem = Stem(name), extension = Extension(name);
  const int byStem = Same(stem, "cover") ? 0 : Same(stem, "folder") ? 1 : -1;
  const int byKind = Same(extension, "jpg") || Same(extension, "jpeg") ? 0 : Same(extension, "png") ? 1 : -1;
  // Example: cover.jpg or cover.jpeg rank 0, cover.png 1, folder.jpg 2, folder.png 3.
  return byStem < 0 || byKind < 0 ? -1 : byStem * 2 + byKind;
}

}  // namespace

bool IsFolderSideFile(std::string_view fileName) {
  return CoverRank(fileName) >= 0 || Same(Extension(fileName), "lrc");
}

std::string_view CoverFileAmong(const std::vector<std::string>& names) {
  std::string_view best;
  int bestRank = -1;
  for (const std::string& name : names) {
    const int rank = CoverRank(name);
    // The strict comparison keeps the first of equal rank, so with sorted names the smallest bytes
    // win.
    if (rank >= 0 && (bestRank < 0 || rank < bestRank)) {
      best = name;
      bestRank = rank;
    }
  }
  // The view points into `names` and is valid only while that vector lives.
  return best;
}

std::string_view LrcFileAmong(const std::vector<std::string>& names, std::string_view relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  const std::string_view stem =
      Stem(slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
  for (const std::string& name : names) {
    // The stem must match byte for byte; only the extension ignores case, so "Song.flac" finds
    // "Song.LRC" but not "song.lrc".
    if (Same(Extension(name), "lrc") && Stem(name) == stem) return name;
  }
  return {};
}

}  // namespace catalog
