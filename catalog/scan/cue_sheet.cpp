#include "catalog/scan/cue_sheet.h"

#include <libcue.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "catalog/scan/clean_text.h"
#include "catalog/scan/legacy_text.h"
#include "catalog/scan/whole_conversion.h"
#include "catalog/text/utf8.h"
#include "platform/base/ascii.h"

namespace catalog {
namespace {

using vorel::platform::EqualsIgnoringAsciiCase;
using vorel::platform::IsAsciiDigit;

constexpr int kMaxCdTracks = 99;

std::string FromUtf16(std::string_view bytes, const char* encoding) {
  thread_local const vorel::platform::IconvConverter le("UTF-8", "UTF-16LE");
  thread_local const vorel::platform::IconvConverter be("UTF-8", "UTF-16BE");
  std::string out;
  const ConversionOutcome outcome = ConvertWhole(std::string_view(encoding) == "UTF-16LE" ? le : be,
                                                 bytes.substr(0, bytes.size() & ~std::size_t{1}), out);
  if (outcome != ConversionOutcome::kConverted && outcome != ConversionOutcome::kTruncated) return {};
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first word of `line` and what follows it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
  line = TrimSpace(line);
  const std::size_t end = std::min(line.find(' '), line.find('\t'));
  if (end == std::string_view::npos) return {line, {}};
  return {line.substr(0, end), TrimSpace(line.substr(end))};
}

// A quoted or bare text as libcue reads it back: quoted, with no quote inside and no
// backslash at its end (libcue would read it as escaping the closing quote; it takes
// backslashes elsewhere as they are).
std::string Quoted(std::string_view text) {
  std::string value = WithoutControlCharacters(text);
  std::replace(value.begin(), value.end(), '"', '\'');
  std::size_t trailing = 0;
  while (trailing < value.size() && value[value.size() - 1 - trailing] == '\\') ++trailing;
  value.resize(value.size() - trailing);
  for (std::size_t i = 0; i < trailing; ++i) value += "\uFF3C";  // a full-width backslash
  return "\"" + value + "\"";
}

// The text of a TITLE or PERFORMER line: what stands between its first and last quote,
// or all of it when unquoted.
std::string_view TextValue(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    const std::size_t close = rest.rfind('"');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
  }
  return rest;
}

// A FILE line's name: quoted, or bare before the file type ("FILE name.flac WAVE").
std::string_view FileValue(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return rest.substr(0, rest.find('"'));
  }
  const std::size_t type = rest.find_last_of(" \t");
  return type == std::string_view::npos ? rest : TrimSpace(rest.substr(0, type));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

int NumberOf(std::string_view digits) {
  int number = 0;
  for (const char c : digits.substr(0, 6)) number = number * 10 + (c - '0');
  return number;
}

// "mm:ss:ff" with seconds below 60 and frames below 75.
bool IsCueTime(std::string_view time) {
  const std::size_t first = time.find(':');
  const std::size_t second = time.rfind(':');
  if (first == std::string_view::npos || first == second) return false;
  const std::string_view minutes = time.substr(0, first);
  const std::string_view seconds = time.substr(first + 1, second - first - 1);
  const std::string_view frames = time.substr(second + 1);
  return AllDigits(minutes) && minutes.size() <= 4 && AllDigits(seconds) && seconds.size() <= 2 &&
         AllDigits(frames) && frames.size() <= 2 && NumberOf(seconds) < 60 && NumberOf(frames) < 75;
}

struct PlainSheet {
  std::string text;          // what libcue is given
  std::vector<int> numbers;  // the TRACK number of each track in it
};

// The lines of `text` that libcue is to read, in a form it reads without complaint: the
// sheet's and the tracks' TITLE and PERFORMER, FILE, and audio TRACKs that have an INDEX 01,
// with their INDEX lines. Everything else (REM, FLAGS, data tracks, tracks that cannot be
// played, lines it does not know) goes.
PlainSheet MakePlain(std::string_view text) {
  PlainSheet plain;
  std::string track;  // the lines of the audio track being read
  int trackNumber = 0;
  bool trackPlayable = false;  // it has an INDEX 01
  bool inTrack = false;        // since the first TRACK: lines describe tracks, not the album
  bool haveFile = false;
  const auto endTrack = [&] {
    if (trackNumber > 0 && trackPlayable && static_cast<int>(plain.numbers.size()) < kMaxCdTracks) {
      plain.text += track;
      plain.numbers.push_back(trackNumber);
    }
    track.clear();
    trackNumber = 0;
    trackPlayable = false;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const auto [word, rest] = SplitWord(text.substr(start, end - start));
    start = end + 1;
    if (EqualsIgnoringAsciiCase(word, "TITLE") || EqualsIgnoringAsciiCase(word, "PERFORMER")) {
      const std::string line = std::string(EqualsIgnoringAsciiCase(word, "TITLE") ? "TITLE " : "PERFORMER ") +
                               Quoted(TextValue(rest)) + "\n";
      if (!inTrack) plain.text += line;
      if (trackNumber > 0) track += line;
    } else if (EqualsIgnoringAsciiCase(word, "FILE")) {
      endTrack();
      const std::string_view name = FileValue(rest);
      haveFile = !name.empty();
      if (haveFile) plain.text += "FILE " + Quoted(name) + " WAVE\n";
    } else if (EqualsIgnoringAsciiCase(word, "TRACK")) {
      endTrack();
      inTrack = true;
      const auto [number, mode] = SplitWord(rest);
      if (haveFile && AllDigits(number) && NumberOf(number) >= 1 && NumberOf(number) <= kMaxCdTracks &&
          EqualsIgnoringAsciiCase(mode, "AUDIO")) {
        trackNumber = NumberOf(number);
        track = "TRACK " + std::to_string(trackNumber) + " AUDIO\n";
      }
    } else if (EqualsIgnoringAsciiCase(word, "INDEX") && trackNumber > 0) {
      const auto [number, time] = SplitWord(rest);
      if (AllDigits(number) && number.size() <= 2 && IsCueTime(time)) {
        track += "INDEX " + std::string(number) + " " + std::string(time) + "\n";
        trackPlayable = trackPlayable || NumberOf(number) == 1;
      }
    }
  }
  endTrack();
  return plain;
}

std::string CdText(Cdtext* text, Pti field) {
  const char* value = text ? cdtext_get(field, text) : nullptr;
  return value ? CleanText(value) : std::string();
}

struct CdDeleter {
  void operator()(Cd* cd) const { cd_delete(cd); }
};

std::mutex& LibcueMutex() {
  static std::mutex mutex;  // libcue's parser keeps its state in globals
  return mutex;
}

}  // namespace

