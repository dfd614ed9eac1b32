// One call of the Subsonic API as its endpoints see it (its parameters, from the query
// and a posted form, and who made it), and the answers they give: the
// `subsonic-response` document, XML unless the call asked for JSON (f=json), with the
// protocol version, the server's type and version and the OpenSubsonic flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/front/exchange.h"
#include "catalog/routes/url_codec.h"
#include "catalog/subsonic/response_tree.h"

namespace catalog::subsonic {

inline constexpr const char* kApiVersion = "1.16.1";
inline constexpr const char* kServerType = "vorel-catalog";

// The error codes of the API.
enum class ApiError {
  kGeneric = 0,
  kMissingParameter = 10,
  kWrongCredentials = 40,
  kNotAllowed = 50,
  kNotFound = 70,
};

struct Call {
  front::Request request;  // as it came (a copy: work may run after the front moved on)
  std::string endpoint;    // without ".view"
  QueryPairs params;       // the query's, then the form's
  bool json = false;
  std::string user;  // who it is from, once authenticated
  bool admin = false;

  std::optional<std::string> Param(std::string_view name) const { return QueryValue(params, name); }
  // Every value of a parameter given more than once (id=1&id=2), in order.
  std::vector<std::string> Params(std::string_view name) const;
  // A whole number parameter: `fallback` when absent, nothing when malformed.
  std::optional<std::int64_t> IntParam(std::string_view name, std::int64_t fallback) const;
  // "true" or "false": `fallback` when absent, nothing when anything else.
  std::optional<bool> BoolParam(std::string_view name, bool fallback) const;
};

// A whole number written in decimal, all of `text`; nothing otherwise.
std::optional<std::int64_t> WholeNumber(std::string_view text);

// The response document: status ok with `payload` as its content (none for an empty
// answer), or the error `code` with `message`.
front::Answer OkAnswer(bool json, std::optional<Node> payload, const std::string& serverVersion);
// Status ok with a list of `name` as its content.
front::Answer OkListAnswer(bool json, const std::string& name, std::vector<Node> items,
                           const std::string& serverVersion);
front::Answer ErrorAnswer(bool json, ApiError code, const std::string& message,
                          const std::string& serverVersion);

}  // namespace catalog::subsonic
