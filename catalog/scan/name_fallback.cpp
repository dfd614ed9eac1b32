#include "catalog/scan/name_fallback.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/legacy_text.h"
#include "catalog/text/utf8.h"
#include "platform/base/ascii.h"

namespace catalog {
namespace {

using vorel::platform::EqualsIgnoringAsciiCase;
using vorel::platform::IsAsciiDigit;

constexpr std::string_view kPartSeparator = " - ";

// Folders that hold music of any artist and say nothing of it.
constexpr std::array<std::string_view, 16> kPlainContainers = {
    "untagged", "unsorted", "unknown",   "unknown artist", "unknown album", "music", "my music", "mp3",
    "mp3s",     "flac",     "downloads", "incoming",       "new music",     "音乐",  "歌曲",     "未分类",
};

// Folders whose folders are albums of various artists.
constexpr std::array<std::string_view, 12> kCompilationContainers = {
    "compilations", "compilation", "various artists", "various", "va",
    "v.a.",         "soundtracks", "soundtrack",      "ost",     "群星",
    "合辑",         "合集",
};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view known) { return EqualsIgnoringAsciiCase(name, known); });
}

// "Disc 2", "CD1", "disk 03": a folder that splits an album into discs.
bool IsDiscFolder(std::string_view name) {
  for (const std::string_view word : {"cd", "disc", "disk"}) {
    if (name.size() <= word.size()) continue;
    if (!EqualsIgnoringAsciiCase(name.substr(0, word.size()), word)) continue;
    std::string_view rest = name.substr(word.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-')) rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 3) continue;
    if (std::all_of(rest.begin(), rest.end(), IsAsciiDigit)) return true;
  }
  return false;
}

// The digits at the start of `text` (at most `maxDigits` + 1 are looked at).
std::size_t CountDigits(std::string_view text, std::size_t maxDigits) {
  std::size_t count = 0;
  while (count < text.size() && count <= maxDigits && IsAsciiDigit(text[count])) ++count;
  return count;
}

int NumberOf(std::string_view digits) {
  int number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number;
}

// A number of one or two digits, or of three with a leading zero: what a track number
// looks like ("311" and "1979" are names).
bool IsTrackDigits(std::string_view digits) {
  return (digits.size() >= 1 && digits.size() <= 2) || (digits.size() == 3 && digits.front() == '0');
}

// "07", "1-07": a piece of a name that is a track number alone.
std::optional<int> TrackToken(std::string_view piece) {
  const std::size_t dash = piece.find('-');
  if (dash != std::string_view::npos && dash >= 1 && dash <= 2 &&
      std::all_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(dash), IsAsciiDigit)) {
    piece.remove_prefix(dash + 1);  // the disc
  }
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), IsAsciiDigit) || !IsTrackDigits(piece))
    return std::nullopt;
  return NumberOf(piece);
}

struct LeadingNumber {
  int track = 0;
  std::string_view rest;
  bool weak = false;  // followed by blanks alone
};

// A track number at the start of `stem` in one of its written forms, and what follows it.
std::optional<LeadingNumber> ReadLeadingNumber(std::string_view stem) {
  std::size_t pos = 0;
  int track = 0;
  bool strong = false;  // a form that only track numbers take
  if (!stem.empty() && (stem[0] == '(' || stem[0] == '[')) {
    const char close = stem[0] == '(' ? ')' : ']';
    const std::size_t digits = CountDigits(stem.substr(1), 3);
    if (digits == 0 || digits > 3 || 1 + digits >= stem.size() || stem[1 + digits] != close)
      return std::nullopt;
    track = NumberOf(stem.substr(1, digits));
    pos = digits + 2;
    strong = true;
  } else if (!stem.empty() && stem[0] >= 'A' && stem[0] <= 'H') {  // a vinyl side and place: "A1", "B12"
    const std::size_t digits = CountDigits(stem.substr(1), 2);
    if (digits == 0 || digits > 2) return std::nullopt;
    track = NumberOf(stem.substr(1, digits));
    pos = 1 + digits;
    strong = true;
    // "A1 - Caught in the Middle": a name (the band A1) rather than a place on a record.
    std::size_t after = pos;
    if (after < stem.size() && stem[after] == '.') ++after;
    if (after >= stem.size() || stem[after] != ' ') return std::nullopt;
    while (after < stem.size() && stem[after] == ' ') ++after;
    if (after < stem.size() && stem[after] == '-') return std::nullopt;
  } else {
    std::size_t digits = CountDigits(stem, 3);
    if (digits == 0 || digits > 3) return std::nullopt;
    std::string_view number = stem.substr(0, digits);
    if (digits <= 2 && digits + 1 < stem.size() && stem[digits] == '-' && IsAsciiDigit(stem[digits + 1])) {
      const std::size_t trackDigits = CountDigits(stem.substr(digits + 1), 3);  // "1-05": disc 1, track 5
      if (trackDigits > 3) return std::nullopt;
      number = stem.substr(digits + 1, trackDigits);
      digits += 1 + trackDigits;
      strong = true;
    }
    if (!IsTrackDigits(number)) return std::nullopt;
    track = NumberOf(number);
    pos = digits;
    if (pos < stem.size() && stem[pos] == '.' && pos + 1 < stem.size() && IsAsciiDigit(stem[pos + 1]))
      return std::nullopt;  // "3.14"
  }
  const std::size_t separatorStart = pos;
  bool dot = false, dash = false, blank = false;
  while (pos < stem.size() && (stem[pos] == ' ' || stem[pos] == '.' || stem[pos] == '-')) {
    dot = dot || stem[pos] == '.';
    dash = dash || stem[pos] == '-';
    blank = blank || stem[pos] == ' ';
    ++pos;
  }
  if (pos == separatorStart) return std::nullopt;  // "1979", "2Pac"
  const std::string_view rest = TrimBlanks(stem.substr(pos));
  if (rest.empty()) return std::nullopt;
  // "01. ", "01 - " mark a track number; blanks alone or a bare dash ("7-Eleven") may
  // belong to a name.
  return LeadingNumber{track, rest, !strong && !dot && !(dash && blank)};
}

