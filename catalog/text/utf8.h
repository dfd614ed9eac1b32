// UTF-8 checks and repairs shared by the service's layers (GLib's validator underneath).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalog {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates, values past
// U+10FFFF or zero bytes).
bool IsValidUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string MakeValidUtf8(std::string_view text);

// `text` without control characters (C0, DEL and C1); line breaks and tabs become one
// blank each, other controls are dropped. `text` must be valid UTF-8.
std::string WithoutControlCharacters(std::string_view text);

// The code point that starts at `text[pos]`, moving `pos` past it. Meant for valid
// UTF-8; a sequence cut short by the end of the text stands for its first byte alone.
inline std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (pos + length > text.size()) length = 1;
  std::uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  pos += length;
  return code;
}

}  // namespace catalog
