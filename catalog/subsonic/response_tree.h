// The answers of the Subsonic API as one small tree, written out as XML or as JSON.
//
// A node has typed attributes (text, whole number, true/false) and members in order: a
// single child, or a list of children of one name. Lists are kept apart from single
// children so that a list is a JSON array even when it holds one child or none; in XML
// both are elements of their name, in the order they were added. A node may carry text
// (lyrics): the element's text in XML, its "value" in JSON. A list may hold plain values
// instead of nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace catalog::subsonic {

using AttributeValue = std::variant<std::string, std::int64_t, bool>;

class Node {
 public:
  explicit Node(std::string name) : name_(std::move(name)) {}

  Node& Set(std::string name, std::string_view value);
  Node& Set(std::string name, const char* value) { return Set(std::move(name), std::string_view(value)); }
  Node& Set(std::string name, std::int64_t value);
  Node& Set(std::string name, int value) { return Set(std::move(name), static_cast<std::int64_t>(value)); }
  Node& Set(std::string name, bool value);
  Node& SetText(std::string text);

  // A list of plain values called `name`: elements holding each as text in XML, an array
  // of typed values in JSON.
  Node& Values(std::string name, std::vector<AttributeValue> values);
  // A single child, returned for filling in.
  Node& Add(Node child);
  // The list of children called `name`, made (empty) when new; its items are added to it.
  // The reference is good until the next Add or List on this node.
  std::vector<Node>& List(const std::string& name);

  const std::string& name() const { return name_; }
  // The attribute `name`, if set.
  const AttributeValue* Attribute(std::string_view name) const;

  std::string ToXml() const;   // this node as an element, UTF-8
  std::string ToJson() const;  // this node's content as a JSON object (its name is the caller's)

 private:
  struct Member {
    bool list = false;
    std::string name;
    std::vector<Node> nodes;             // one when not a list
    std::vector<AttributeValue> values;  // a list of plain values instead
  };
  void WriteXml(std::string& out) const;
  void WriteJson(std::string& out) const;

  std::string name_;
  std::vector<std::pair<std::string, AttributeValue>> attributes_;
  std::vector<Member> members_;
  std::optional<std::string> text_;
};

}  // namespace catalog::subsonic