// Zero-padded: "01", "007".
bool ZeroPadded(std::string_view stem) { return stem.size() >= 2 && stem[0] == '0' && IsAsciiDigit(stem[1]); }

std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(TrimBlanks(text.substr(0, at)));
    text.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(TrimBlanks(text));
  return parts;
}

// The parts from `from` on, as written.
std::string JoinParts(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) joined += kPartSeparator;
    joined += parts[i];
  }
  return joined;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// The names that the file name (without extension, track number taken off) gives.
void ReadFileNameParts(std::string_view text, PathNames& names) {
  const std::vector<std::string_view> parts = SplitParts(text);
  const bool anyEmpty =
      std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); });
  if (parts.size() < 2 || anyEmpty || IsNumber(parts[0])) {
    names.title = std::string(text);
    return;
  }
  names.artist = std::string(parts[0]);
  names.artistFromFileName = true;
  std::size_t titleFrom = 1;
  if (parts.size() >= 4 && TrackToken(parts[2])) {  // ARTIST - ALBUM - NN - TITLE
    names.album = std::string(parts[1]);
    if (names.trackNumber == 0) names.trackNumber = *TrackToken(parts[2]);
    titleFrom = 3;
  } else if (parts.size() >= 3 && TrackToken(parts[1])) {  // ARTIST - NN - TITLE
    if (names.trackNumber == 0) names.trackNumber = *TrackToken(parts[1]);
    titleFrom = 2;
  }
  names.title = JoinParts(parts, titleFrom);
}

// A path piece as a name: readable, underscores as blanks, trimmed.
std::string CleanName(std::string_view bytes) {
  std::string name = ReadableName(bytes);
  std::replace(name.begin(), name.end(), '_', ' ');
  return std::string(TrimBlanks(name));
}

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

  // The folders that may name the artist and the album, nearest last.
  std::vector<std::string> folders;
  for (const std::string_view piece : pieces) folders.push_back(CleanName(piece));
  if (!folders.empty() && IsDiscFolder(folders.back())) folders.pop_back();
  std::erase_if(
      folders, [](const std::string& folder) { return folder.empty() || IsOneOf(folder, kPlainContainers); });
  std::string folderArtist, folderAlbum;
  if (!folders.empty() && !IsOneOf(folders.back(), kCompilationContainers)) {
    const std::string& nearest = folders.back();
    if (folders.size() == 1) {
      folderArtist = nearest;
    } else {
      folderAlbum = nearest;
      const std::string& above = folders[folders.size() - 2];
      if (!IsOneOf(above, kCompilationContainers)) folderArtist = above;
    }
  }

  std::string_view text = stem;
  if (const std::optional<LeadingNumber> number = ReadLeadingNumber(stem)) {
    bool take = !number->weak || ZeroPadded(stem);
    if (!take && !folders.empty()) {
      // "50 Cent/50 Cent - Candy Shop.mp3": the number belongs to a folder's name.
      const std::string_view first = TrimBlanks(std::string_view(stem).substr(0, stem.find(kPartSeparator)));
      take = std::none_of(pieces.begin(), pieces.end(), [&](std::string_view piece) {
        return EqualsIgnoringAsciiCase(CleanName(piece), first);
      });
    }
    if (take) {
      names.trackNumber = number->track;
      text = number->rest;
    }
  }
  ReadFileNameParts(text, names);
  if (names.artist.empty()) names.artist = folderArtist;
  if (names.album.empty()) names.album = folderAlbum;
  return names;
}

}  // namespace catalog