bool IsCueSheetName(std::string_view fileName) {
  return fileName.size() > 4 && EqualsIgnoringAsciiCase(fileName.substr(fileName.size() - 4), ".cue") &&
         fileName[fileName.size() - 5] != '/';
}

std::string CueSheetText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return MakeValidUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return MakeValidUtf8(FromUtf16(bytes.substr(2), "UTF-16LE"));
  if (bytes.starts_with("\xFE\xFF")) return MakeValidUtf8(FromUtf16(bytes.substr(2), "UTF-16BE"));
  if (IsValidUtf8(bytes)) return std::string(bytes);
  if (std::optional<std::string> gbk = DecodeGbkDeclaredLatin1(bytes)) return std::move(*gbk);
  if (IsPlausibleLatin1(bytes)) return DecodeLatin1(bytes);
  if (std::optional<std::string> gbk = DecodeGbk(bytes)) return std::move(*gbk);
  return MakeValidUtf8(bytes);
}

std::optional<CueSheet> ParseCueSheet(std::string_view bytes) {
  if (bytes.size() > kMaxCueSheetBytes) return std::nullopt;
  const PlainSheet plain = MakePlain(CueSheetText(bytes));
  if (plain.numbers.empty()) return std::nullopt;

  std::lock_guard lock(LibcueMutex());
  const std::unique_ptr<Cd, CdDeleter> cd(cue_parse_string(plain.text.c_str()));
  if (!cd) return std::nullopt;
  CueSheet sheet;
  sheet.title = CdText(cd_get_cdtext(cd.get()), PTI_TITLE);
  sheet.performer = CdText(cd_get_cdtext(cd.get()), PTI_PERFORMER);
  const int count = std::min<int>(cd_get_ntrack(cd.get()), static_cast<int>(plain.numbers.size()));
  for (int i = 1; i <= count; ++i) {
    const ::Track* track = cd_get_track(cd.get(), i);
    if (!track) continue;
    const long start = track_get_index(track, 1);
    const char* file = track_get_filename(track);
    if (start < 0 || !file) continue;  // no INDEX 01: no place to play it from
    CueSheetTrack entry;
    entry.number = plain.numbers[static_cast<std::size_t>(i - 1)];
    entry.file = file;
    entry.title = CdText(track_get_cdtext(track), PTI_TITLE);
    entry.performer = CdText(track_get_cdtext(track), PTI_PERFORMER);
    entry.startFrame = static_cast<std::uint64_t>(start);
    sheet.tracks.push_back(std::move(entry));
  }
  if (sheet.tracks.empty()) return std::nullopt;
  return sheet;
}

}  // namespace catalog
