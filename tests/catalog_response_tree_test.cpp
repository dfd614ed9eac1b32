// The Subsonic answers' tree: one tree written as XML and as JSON, lists always JSON
// arrays (of none or one too), single children objects, values typed, and any text made
// safe for both (markup and quotes escaped, control characters, bytes that are not UTF-8).
#include <gtest/gtest.h>

#include "catalog/subsonic/response_tree.h"

namespace catalog::subsonic {
namespace {

TEST(ResponseTreeTest, ListsAndSingleChildrenAreKeptApart) {
  Node root("result");
  root.Set("count", 2).Set("valid", true).Set("name", "x");
  root.Add(Node("license").Set("valid", false));
  std::vector<Node>& one = root.List("song");
  one.push_back(Node("song").Set("id", "7"));
  root.List("album");  // an empty list
  root.Values("versions", {std::int64_t{1}, std::int64_t{2}});
  EXPECT_EQ(root.ToXml(),
            "<result count=\"2\" valid=\"true\" name=\"x\"><license valid=\"false\"/><song id=\"7\"/>"
            "<versions>1</versions><versions>2</versions></result>");
  EXPECT_EQ(
      root.ToJson(),
      "{\"count\":2,\"valid\":true,\"name\":\"x\",\"license\":{\"valid\":false},\"song\":[{\"id\":\"7\"}],"
      "\"album\":[],\"versions\":[1,2]}");
}

TEST(ResponseTreeTest, TextIsMadeSafeForBoth) {
  struct Case {
    const char* name;
    std::string value;
    const char* xml;
    const char* json;
  } cases[] = {
      {"markup", "a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;", "a<b>&\\\"c\\\""},
      {"line breaks and tabs", "1\n2\t3\r", "1&#10;2&#9;3&#13;", "1\\n2\\t3\\r"},
      {"control characters",
       std::string("a\x01"
                   "b\x1f",
                   4),
       "ab", "a\\u0001b\\u001f"},
      {"backslash", "a\\b", "a\\b", "a\\\\b"},
      {"not UTF-8", "caf\xe9", "caf\xef\xbf\xbd", "caf\xef\xbf\xbd"},
      {"UTF-8", "張學友", "張學友", "張學友"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node("n");
    node.Set("v", c.value);
    EXPECT_EQ(node.ToXml(), std::string("<n v=\"") + c.xml + "\"/>");
    EXPECT_EQ(node.ToJson(), std::string("{\"v\":\"") + c.json + "\"}");
    Node text("lyrics");
    text.SetText(c.value);
    EXPECT_EQ(text.ToXml(), std::string("<lyrics>") + c.xml + "</lyrics>");
    EXPECT_EQ(text.ToJson(), std::string("{\"value\":\"") + c.json + "\"}");
  }
}

}  // namespace
}  // namespace catalog::subsonic
