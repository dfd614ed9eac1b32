// Web addresses: which ones are, and references read against a link.
#include "platform/http/web_url.h"

#include <gtest/gtest.h>

namespace vorel::platform {
namespace {

TEST(WebUrl, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    std::string url;
    bool web;
  };
  const Case cases[] = {
      {"http://example.com/x.mp3", true},
      {"HTTPS://Example.com:8443/a?b=1", true},
      {"http://127.0.0.1:80/\xB0\xD9.mp3", true},  // code-page bytes in the path
      {"file:///etc/passwd", false},
      {"ftp://example.com/x.mp3", false},
      {"rtsp://example.com/x", false},
      {"/media/x.mp3", false},
      {"example.com/x.mp3", false},
      {"http://", false},
      {"http://example.com/a\nX-Injected: 1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebUrl(c.url), c.web) << c.url;
}

TEST(WebUrl, ReferencesResolveAgainstTheBase) {
  struct Case {
    std::string base, reference;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"http://h:8080/song/1/0", "/media/x.mp3", "http://h:8080/media/x.mp3"},
      {"https://h/a/b", "c.mp3", "https://h/a/c.mp3"},
      {"https://h/a/b", "../c.mp3", "https://h/c.mp3"},
      {"http://h/a", "//other.example/x.mp3", "http://other.example/x.mp3"},
      {"http://h/a?x=1", "?q=2", "http://h/a?q=2"},
      {"http://h/a", "/a b.mp3", "http://h/a%20b.mp3"},
      // A reference with a scheme of its own stays exactly as it is.
      {"http://h/a", "https://media.invalid/a%20b.mp3", "https://media.invalid/a%20b.mp3"},
      {"http://h/a", "file:///etc/passwd", "file:///etc/passwd"},
      {"http://h/a", "HTTP://Other/X", "HTTP://Other/X"},
      // Nothing to resolve against, or nothing readable.
      {"/relative", "/x.mp3", std::nullopt},
      {"file:///tmp/", "x.mp3", std::nullopt},
      {"http://h/a", "/x\ny", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveUrlReference(c.base, c.reference), c.resolved) << c.reference;
}

}  // namespace
}  // namespace vorel::platform
