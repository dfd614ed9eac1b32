#include "catalog/scan/legacy_text.h"

#include <cstddef>
#include <cstdint>

#include "catalog/scan/iconv_converter.h"
#include "catalog/text/utf8.h"

namespace catalog {
namespace {

// Converters are not thread-safe; each thread keeps its own, opened on first use.
IconvConverter& GbkConverter() {
  thread_local IconvConverter converter("UTF-8", "GB18030");
  return converter;
}

IconvConverter& Windows1252Converter() {
  thread_local IconvConverter converter("UTF-8", "WINDOWS-1252");
  return converter;
}

bool IsHigh(unsigned char byte) { return byte >= 0x80; }

bool IsAsciiLetter(unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

// À..ÿ less × and ÷.
bool IsLatin1Letter(unsigned char byte) { return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7; }

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (IsHigh(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The code points of valid UTF-8 text, one at a time.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  bool Next(std::uint32_t& point) {
    if (pos_ >= text_.size()) return false;
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    int extra = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead < 0xE0) {
      point = lead & 0x1F;
      extra = 1;
    } else if (lead < 0xF0) {
      point = lead & 0x0F;
      extra = 2;
    } else {
      point = lead & 0x07;
      extra = 3;
    }
    ++pos_;
    for (; extra > 0 && pos_ < text_.size(); --extra, ++pos_) {
      point = (point << 6) | (static_cast<unsigned char>(text_[pos_]) & 0x3F);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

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
  CodePoints points(utf8);
  std::uint32_t point = 0;
  while (points.Next(point)) {
    if (IsCjk(point)) return true;
  }
  return false;
}

// GB 18030 to UTF-8. With `allowCutEnd`, an incomplete character at the very end is
// dropped rather than failing the whole text.
std::optional<std::string> DecodeGb18030(std::string_view bytes, bool allowCutEnd) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  const IconvConverter::Outcome outcome = GbkConverter().Convert(bytes, out);
  if (outcome != IconvConverter::Outcome::kConverted &&
      !(allowCutEnd && outcome == IconvConverter::Outcome::kTruncated)) {
    return std::nullopt;
  }
  CodePoints points(out);
  std::uint32_t point = 0;
  while (points.Next(point)) {
    if (IsPrivateUse(point)) return std::nullopt;
  }
  return out;
}

}  // namespace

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
    if (length == 1) {
      ++latin1Runs;
      continue;
    }
    const bool letters = length == 2 && IsLatin1Letter(static_cast<unsigned char>(bytes[start])) &&
                         IsLatin1Letter(static_cast<unsigned char>(bytes[start + 1]));
    const bool touchesLetter = (start > 0 && IsAsciiLetter(static_cast<unsigned char>(bytes[start - 1]))) ||
                               (i < bytes.size() && IsAsciiLetter(static_cast<unsigned char>(bytes[i])));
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
  if (!decoded || !HoldsCjk(*decoded)) return std::nullopt;
  return decoded;
}

std::string DecodeLatin1(std::string_view bytes) {
  bool windows1252 = false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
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
    if (Windows1252Converter().Convert(defined, out) == IconvConverter::Outcome::kConverted) return out;
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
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
  if (tagIsGbk) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (readings[i] != Reading::kUtf8 && readings[i] != Reading::kLatin1) continue;
      if (std::optional<std::string> gbk = DecodeGb18030(fields[i], true)) out[i] = std::move(*gbk);
    }
  }
  return out;
}

}  // namespace catalog
