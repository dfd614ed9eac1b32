/*
 * Parses the typed parameters that endpoints read from a Call, and wraps every answer in one
 * envelope: Envelope fills the shared attributes, the three answer builders add their content, and
 * Write serializes the tree as JSON or XML. Both forms are sent with HTTP status 200, errors
 * included, so the outcome is carried only by the status attribute.
 */
#include "catalog/subsonic/api_call.h"

#include <charconv>

namespace catalog::subsonic {
namespace {

Node Envelope(bool ok, const std::string& serverVersion) {
  Node root("subsonic-response");
  root.Set("status", ok ? "ok" : "failed")
      .Set("version", kApiVersion)
      .Set("type", kServerType)
      .Set("serverVersion", serverVersion)
      .Set("openSubsonic", true);
  return root;
}

front::Answer Write(bool json, Node root) {
  if (json) {
    // JSON nests the root's object under a subsonic-response key; the namespace attribute is added
    // only on the XML path, so JSON never carries it.
    return front::TextAnswer(200, "{\"subsonic-response\":" + root.ToJson() + "}", "application/json");
  }
  root.Set("xmlns", "http://subsonic.org/restapi");
  return front::TextAnswer(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root.ToXml() + "\n",
                           "text/xml; charset=utf-8");
}

}  // namespace

std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading minus but no plus sign or spaces, and the end test refuses
  // trailing text: "12" gives 12, while "12a" and " 12" give nothing.
  if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> Call::IntParam(std::string_view name, std::int64_t fallback) const {
  const auto text = Param(name);
  // An empty value counts as absent, so rating= gives the fallback.
  if (!text || text->empty()) return fallback;
  return WholeNumber(*text);
}

std::vector<std::string> Call::Params(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : params) {
    if (key == name) values.push_back(value);
  }
  return values;
}

std::optional<bool> Call::BoolParam(std::string_view name, bool fallback) const {
  const auto text = Param(name);
  if (!text || text->empty()) return fallback;
  if (*text == "true") return true;
  if (*text == "false") return false;
  return std::nullopt;
}

front::Answer OkAnswer(bool json, std::optional<Node> payload, const std::string& serverVersion) {
  Node root = Envelope(true, serverVersion);
  if (payload) root.Add(std::move(*payload));
  return Write(json, std::move(root));
}

front::Answer OkListAnswer(bool json, const std::string& name, std::vector<Node> items,
                           const std::string& serverVersion) {
  Node root = Envelope(true, serverVersion);
  root.List(name) = std::move(items);
  return Write(json, std::move(root));
}

front::Answer ErrorAnswer(bool json, ApiError code, const std::string& message,
                          const std::string& serverVersion) {
  Node root = Envelope(false, serverVersion);
  root.Add(Node("error").Set("code", static_cast<int>(code)).Set("message", message));
  return Write(json, std::move(root));
}

}  // namespace catalog::subsonic
