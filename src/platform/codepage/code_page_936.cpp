/*
 * Converts between code page 936, UTF-16 and UTF-8. Decoding runs iconv's table through
 * ConvertInChunks; where iconv stops, the skip step maps the user-defined areas and byte 0xFF
 * itself. Encoding first orders and composes combining marks, checking each composed candidate
 * with InCodePage. It then encodes on the thread's converter and maps private-use characters back
 * to bytes. UTF-8 and UTF-16 are converted by hand, and with no iconv converter only ASCII
 * survives.
 */
#include "platform/codepage/code_page_936.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/iconv_converter.h"

namespace vorel::platform {
namespace {

constexpr char16_t kUnknown = u'?';
constexpr char16_t kReplacement = 0xFFFD;

// Windows maps the three user-defined areas of the code page onto private-use
// characters; glibc's table leaves them out.
char16_t UserDefinedToUnicode(unsigned lead, unsigned trail) {
  // Six leads of 94 trails give 564 (0x234) characters, so the next area starts at U+E234; AAA1
  // gives U+E000 and ABA1 gives U+E05E.
  if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1 && trail <= 0xFE)
    return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
  // Seven leads of 94 give 0x292 more, so the third area starts at U+E4C6.
  if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE)
    return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
  // Trails 40-A0 without 7F give 96 per lead; trails above 7F move down one to close the gap, so
  // A140 gives U+E4C6 and A180 gives U+E505.
  if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F)
    return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) - (trail > 0x7F ? 1 : 0));
  // 0 means outside every area; no area can produce U+0000.
  return 0;
}

// The two bytes for a private-use character of the user-defined areas, or false.
bool UnicodeToUserDefined(char16_t unit, std::string& out) {
  unsigned lead = 0, trail = 0;
  if (unit >= 0xE000 && unit < 0xE234) {
    lead = 0xAA + (unit - 0xE000) / 94;
    trail = 0xA1 + (unit - 0xE000) % 94;
  } else if (unit >= 0xE234 && unit < 0xE4C6) {
    lead = 0xF8 + (unit - 0xE234) / 94;
    trail = 0xA1 + (unit - 0xE234) % 94;
  } else if (unit >= 0xE4C6 && unit <= 0xE765) {
    lead = 0xA1 + (unit - 0xE4C6) / 96;
    trail = 0x40 + (unit - 0xE4C6) % 96;
    // The inverse of the gap: U+E505 has offset 63, which gives trail 7F, bumped to 80, and lead
    // A1.
    if (trail >= 0x7F) ++trail;
  } else if (unit == 0xF8F5) {
    out.push_back(static_cast<char>(0xFF));
    return true;
  } else {
    return false;
  }
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(trail));
  return true;
}

