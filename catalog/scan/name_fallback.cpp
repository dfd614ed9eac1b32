#include "catalog/scan/name_fallback.h"

#include <cstddef>
#include <vector>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/legacy_text.h"
#include "catalog/text/utf8.h"
#include "platform/base/ascii.h"

namespace catalog {
namespace {

constexpr std::string_view kArtistTitleSeparator = " - ";

// "Disc 2", "CD1", "disk 03": a folder that splits an album into discs.
bool IsDiscFolder(std::string_view name) {
  for (const std::string_view word : {"cd", "disc", "disk"}) {
    if (name.size() <= word.size()) continue;
    if (!vorel::platform::EqualsIgnoringAsciiCase(name.substr(0, word.size()), word)) continue;
    std::string_view rest = name.substr(word.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '_' || rest.front() == '-'))
      rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 3) continue;
    bool digits = true;
    for (const char c : rest) digits = digits && vorel::platform::IsAsciiDigit(c);
    if (digits) return true;
  }
  return false;
}

// Reads up to `maxDigits` digits at the start of `text` into `number`; how many it read.
std::size_t ReadNumber(std::string_view text, std::size_t maxDigits, int& number) {
  std::size_t count = 0;
  number = 0;
  while (count < text.size() && count <= maxDigits && vorel::platform::IsAsciiDigit(text[count])) {
    number = number * 10 + (text[count] - '0');
    ++count;
  }
  return count <= maxDigits ? count : 0;
}

// Splits a leading track number off "01 Title", "01 - Title", "01. Title", "01_Title" or
// "1-01 Title" (disc and track). False, and nothing changed, when the name does not start
// so or nothing would be left of the title.
bool SplitTrackNumber(std::string_view& title, int& trackNumber) {
  int number = 0;
  std::size_t pos = ReadNumber(title, 3, number);
  if (pos == 0) return false;
  if (pos <= 2 && pos + 1 < title.size() && title[pos] == '-' &&
      vorel::platform::IsAsciiDigit(title[pos + 1])) {
    int track = 0;  // "1-01": disc 1, track 1
    const std::size_t digits = ReadNumber(title.substr(pos + 1), 3, track);
    if (digits > 0) {
      pos += 1 + digits;
      number = track;
    }
  }
  const std::size_t separatorStart = pos;
  while (pos < title.size() &&
         (title[pos] == ' ' || title[pos] == '.' || title[pos] == '-' || title[pos] == '_')) {
    ++pos;
  }
  if (pos == separatorStart) return false;
  const std::string_view rest = TrimBlanks(title.substr(pos));
  if (rest.empty()) return false;
  title = rest;
  trackNumber = number;
  return true;
}

bool IsNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  for (const char c : text) {
    if (!vorel::platform::IsAsciiDigit(c)) return false;
  }
  return true;
}

// "ARTIST - TITLE", optionally after a track number "NN - ".
bool SplitArtistTitle(std::string_view stem, PathNames& names) {
  std::size_t at = stem.find(kArtistTitleSeparator);
  int trackNumber = 0;
  if (at != std::string_view::npos && IsNumber(TrimBlanks(stem.substr(0, at)))) {
    ReadNumber(TrimBlanks(stem.substr(0, at)), 3, trackNumber);
    stem = stem.substr(at + kArtistTitleSeparator.size());
    at = stem.find(kArtistTitleSeparator);
  }
  if (at == std::string_view::npos) return false;
  const std::string_view artist = TrimBlanks(stem.substr(0, at));
  const std::string_view title = TrimBlanks(stem.substr(at + kArtistTitleSeparator.size()));
  if (artist.empty() || title.empty()) return false;
  names.artist = std::string(artist);
  names.title = std::string(title);
  names.trackNumber = trackNumber;
  return true;
}

std::string CleanName(std::string_view bytes) { return std::string(TrimBlanks(ReadableName(bytes))); }

}  // namespace

std::string ReadableName(std::string_view bytes) {
  std::string text;
  if (IsValidUtf8(bytes)) {
    text = std::string(bytes);
  } else if (std::optional<std::string> gbk = DecodeGbkDeclaredLatin1(bytes)) {
    text = std::move(*gbk);
  } else if (IsPlausibleLatin1(bytes)) {
    text = DecodeLatin1(bytes);
  } else if (std::optional<std::string> gbk = DecodeGbk(bytes)) {
    text = std::move(*gbk);
  } else {
    text = MakeValidUtf8(bytes);
  }
  return WithoutControlCharacters(text);
}

PathNames NamesFromPath(std::string_view relativePath) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    std::size_t end = relativePath.find('/', start);
    if (end == std::string_view::npos) end = relativePath.size();
    if (end > start) pieces.push_back(relativePath.substr(start, end - start));
    start = end + 1;
  }
  PathNames names;
  if (pieces.empty()) return names;

  const std::string_view fileName = pieces.back();
  pieces.pop_back();
  const std::size_t dot = fileName.rfind('.');
  const std::string_view stemBytes =
      (dot == std::string_view::npos || dot == 0) ? fileName : fileName.substr(0, dot);
  std::string stem = CleanName(stemBytes);
  if (stem.empty()) stem = CleanName(fileName);
  if (stem.empty()) stem = "\xEF\xBF\xBD";  // nothing readable at all: U+FFFD

  // The folders: "Artist/Album", with a disc folder ("CD1") under the album left out.
  if (!pieces.empty() && IsDiscFolder(CleanName(pieces.back()))) pieces.pop_back();
  if (pieces.size() >= 2) names.album = CleanName(pieces.back());

  if (SplitArtistTitle(stem, names)) return names;
  if (pieces.empty()) {
    names.title = stem;
    return names;
  }
  names.artist = CleanName(pieces.size() >= 2 ? pieces[pieces.size() - 2] : pieces.back());
  std::string_view title = stem;
  SplitTrackNumber(title, names.trackNumber);
  names.title = std::string(title);
  return names;
}

}  // namespace catalog
