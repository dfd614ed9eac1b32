#include "catalog/text/fold.h"

#include <glib.h>

#include <algorithm>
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends `piece`, turning each run of blanks into one blank and leaving none at the start.
void AppendCollapsed(std::string& out, std::string_view piece, bool& pendingBlank) {
  for (const char c : piece) {
    if (IsBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
}

std::string FoldAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    AppendCollapsed(out, std::string_view(&c, 1), pendingBlank);
  }
  return out;
}

using GString = std::unique_ptr<gchar, decltype(&g_free)>;

}  // namespace

bool LoadFoldTable(std::string& error) {
  error = Table().error;
  return error.empty();
}

std::string FoldForSearch(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (text.find('\0') == std::string_view::npos) return FoldAscii(text);
  }
  const std::string valid = MakeValidUtf8(text);
  const GString normal(g_utf8_normalize(valid.data(), static_cast<gssize>(valid.size()), G_NORMALIZE_NFKC),
                       g_free);
  if (!normal) return FoldAscii(valid);
  const GString folded(g_utf8_casefold(normal.get(), -1), g_free);
  const FoldTable& table = Table();
  std::string out;
  out.reserve(valid.size());
  bool pendingBlank = false;
  for (const gchar* p = folded.get(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_isspace(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    char buffer[8];
    std::string_view piece(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    if (IsHan(c)) {
      if (const std::string* simplified = table.Find(c)) piece = *simplified;
    }
    AppendCollapsed(out, piece, pendingBlank);
  }
  return out;
}

}  // namespace catalog
