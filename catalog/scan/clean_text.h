// The clean form in which the scan hands out names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace catalog {

// Names are cut to this many bytes (at a character boundary), whatever a tag holds.
inline constexpr std::size_t kMaxTextBytes = 1024;

// `text` without ASCII blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// `text` cut to at most `maxBytes` without splitting a UTF-8 sequence.
void ClipUtf8(std::string& text, std::size_t maxBytes);

// The clean form of a name: valid UTF-8 (ill-formed sequences become U+FFFD), no control
// characters (line breaks and tabs become blanks), no invisible format characters
// (zero-width space and joiners, BOM, bidi marks, soft hyphen), every run of white space
// one ASCII blank, no blanks at either end, at most kMaxTextBytes.
std::string CleanText(std::string_view text);

}  // namespace catalog
