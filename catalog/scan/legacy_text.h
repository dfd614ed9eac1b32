// Text that an old tagger wrote in GBK (code page 936) while declaring it Latin-1, as
// ID3v1 tags and ID3v2.3 frames often hold for Chinese names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace catalog {

// When `latin1Bytes` (one byte per character, as the tag declared it) form valid GBK
// holding at least one CJK character and do not read as plausible Latin-1 text, the
// text as GBK in UTF-8; nothing otherwise (the caller keeps the Latin-1 reading).
std::optional<std::string> DecodeGbkDeclaredLatin1(std::string_view latin1Bytes);

// Plain GBK (or GB 18030) bytes to UTF-8; nothing when they are not valid GBK.
std::optional<std::string> DecodeGbk(std::string_view bytes);

}  // namespace catalog
