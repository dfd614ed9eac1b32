/*
 * Turns 8-bit tag and name text into UTF-8 by choosing between a GBK reading (through GB 18030)
 * and a Latin-1 reading. IsPlausibleLatin1 scores runs of high bytes, and DecodeGbkDeclaredLatin1
 * tries GBK only when that score fails, then demands CJK output. DecodeLatin1DeclaredTag reads
 * each field alone, then, once any field came out GBK, reads its UTF-8 and Latin-1 fields again as
 * GBK. All iconv work goes through two converters per thread, shared by every call made on that
 * thread.
 */
#include "catalog/scan/legacy_text.h"

#include <cstddef>
#include <cstdint>

#include "catalog/scan/whole_conversion.h"
#include "catalog/text/utf8.h"
#include "platform/base/ascii.h"

namespace catalog {
namespace {

// Converters are not thread-safe; each thread keeps its own, opened on first use.
const vorel::platform::IconvConverter& GbkConverter() {
  // GB 18030 is a superset of GBK, so this one converter serves both; the thread_local object is
  // built at the first call on each thread.
  thread_local const vorel::platform::IconvConverter converter("UTF-8", "GB18030");
  return converter;
}

const vorel::platform::IconvConverter& Windows1252Converter() {
  thread_local const vorel::platform::IconvConverter converter("UTF-8", "WINDOWS-1252");
  return converter;
}

bool IsHigh(unsigned char byte) { return byte >= 0x80; }

// À..ÿ less × and ÷.
bool IsLatin1Letter(unsigned char byte) { return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7; }

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (IsHigh(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Covers the BMP private-use area U+E000..U+F8FF and everything from U+F0000 up, which is planes
// 15 and 16.
bool IsPrivateUse(std::uint32_t point) { return (point >= 0xE000 && point <= 0xF8FF) || point >= 0xF0000; }

bool IsCjk(std::uint32_t point) {
  return (point >= 0x3000 && point <= 0x303F) ||  // CJK symbols and punctuation
         (point >= 0x3400 && point <= 0x4DBF) ||  // extension A
         (point >= 0x4E00 && point <= 0x9FFF) ||  // unified ideographs
         (point >= 0xF900 && point <= 0xFAFF) ||  // compatibility ideographs
         (point >= 0xFF00 && point <= 0xFFEF) ||  // full-width and half-width forms
         (point >= 0x20000 && point <= 0x2FFFF);  // supplementary ideographs
}

bool HoldsCjk(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (IsCjk(NextCodePoint(utf8, pos))) return true;
  }
  return false;
}

// GB 18030 to UTF-8. With `allowCutEnd`, an incomplete character at the very end is
// dropped rather than failing the whole text.
std::optional<std::string> DecodeGb18030(std::string_view bytes, bool allowCutEnd) {
  // A zero byte is valid GB 18030 and maps to U+0000, so it has to be refused here; the converter
  // would let it through.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  const ConversionOutcome outcome = ConvertWhole(GbkConverter(), bytes, out);
  if (outcome != ConversionOutcome::kConverted &&
      !(allowCutEnd && outcome == ConversionOutcome::kTruncated)) {
    return std::nullopt;
  }
  // Private-use output means the bytes fell into GB 18030's user-defined areas, so the whole
  // reading is refused.
  for (std::size_t pos = 0; pos < out.size();) {
    if (IsPrivateUse(NextCodePoint(out, pos))) return std::nullopt;
  }
  return out;
}

}  // namespace

// Each maximal run of high bytes counts once. "Motörhead" has one run of length 1, so 1 >= 0 and
// it is plausible. The six bytes behind "ÕÅÑ§ÓÑ" form one run of length 6, so 0 >= 1 fails. Text
// with no high byte gives 0 >= 0, which is true.
bool IsPlausibleLatin1(std::string_view bytes) {
  int latin1Runs = 0;
  int otherRuns = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!IsHigh(static_cast<unsigned char>(bytes[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < bytes.size() && IsHigh(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::size_t length = i - start;
    // A run of one byte counts as Latin-1 whatever its neighbours are; the continue is correct
    // because i already points past the run.
    if (length == 1) {
      ++latin1Runs;
      continue;
    }
    const bool letters = length == 2 && IsLatin1Letter(static_cast<unsigned char>(bytes[start])) &&
                         IsLatin1Letter(static_cast<unsigned char>(bytes[start + 1]));
    const bool touchesLetter = (start > 0 && vorel::platform::IsAsciiLetter(bytes[start - 1])) ||
                               (i < bytes.size() && vorel::platform::IsAsciiLetter(bytes[i]));
    if (letters && touchesLetter) {
      ++latin1Runs;
    } else {
      ++otherRuns;
    }
  }
  return latin1Runs >= otherRuns;
}

std::optional<std::string> DecodeGbk(std::string_view bytes) { return DecodeGb18030(bytes, false); }

std::optional<std::string> DecodeGbkDeclaredLatin1(std::string_view latin1Bytes) {
  if (IsAscii(latin1Bytes) || IsPlausibleLatin1(latin1Bytes)) return std::nullopt;
  std::optional<std::string> decoded = DecodeGb18030(latin1Bytes, true);
  // Valid GB 18030 that holds no CJK character, such as symbols alone, is left to the Latin-1
  // reading.
  if (!decoded || !HoldsCjk(*decoded)) return std::nullopt;
  return decoded;
}

std::string DecodeLatin1(std::string_view bytes) {
  bool windows1252 = false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Any byte in 0x80..0x9F selects the Windows-1252 path; all other text skips iconv entirely.
    if (byte >= 0x80 && byte <= 0x9F) windows1252 = true;
  }
  if (windows1252) {
    std::string defined;
    defined.reserve(bytes.size());
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D) defined.push_back(c);
    }
    std::string out;
    // Any outcome other than kConverted falls through to the direct mapping below, which uses the
    // unfiltered bytes.
    if (ConvertWhole(Windows1252Converter(), defined, out) == ConversionOutcome::kConverted) return out;
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // This gives two-byte UTF-8 for U+0080..U+00FF. For 0xE9 (é), 0xC0|0x03 gives 0xC3 and
      // 0x80|0x29 gives 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> DecodeLatin1DeclaredTag(std::span<const std::string> fields) {
  enum class Reading { kAscii, kUtf8, kGbk, kLatin1 };
  std::vector<Reading> readings;
  std::vector<std::string> out;
  readings.reserve(fields.size());
  out.reserve(fields.size());
  // This flag is set by the first field that DecodeGbkDeclaredLatin1 accepts; readings records
  // which branch produced each out[i] for the second pass.
  bool tagIsGbk = false;
  for (const std::string& field : fields) {
    if (IsAscii(field)) {
      readings.push_back(Reading::kAscii);
      out.push_back(field);
    } else if (IsValidUtf8(field)) {
      readings.push_back(Reading::kUtf8);
      out.push_back(field);
    } else if (std::optional<std::string> gbk = DecodeGbkDeclaredLatin1(field)) {
      readings.push_back(Reading::kGbk);
      out.push_back(std::move(*gbk));
      tagIsGbk = true;
    } else {
      readings.push_back(Reading::kLatin1);
      out.push_back(DecodeLatin1(field));
    }
  }
  // The second pass replaces a UTF-8 or Latin-1 field when it decodes as GB 18030 with a cut end
  // allowed, without the plausibility and CJK tests. ASCII and kGbk fields stay as they are, and a
  // field that fails to decode keeps its first reading.
  if (tagIsGbk) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (readings[i] != Reading::kUtf8 && readings[i] != Reading::kLatin1) continue;
      if (std::optional<std::string> gbk = DecodeGb18030(fields[i], true)) out[i] = std::move(*gbk);
    }
  }
  return out;
}

}  // namespace catalog
