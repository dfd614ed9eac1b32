// The head of an answer as the front writes it: the status line with the standard reason
// phrase, the router's header fields (a name given twice keeps its last value, in the
// place of the last; values trimmed of blanks), then Connection as the version and
// keep-alive need it, then Content-Length when a length is known. The router's own
// Connection and Content-Length fields are left out: those are the front's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace catalog::front {

// Appends the head, its empty line included, to `out`. `version` is the request's (11:
// HTTP/1.1).
void AppendAnswerHead(std::string& out, unsigned version, int status,
                      const std::vector<std::pair<std::string, std::string>>& headers, bool keepAlive,
                      std::optional<std::uint64_t> contentLength);

}  // namespace catalog::front
