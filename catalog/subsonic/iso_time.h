// Times as the API writes them (xs:dateTime in UTC with milliseconds:
// "2024-05-01T12:30:00.000Z"), and the clock the endpoints read.
#pragma once

#include <cstdint>
#include <string>

namespace catalog::subsonic {

std::string IsoTime(std::int64_t msSince1970);

// Milliseconds since 1970, now.
std::int64_t NowMs();

}  // namespace catalog::subsonic
