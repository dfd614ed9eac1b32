/*
 * Formats millisecond times as UTC ISO 8601 text with milliseconds, and reads the wall clock in
 * milliseconds.
 */
#include "catalog/subsonic/iso_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace catalog::subsonic {

std::string IsoTime(std::int64_t msSince1970) {
  const std::time_t seconds = static_cast<std::time_t>(msSince1970 / 1000);
  std::tm parts{};
  // gmtime_r fills the broken-down UTC time for whole seconds; the milliseconds are added from the
  // remainder below.
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(msSince1970 % 1000));
  return text;
}

std::int64_t NowMs() {
  // system_clock, not steady_clock, because the value is a calendar time that clients read.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace catalog::subsonic
