/*
 * Builds an answer as a tree of Nodes and writes it as XML or JSON. A Node holds ordered
 * attributes (text, number or truth value), an optional text, and members. A member is one child
 * from Add, or a named list of nodes or bare values from List and Values. Set and SetText make
 * text valid UTF-8 on the way in, so the writers only escape it.
 */
#include "catalog/subsonic/response_tree.h"

#include <algorithm>

#include "catalog/text/utf8.h"

namespace catalog::subsonic {
namespace {

// Text for XML: markup characters escaped, and characters XML 1.0 cannot hold (control
// characters but tab and line breaks) left out.
void AppendXmlText(std::string& out, std::string_view text) {
  // Bytes at or above 0x20 pass unchanged, so multi-byte UTF-8 sequences stay whole.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Tab and line breaks go as character references because the same text fills attribute
      // values, where XML turns them, written literally, into spaces.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      // Bytes from 0x80 up are copied as they are; attribute values and text were made valid UTF-8
      // by Set and SetText.
      out += c;
    }
  }
  out += '"';
}

void AppendXmlValue(std::string& out, const AttributeValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    AppendXmlText(out, *text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else {
    out += std::get<bool>(value) ? "true" : "false";
  }
}

void AppendJsonValue(std::string& out, const AttributeValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    AppendJsonString(out, *text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else {
    out += std::get<bool>(value) ? "true" : "false";
  }
}

}  // namespace

Node& Node::Set(std::string name, std::string_view value) {
  // Names from the disk may be bytes of another encoding: the answer stays UTF-8.
  attributes_.emplace_back(std::move(name), IsValidUtf8(value) ? std::string(value) : MakeValidUtf8(value));
  return *this;
}

Node& Node::Set(std::string name, std::int64_t value) {
  attributes_.emplace_back(std::move(name), value);
  return *this;
}

Node& Node::Set(std::string name, bool value) {
  attributes_.emplace_back(std::move(name), value);
  return *this;
}

Node& Node::SetText(std::string text) {
  text_ = IsValidUtf8(text) ? std::move(text) : MakeValidUtf8(text);
  return *this;
}

Node& Node::Values(std::string name, std::vector<AttributeValue> values) {
  // A values member counts as a list, so JSON writes it as an array even with one value.
  members_.push_back(Member{true, std::move(name), {}, std::move(values)});
  return *this;
}

Node& Node::Add(Node child) {
  // Each Add makes a member of its own, named after the child and not a list. The reference
  // returned is to the stored child, not the argument.
  Member member;
  member.name = child.name_;
  member.nodes.push_back(std::move(child));
  members_.push_back(std::move(member));
  return members_.back().nodes.back();
}

std::vector<Node>& Node::List(const std::string& name) {
  // Only list members are searched, so a name used by Add gets a separate list member.
  const auto found = std::find_if(members_.begin(), members_.end(), [&name](const Member& member) {
    return member.list && member.name == name;
  });
  if (found != members_.end()) return found->nodes;
  members_.push_back(Member{true, name, {}, {}});
  return members_.back().nodes;
}

const AttributeValue* Node::Attribute(std::string_view name) const {
  const auto found = std::find_if(attributes_.begin(), attributes_.end(),
                                  [name](const auto& attribute) { return attribute.first == name; });
  return found == attributes_.end() ? nullptr : &found->second;
}

std::string Node::ToXml() const {
  std::string out;
  WriteXml(out);
  return out;
}

std::string Node::ToJson() const {
  std::string out;
  WriteJson(out);
  return out;
}

void Node::WriteXml(std::string& out) const {
  out += '<';
  out += name_;
  for (const auto& [name, value] : attributes_) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendXmlValue(out, value);
    out += '"';
  }
  // Members with no nodes or values count as nothing here, so an element with only attributes and
  // empty lists closes itself as a single tag.
  const bool empty = !text_ && std::all_of(members_.begin(), members_.end(), [](const Member& member) {
    return member.nodes.empty() && member.values.empty();
  });
  if (empty) {
    out += "/>";
    return;
  }
  out += '>';
  if (text_) AppendXmlText(out, *text_);
  for (const Member& member : members_) {
    for (const Node& node : member.nodes) node.WriteXml(out);
    for (const AttributeValue& value : member.values) {
      // Each value of a list becomes its own element named after the member.
      out += '<' + member.name + '>';
      AppendXmlValue(out, value);
      out += "</" + member.name + '>';
    }
  }
  out += "</";
  out += name_;
  out += '>';
}

void Node::WriteJson(std::string& out) const {
  out += '{';
  bool first = true;
  const auto key = [&out, &first](std::string_view name) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, name);
    out += ':';
  };
  for (const auto& [name, value] : attributes_) {
    key(name);
    AppendJsonValue(out, value);
  }
  if (text_) {
    // The text goes under the key "value", after the attributes.
    key("value");
    AppendJsonString(out, *text_);
  }
  for (const Member& member : members_) {
    key(member.name);
    if (!member.list) {
      // A member that is not a list came from Add and holds exactly one node.
      member.nodes.front().WriteJson(out);
      continue;
    }
    // An empty list still writes its key and [], whereas XML writes nothing for it.
    out += '[';
    for (std::size_t i = 0; i < member.nodes.size(); ++i) {
      if (i > 0) out += ',';
      member.nodes[i].WriteJson(out);
    }
    for (std::size_t i = 0; i < member.values.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonValue(out, member.values[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace catalog::subsonic
