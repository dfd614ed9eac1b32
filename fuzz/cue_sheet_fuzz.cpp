// Fuzzes "cue sheet bytes -> tracks": CueSheetText and ParseCueSheet over libcue, for
// sheets in any encoding, whole or damaged. Properties: no crash, no hang; the text is
// valid UTF-8; a sheet read has 1 to 99 tracks numbered 1 to 99 that start within 10000
// minutes, and every name is valid UTF-8 without control characters, at most 1024 bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/scan/cue_sheet.h"
#include "catalog/text/utf8.h"
#include "fuzz_support.h"

namespace {

void CheckText(const std::string& text) {
  FUZZ_CHECK(text.size() <= 1024);
  FUZZ_CHECK(catalog::IsValidUtf8(text));
  FUZZ_CHECK(catalog::WithoutControlCharacters(text) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(catalog::IsValidUtf8(vorel::fuzz::WithoutZeros(catalog::CueSheetText(bytes))));
  const std::optional<catalog::CueSheet> sheet = catalog::ParseCueSheet(bytes);
  if (!sheet) return 0;
  CheckText(sheet->title);
  CheckText(sheet->performer);
  FUZZ_CHECK(!sheet->tracks.empty() && sheet->tracks.size() <= 99);
  for (const catalog::CueSheetTrack& track : sheet->tracks) {
    FUZZ_CHECK(track.number >= 1 && track.number <= 99);
    FUZZ_CHECK(track.startFrame < 10000ULL * 60 * 75);
    CheckText(track.title);
    CheckText(track.performer);
    FUZZ_CHECK(catalog::IsValidUtf8(track.file));
  }
  return 0;
}
