#include "catalog/text/fold.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>
#include <utility>
#include <vector>

#include "catalog/text/utf8.h"

namespace catalog {
namespace {

// OpenCC's character table alone: no phrase table, so that each character converts on
// its own.
constexpr const char* kCharacterConfig = R"({
  "name": "Traditional to Simplified Chinese, character by character",
  "segmentation": {"type": "mmseg", "dict": {"type": "ocd2", "file": "TSCharacters.ocd2"}},
  "conversion_chain": [{"dict": {"type": "ocd2", "file": "TSCharacters.ocd2"}}]
})";
constexpr const char* kOpenccDataDir = "/usr/share/opencc/";

// The blocks of CJK ideographs that the table can hold.
constexpr std::pair<gunichar, gunichar> kHanBlocks[] = {
    {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2A6DF}};

bool IsHan(gunichar c) {
  return std::any_of(std::begin(kHanBlocks), std::end(kHanBlocks),
                     [c](const auto& block) { return c >= block.first && c <= block.second; });
}

// The characters that the traditional-to-simplified table changes, sorted by code point.
struct FoldTable {
  std::vector<std::pair<gunichar, std::string>> changes;
  std::string error;

  const std::string* Find(gunichar c) const {
    const auto it = std::lower_bound(changes.begin(), changes.end(), c,
                                     [](const auto& entry, gunichar key) { return entry.first < key; });
    return it != changes.end() && it->first == c ? &it->second : nullptr;
  }
};

// Converts every ideograph of the blocks in one call, one per line, and keeps the lines
// that changed.
FoldTable BuildFoldTable() {
  FoldTable table;
  std::string all;
  std::vector<gunichar> characters;
  for (const auto& [first, last] : kHanBlocks) {
    for (gunichar c = first; c <= last; ++c) {
      char buffer[8];
      all.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
      all.push_back('\n');
      characters.push_back(c);
    }
  }
  std::string converted;
  try {
    opencc::Config config;
    converted = config.NewFromString(kCharacterConfig, kOpenccDataDir)->Convert(all);
  } catch (const std::exception& e) {
    table.error = std::string("cannot load OpenCC's character table: ") + e.what();
    return table;
  }
  std::size_t start = 0;
  for (const gunichar c : characters) {
    const std::size_t end = converted.find('\n', start);
    if (end == std::string::npos) {
      table.changes.clear();
      table.error = "OpenCC's character table gave an unexpected answer";
      return table;
    }
    std::string line = converted.substr(start, end - start);
    char buffer[8];
    if (line != std::string_view(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)))) {
      table.changes.emplace_back(c, std::move(line));
    }
    start = end + 1;
  }
  return table;
}

const FoldTable& Table() {
  static const FoldTable table = BuildFoldTable();
  return table;
}

// What each ASCII character becomes.
enum class AsciiFold : std::uint8_t { kKeep, kLower, kBlank, kDrop };

constexpr std::array<AsciiFold, 128> MakeAsciiFolds() {
  std::array<AsciiFold, 128> folds{};
  for (int c = 0; c < 0x20; ++c) folds[c] = AsciiFold::kDrop;
  folds[0x7F] = AsciiFold::kDrop;
  for (const char c : std::string_view(" \t\n\v\f\r_"))
    folds[static_cast<unsigned char>(c)] = AsciiFold::kBlank;
  // The punctuation categories' ASCII members, and the symbols dropped with them.
  for (const char c : std::string_view("!\"#%&'()*,-./:;?@[\\]{}+~|`"))
    folds[static_cast<unsigned char>(c)] = AsciiFold::kDrop;
  for (int c = 'A'; c <= 'Z'; ++c) folds[c] = AsciiFold::kLower;
  return folds;
}
constexpr std::array<AsciiFold, 128> kAsciiFolds = MakeAsciiFolds();

// Dropped like punctuation although Unicode files them as symbols or modifier letters:
// the accents and modifier letters written for an apostrophe, and the minus sign. (Their
// ASCII kin are in kAsciiFolds.) Looked at before decomposition, which would turn ´ into
// a blank and a mark.
constexpr gunichar kDroppedSymbols[] = {0x00B4, 0x02B9, 0x02BA, 0x02BB, 0x02BC, 0x02BD, 0x2212};

// Lower-case letters that Unicode does not decompose but that readers take for a plain
// letter (or two), and the final sigma, which case folding makes a plain one.
struct PlainSpelling {
  gunichar letter;
  std::string_view plain;
};
constexpr PlainSpelling kPlainSpellings[] = {
    {0x00DF, "ss"}, {0x00E6, "ae"}, {0x00F0, "d"}, {0x00F8, "o"},  {0x00FE, "th"}, {0x0111, "d"},
    {0x0127, "h"},  {0x0131, "i"},  {0x0142, "l"}, {0x0153, "oe"}, {0x0167, "t"},  {0x03C2, "\u03C3"}};

const PlainSpelling* FindPlainSpelling(gunichar c) {
  if (c > 0x03C2) return nullptr;
  for (const PlainSpelling& spelling : kPlainSpellings) {
    if (spelling.letter == c) return &spelling;
  }
  return nullptr;
}

