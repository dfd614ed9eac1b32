// UTF-8 checks and repairs shared by the service's layers (GLib's validator underneath).
#pragma once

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

}  // namespace catalog
