// ResolveRedirect against a real local server.
#include "http/resolve_redirect.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/local_http_server.h"
#include "support/test_tls.h"

namespace vorel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::Reply;

// Builds the reply every case serves: the given header lines, reason "Found" only for status 302,
// and a short body.
Reply Redirect(std::vector<std::string> headerLines, int status = 302) {
  Reply reply;
  reply.status = status;
  reply.reason = status == 302 ? "Found" : "OK";
  reply.headerLines = std::move(headerLines);
  reply.body = "body";
  return reply;
}

TEST(ResolveRedirect, GivesTheLocationOrTheLinkItself) {
  LocalHttpServer server;
  std::vector<std::string> filler;
  // 80 lines of 102 or 103 bytes each make over 8,000 bytes of header, so a Location found only
  // after them shows the whole header block is read.
  for (int i = 0; i < 80; ++i)
    filler.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(90, 'f'));
  std::vector<std::string> bigBlock = filler;
  bigBlock.push_back("Location: https://media.invalid/after-a-big-block.mp3");
  // A relative target lies on the link's own site.
  const std::string site = server.url("");
  struct Case {
    const char* path;
    std::vector<std::string> headerLines;
    int status;
    std::string expected;  // empty: the link itself
  } cases[] = {
      {"/plain", {"Location: https://media.invalid/a%20b.mp3"}, 302, "https://media.invalid/a%20b.mp3"},
      {"/lower", {"location:    /relative/x.flac"}, 302, site + "/relative/x.flac"},
      {"/first", {"Location: /one", "Location: /two"}, 302, site + "/one"},
      {"/content-location", {"Content-Location: /content", "Location: /real"}, 302, site + "/content"},
      {"/dir/relative", {"Location: other.mp3"}, 302, site + "/dir/other.mp3"},
      {"/file", {"Location: file:///etc/passwd"}, 302, "file:///etc/passwd"},
      {"/direct", {"Content-Type: audio/mpeg"}, 200, ""},
      {"/big", bigBlock, 302, "https://media.invalid/after-a-big-block.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The handler holds `c` by reference; it is replaced on the next pass, and each lookup
    // finishes within its own pass.
    server.Handle(c.path, [&c](const ReceivedRequest&) { return Redirect(c.headerLines, c.status); });
    // Cleared so that the count below concerns only this lookup.
    server.ClearRequests();
    const Text link = server.url(c.path);
    EXPECT_EQ(ResolveRedirect(link), c.expected.empty() ? link : c.expected);
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);  // asked once, the redirect not followed
    // The lookup sends the link itself as its Referer.
    EXPECT_EQ(received[0].header("Referer"), link);
  }
}

// Only the header block is read: a body without end does not hold the lookup, and a
// header block without end is given up with the whole lookup after 15 seconds.
TEST(ResolveRedirect, TheLookupEndsWithTheHeaderBlockAndWithinItsBound) {
  LocalHttpServer server;
  struct Case {
    const char* path;
    std::vector<std::string> headerLines;
    // True keeps the header block from ever ending; false ends it and then streams a body without
    // end.
    bool inHead;
    // Pause between repeated chunks; zero sends them back to back.
    std::chrono::milliseconds every;
    std::string expected;  // empty: the link itself
  } cases[] = {
      {"/endless-body", {}, false, std::chrono::milliseconds(0), ""},
      {"/endless-after-location",
       {"Location: https://media.invalid/s.mp3"},
       false,
       std::chrono::milliseconds(0),
       "https://media.invalid/s.mp3"},
      {"/endless-head", {}, true, std::chrono::milliseconds(200), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.Handle(c.path, [&c](const ReceivedRequest&) {
      Reply reply;
      // 302 only where a Location is expected, so the other cases are plain answers without a
      // redirect.
      reply.status = c.expected.empty() ? 200 : 302;
      reply.headerLines = c.headerLines;
      // In the head a header line is repeated; in the body 64 KiB chunks of filler follow one
      // another.
      reply.endless = c.inHead ? "X-More: 1\r\n" : std::string(64 * 1024, 'x');
      reply.endlessInHead = c.inHead;
      reply.endlessEvery = c.every;
      return reply;
    });
    const Text link = server.url(c.path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ResolveRedirect(link), c.expected.empty() ? link : c.expected);
    // 25 seconds leaves room over the 15-second bound on the lookup.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  }
}

TEST(ResolveRedirect, FailuresGiveTheLinkAndEmptyGivesEmpty) {
  // An empty link yields an empty result.
  EXPECT_EQ(ResolveRedirect(""), "");
  // A port that refuses connections makes the lookup fail, and the link comes back unchanged.
  const Text refused = "http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/song/1";
  EXPECT_EQ(ResolveRedirect(refused), refused);

  test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  // Trusts the test authority for the scope, so only the certificate it issued passes the
  // handshake.
  test::ScopedTrustFile trust(tls.caFile());
  for (const auto& pair : {tls.server(), tls.selfSigned()}) {
    LocalHttpServer server(LocalHttpServer::Tls{pair.certFile, pair.keyFile});
    server.Handle("/song",
                  [](const ReceivedRequest&) { return Redirect({"Location: https://media.invalid/s.mp3"}); });
    const Text link = server.url("/song");
    // The self-signed pair fails verification, and its lookup gives back the link.
    const bool trusted = pair.certFile == tls.server().certFile;
    EXPECT_EQ(ResolveRedirect(link), trusted ? "https://media.invalid/s.mp3" : link);
  }
}

}  // namespace
}  // namespace vorel