bool IsPunctuation(GUnicodeType type) {
  switch (type) {
    case G_UNICODE_CONNECT_PUNCTUATION:
    case G_UNICODE_DASH_PUNCTUATION:
    case G_UNICODE_CLOSE_PUNCTUATION:
    case G_UNICODE_FINAL_PUNCTUATION:
    case G_UNICODE_INITIAL_PUNCTUATION:
    case G_UNICODE_OTHER_PUNCTUATION:
    case G_UNICODE_OPEN_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// Scripts whose letters lose their marks; marks after symbols, digits and blanks go too.
bool LosesMarks(GUnicodeScript script) {
  return script == G_UNICODE_SCRIPT_LATIN || script == G_UNICODE_SCRIPT_GREEK ||
         script == G_UNICODE_SCRIPT_CYRILLIC || script == G_UNICODE_SCRIPT_COMMON ||
         script == G_UNICODE_SCRIPT_INHERITED;
}

bool IsVariationSelector(gunichar c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D);
}

// Hangul vowel and final jamo, which join the syllable before them.
bool IsTrailingJamo(gunichar c) { return (c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2); }

// Katakana that have a hiragana twin, and their twins 0x60 lower.
gunichar ToHiragana(gunichar c) {
  return (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE ? c - 0x60 : c;
}

// Builds the folded text one character at a time.
class Folder {
 public:
  Folder(const FoldTable& table, std::size_t size) : table_(table) { out_.reserve(size); }

  // One character of the text, before decomposition.
  void Add(gunichar c) {
    if (c < 0x80) return AddDecomposed(c);
    if (g_unichar_type(c) == G_UNICODE_FORMAT) return;
    if (std::find(std::begin(kDroppedSymbols), std::end(kDroppedSymbols), c) != std::end(kDroppedSymbols))
      return;
    if (c >= 0xAC00 && c <= 0xD7A3) return Append(c, false);  // a Hangul syllable is its own form
    gunichar decomposed[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    const gsize count = g_unichar_fully_decompose(c, TRUE, decomposed, G_UNICHAR_MAX_DECOMPOSITION_LENGTH);
    for (gsize i = 0; i < count; ++i) AddDecomposed(decomposed[i]);
  }

  std::string Take() { return std::move(out_); }

 private:
  void AddDecomposed(gunichar c) {
    if (c < 0x80) {
      switch (kAsciiFolds[c]) {
        case AsciiFold::kKeep:
          return Append(c, true);
        case AsciiFold::kLower:
          return Append(c - 'A' + 'a', true);
        case AsciiFold::kBlank:
          return Blank();
        case AsciiFold::kDrop:
          return;
      }
    }
    c = g_unichar_tolower(c);
    if (g_unichar_ismark(c)) return AddMark(c);
    if (g_unichar_isspace(c)) return Blank();
    const GUnicodeType type = g_unichar_type(c);
    if (type == G_UNICODE_CONNECT_PUNCTUATION) return Blank();
    if (IsPunctuation(type) || type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT) return;
    if (std::find(std::begin(kDroppedSymbols), std::end(kDroppedSymbols), c) != std::end(kDroppedSymbols))
      return;
    if (const PlainSpelling* spelling = FindPlainSpelling(c)) {
      for (std::size_t i = 0; i < spelling->plain.size();) AddDecomposed(NextCodePoint(spelling->plain, i));
      return;
    }
    if (IsTrailingJamo(c) && Compose(c)) return;
    if (IsHan(c)) {
      if (const std::string* simplified = table_.Find(c)) {
        StartPiece();
        out_ += *simplified;
        last_ = 0;
        stripsMarks_ = false;
        return;
      }
    }
    c = ToHiragana(c);
    Append(c, LosesMarks(g_unichar_get_script(c)));
  }

  void AddMark(gunichar mark) {
    if (IsVariationSelector(mark) || stripsMarks_) return;
    if (!Compose(mark)) Append(mark, false);
  }

  // Joins `next` to the last character when Unicode has one character for both.
  bool Compose(gunichar next) {
    gunichar both = 0;
    if (last_ == 0 || !g_unichar_compose(last_, next, &both)) return false;
    out_.resize(lastStart_);
    Put(both);
    return true;
  }

  void Blank() {
    pendingBlank_ = !out_.empty();
    last_ = 0;
    stripsMarks_ = true;
  }

  // Writes the blank that a run of blanks before this character left.
  void StartPiece() {
    if (pendingBlank_) out_.push_back(' ');
    pendingBlank_ = false;
  }

  void Append(gunichar c, bool stripsMarks) {
    StartPiece();
    Put(c);
    stripsMarks_ = stripsMarks;
  }

  void Put(gunichar c) {
    lastStart_ = out_.size();
    last_ = c;
    char buffer[8];
    out_.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
  }

  const FoldTable& table_;
  std::string out_;
  bool pendingBlank_ = false;
  bool stripsMarks_ = true;  // marks after the last character go
  gunichar last_ = 0;        // the last character written, when a mark may join it
  std::size_t lastStart_ = 0;
};

std::string FoldAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (const char byte : text) {
    char c = byte;
    switch (kAsciiFolds[static_cast<unsigned char>(c)]) {
      case AsciiFold::kDrop:
        continue;
      case AsciiFold::kBlank:
        pendingBlank = !out.empty();
        continue;
      case AsciiFold::kLower:
        c = static_cast<char>(c - 'A' + 'a');
        break;
      case AsciiFold::kKeep:
        break;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool LoadFoldTable(std::string& error) {
  error = Table().error;
  return error.empty();
}

std::string FoldForSearch(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return FoldAscii(text);
  const std::string valid = MakeValidUtf8(text);
  Folder folder(Table(), valid.size());
  for (std::size_t i = 0; i < valid.size();) folder.Add(NextCodePoint(valid, i));
  return folder.Take();
}

}  // namespace catalog