bool IsTrailByte(unsigned b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// This thread's converter from UTF-16 to the code page.
const IconvConverter& Cp936Encoder() {
  // One per thread, so no two threads share iconv state. InCodePage resets it, so it is only
  // called before a conversion starts, never in the middle of one.
  thread_local const IconvConverter converter("CP936", "UTF-16LE");
  return converter;
}

// Whether the code page has `unit` as a character of its own.
bool InCodePage(char16_t unit) {
  const IconvConverter& converter = Cp936Encoder();
  // With no converter only ASCII counts as present.
  if (!converter.valid()) return unit < 0x80;
  converter.reset();
  char le[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char* in = le;
  size_t inLeft = sizeof le;
  char out[8];
  char* o = out;
  size_t oLeft = sizeof out;
  // True only when iconv took the whole unit; a unit it cannot map or only half reads fails.
  return iconv(converter.get(), &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1) && inLeft == 0;
}

int CombiningClass(char16_t unit) { return g_unichar_combining_class(unit); }

// Puts every run of combining marks into Unicode's canonical order.
void OrderMarks(std::u16string& units) {
  for (size_t i = 0; i < units.size();) {
    // Class 0 marks a starter; only runs of nonzero class are reordered.
    if (CombiningClass(units[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < units.size() && CombiningClass(units[end]) != 0) ++end;
    if (end - i > 1) {
      std::vector<gunichar> marks(units.begin() + static_cast<std::ptrdiff_t>(i),
                                  units.begin() + static_cast<std::ptrdiff_t>(end));
      // glib orders the marks by combining class, keeping the order of equal classes; the units
      // are widened to gunichar for it.
      g_unicode_canonical_ordering(marks.data(), marks.size());
      for (size_t k = 0; k < marks.size(); ++k) units[i + k] = static_cast<char16_t>(marks[k]);
    }
    i = end;
  }
}

// Unicode's canonical composition of each character with the combining marks after it,
// a composed character taken only where the code page has one. A mark that composes
// with nothing stays, and the conversion replaces it; the character before it is kept.
std::u16string ComposeForCodePage(std::u16string_view in) {
  // Text with no marks is returned unchanged, and the code page is never asked about it.
  if (std::none_of(in.begin(), in.end(), [](char16_t u) { return CombiningClass(u) != 0; }))
    return std::u16string(in);
  std::u16string units(in);
  OrderMarks(units);
  std::u16string out;
  out.reserve(units.size());
  std::optional<size_t> starter;
  // A mark is blocked from the starter when a kept mark of the same or a higher class stands
  // between them.
  int lastClass = 0;  // of the last mark kept since the starter; 0: none
  for (char16_t unit : units) {
    const int unitClass = CombiningClass(unit);
    if (unitClass == 0) {
      // The index into out lets later marks compose onto a character that is already composed.
      starter = out.size();
      lastClass = 0;
      out.push_back(unit);
      continue;
    }
    gunichar composed = 0;
    // For "e" followed by U+0301 the starter becomes é when the code page has it. Only single
    // units up to U+FFFF can go back into out or be tested by InCodePage. A mark before any
    // starter is always kept.
    if (starter && lastClass < unitClass && g_unichar_compose(out[*starter], unit, &composed) &&
        composed <= 0xFFFF && InCodePage(static_cast<char16_t>(composed))) {
      out[*starter] = static_cast<char16_t>(composed);
      continue;
    }
    lastClass = unitClass;
    out.push_back(unit);
  }
  return out;
}

// An odd last byte is dropped.
void AppendUtf16Le(std::u16string& out, const char* bytes, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

// Runs `input` through `converter` a buffer at a time, handing each converted piece to
// `take`. Where iconv stops at a sequence it cannot convert, `skip(at, left)` writes what
// stands for it and returns how many input bytes that used; 0 ends the conversion.
template <typename Take, typename Skip>
void ConvertInChunks(const IconvConverter& converter, std::string_view input, Take take, Skip skip) {
  // Clears state left by earlier use of this thread-local converter.
  converter.reset();
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[8192];
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(converter.get(), &in, &inLeft, &o, &oLeft);
    // errno is saved at once, because take runs before it is read and may change it.
    const int error = errno;
    take(buffer, static_cast<size_t>(o - buffer));
    if (r != static_cast<size_t>(-1) || error == E2BIG) continue;
    const size_t used = skip(in, inLeft);
    if (used == 0) break;
    in += used;
    inLeft -= used;
    // After a skipped sequence the converter starts clean at the next one.
    converter.reset();
  }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string Cp936ToUtf16(std::string_view bytes) {
  // The decoder is a thread-local converter of its own, separate from the encoder.
  thread_local const IconvConverter converter("UTF-16LE", "CP936");
  std::u16string out;
  out.reserve(bytes.size());
  if (!converter.valid()) {
    for (unsigned char b : bytes) out.push_back(b < 0x80 ? b : kUnknown);
    return out;
  }
  ConvertInChunks(
      converter, bytes, [&](const char* chunk, size_t n) { AppendUtf16Le(out, chunk, n); },
      [&](const char* at, size_t left) {
        const auto lead = static_cast<unsigned char>(at[0]);
        size_t used = 1;
        char16_t unit = kUnknown;
        if (lead == 0xFF) {
          unit = 0xF8F5;
        } else if (lead >= 0x81 && lead <= 0xFE && left >= 2 &&
                   IsTrailByte(static_cast<unsigned char>(at[1]))) {
          used = 2;
          if (char16_t u = UserDefinedToUnicode(lead, static_cast<unsigned char>(at[1]))) unit = u;
        }
        out.push_back(unit);
        return used;
      });
  return out;
}

std::string Utf16ToCp936(std::u16string_view units) {
  const IconvConverter& converter = Cp936Encoder();
  const std::u16string composed = ComposeForCodePage(units);
  std::string le;
  // Units are laid out as little-endian bytes, the input form the encoder expects.
  le.reserve(composed.size() * 2);
  for (char16_t u : composed) {
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  std::string out;
  out.reserve(composed.size() * 2);
  if (!converter.valid()) {
    for (char16_t u : composed) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
  }
  ConvertInChunks(
      converter, le, [&](const char* chunk, size_t n) { out.append(chunk, n); },
      [&](const char* at, size_t left) -> size_t {
        // Less than one whole unit left ends the conversion.
        if (left < 2) return 0;
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(at[0]) |
                                                (static_cast<unsigned char>(at[1]) << 8));
        if (UnicodeToUserDefined(unit, out)) return 2;
        out.push_back('?');
        // A surrogate pair the code page lacks gives one "?" for both units; a lone surrogate
        // takes two bytes.
        if (IsHighSurrogate(unit) && left >= 4) {
          const auto next = static_cast<char16_t>(static_cast<unsigned char>(at[2]) |
                                                  (static_cast<unsigned char>(at[3]) << 8));
          if (IsLowSurrogate(next)) return 4;
        }
        return 2;
      });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // By default one byte is used and gives U+FFFD.
    char32_t cp = kReplacement;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      cp = ((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3F);
      len = 3;
      // An overlong form or an encoded surrogate still uses all three bytes but gives a single
      // U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
           (bytes[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = kReplacement;
    }
    // U+1F600 becomes 0xF600 here, then D800+0x3D = D83D and DC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // The reverse: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Cp936ToUtf8(std::string_view bytes) { return Utf16ToUtf8(Cp936ToUtf16(bytes)); }

std::string Utf8ToCp936(std::string_view bytes) { return Utf16ToCp936(Utf8ToUtf16(bytes)); }

}  // namespace vorel::platform
