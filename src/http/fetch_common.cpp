/*
 * Holds the verb table and the header cleanup that both request routines use.
 */
#include "http/fetch_common.h"

#include <algorithm>
#include <array>

namespace vorel {

const char* HttpVerb(int method) {
  static constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                        "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // Numbers outside 0 to 7 fall back to "GET" rather than indexing past the table.
  return method >= 0 && method < static_cast<int>(kVerbs.size()) ? kVerbs[static_cast<std::size_t>(method)]
                                                                 : "GET";
}

Text WithoutZeroBytes(std::string bytes) {
  // Erase-remove drops every zero byte in one pass.
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return bytes;
}

}  // namespace vorel
