// InetFetch against real local servers: the header block and agent as received, bodies,
// redirects, whole response header blocks, cookies, and failures.
#include "http/inet_fetch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/event_hooks.h"
#include "support/local_http_server.h"
#include "support/test_tls.h"

namespace vorel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::Reply;

// The agent line the server receives whenever extraHeaders holds no User-Agent, even with default
// headers turned off.
const std::string kDefaultAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Page replies come back as "200 OK" with a Content-Length that the server adds after the given
// header lines.
Reply Page(std::string body, std::vector<std::string> headerLines = {}) {
  Reply reply;
  reply.body = std::move(body);
  reply.headerLines = std::move(headerLines);
  return reply;
}

ByteBuffer Bytes(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }

// Drops lines whose name, followed by a colon, starts the line, matched case-sensitively; the
// tables drop Host and Content-Length because they carry the port and the body size.
std::vector<std::string> LinesWithout(const ReceivedRequest& request,
                                      std::initializer_list<const char*> names) {
  std::vector<std::string> lines;
  for (const auto& line : request.headerLines) {
    bool skip = false;
    for (const char* name : names) skip = skip || line.rfind(std::string(name) + ":", 0) == 0;
    if (!skip) lines.push_back(line);
  }
  return lines;
}

class InetFetchTest : public testing::Test {
 protected:
  // Each test gets a fresh server whose "/" answers "body"; other routes are added per test.
  void SetUp() override {
    server_.Handle("/", [](const ReceivedRequest&) { return Page("body"); });
  }
  LocalHttpServer server_;
};

TEST_F(InetFetchTest, DefaultRequestSendsTheBuiltBlockAndTheDefaultAgent) {
  const Text url = server_.url("/?q=1");
  Text extraHeaders;
  EXPECT_EQ(InetFetch(url, {.extraHeaders = &extraHeaders}), Bytes("body"));
  // The block written back lists Accept, a Referer equal to the requested URL, and
  // Accept-Language, but not the User-Agent that is also sent.
  EXPECT_EQ(extraHeaders, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/?q=1");
  EXPECT_EQ(received[0].version, "HTTP/1.1");
  // The server sees Host first, then the agent, then the built lines in the same order as the
  // written-back block.
  EXPECT_EQ(received[0].headerLines,
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server_.port()), kDefaultAgentLine,
                                      "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}));
}

TEST_F(InetFetchTest, HeaderBlockAgentAndBody) {
  const Text url = server_.url("/");
  // Row traces: a normalised "User-Agent" line replaces the default agent. Given Accept, Referer
  // or Accept-Language lines suppress the matching defaults. Cookies are appended as a "Cookie:"
  // line after the other lines, or used as they stand when already in that form, which with no
  // other lines leaves the block starting with CRLF. POST adds the form Content-Type, postBytes
  // take precedence over postText, method 9 sends a GET without a body, and method 3 sends
  // postText as a PUT.
  struct Case {
    const char* name;
    InetOptions options;
    Text extraHeaders;
    Text cookies;
    bool passCookies;
    ByteBuffer postBytes;
    Text sentBlock;  // written back to extraHeaders
    std::vector<std::string> lines;
    std::string method;
    std::string body;
    // What postBytes holds after the call: the posted text's bytes when postText was sent, and
    // empty for a GET.
    ByteBuffer postBytesAfter;
  } cases[] = {
      {"agent from a normalised extra line",
       {},
       "user-agent: X",
       "",
       false,
       {},
       "User-Agent: X\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn",
       {"User-Agent: X", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"},
       "GET",
       "",
       {}},
      {"given headers are not repeated",
       {},
       "accept: text/html\r\nreferer: r\r\naccept-language: en",
       "",
       false,
       {},
       "Accept: text/html\r\nReferer: r\r\nAccept-Language: en",
       {kDefaultAgentLine, "Accept: text/html", "Referer: r", "Accept-Language: en"},
       "GET",
       "",
       {}},
      {"no defaults, no lines",
       {.addDefaultHeaders = false},
       "",
       "",
       false,
       {},
       "",
       {kDefaultAgentLine},
       "GET",
       "",
       {}},
      {"cookies line after the defaults",
       {.addDefaultHeaders = false},
       "X-A: 1",
       "a=1",
       true,
       {},
       "X-A: 1\r\nCookie: a=1",
       {kDefaultAgentLine, "X-A: 1", "Cookie: a=1"},
       "GET",
       "",
       {}},
      {"cookies in Cookie form",
       {.addDefaultHeaders = false},
       "",
       "Cookie: b=2",
       true,
       {},
       "\r\nCookie: b=2",
       {kDefaultAgentLine, "Cookie: b=2"},
       "GET",
       "",
       {}},
      {"POST sends postText and the form type",
       {.method = 1, .postText = "x=1"},
       "",
       "",
       false,
       {},
       "Accept: */*\r\nReferer: " + url +
           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded",
       {kDefaultAgentLine, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded"},
       "POST",
       "x=1",
       Bytes("x=1")},
      {"POST bytes win",
       {.method = 1, .postText = "ignored", .addDefaultHeaders = false},
       "",
       "",
       false,
       ByteBuffer{'a', 0, 'b'},
       "",
       {kDefaultAgentLine},
       "POST",
       std::string("a\0b", 3),
       ByteBuffer{'a', 0, 'b'}},
      {"method 9 is a GET without body",
       {.method = 9, .postText = "ignored", .addDefaultHeaders = false},
       "",
       "",
       false,
       {},
       "",
       {kDefaultAgentLine},
       "GET",
       "",
       {}},
      {"PUT",
       {.method = 3, .postText = "p", .addDefaultHeaders = false},
       "",
       "",
       false,
       {},
       "",
       {kDefaultAgentLine},
       "PUT",
       "p",
       Bytes("p")},
  };
  // The request log is cleared per row so received[0] is this row's request; cookies are passed
  // only when the row asks for it.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    InetOptions options = c.options;
    Text extraHeaders = c.extraHeaders;
    Text cookies = c.cookies;
    ByteBuffer postBytes = c.postBytes;
    options.extraHeaders = &extraHeaders;
    options.postBytes = &postBytes;
    if (c.passCookies) options.cookies = &cookies;
    EXPECT_EQ(InetFetch(url, options), Bytes("body"));
    EXPECT_EQ(extraHeaders, c.sentBlock);
    EXPECT_EQ(postBytes, c.postBytesAfter);
    const auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].body, c.body);
    EXPECT_EQ(LinesWithout(received[0], {"Host", "Content-Length"}), c.lines);
  }
}

TEST_F(InetFetchTest, RedirectsAndWholeResponseHeaderBlocks) {
  server_.Handle("/from", [](const ReceivedRequest&) {
    Reply reply = Page("moved", {"Location: /to"});
    reply.status = 302;
    reply.reason = "Found";
    return reply;
  });
  server_.Handle("/to", [](const ReceivedRequest&) { return Page("arrived"); });
  std::vector<std::string> manyLines;
  std::string expectedBig = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 120; ++i) {
    manyLines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(80, 'f'));
    expectedBig += manyLines.back() + "\r\n";
  }
  expectedBig += "Content-Length: 3\r\n\r\n";
  server_.Handle("/big", [manyLines](const ReceivedRequest&) { return Page("big", manyLines); });

  // With noRedirect, the 302's own body and header block are returned; without it, only the final
  // answer's block comes back. The 120 filler lines of about 94 bytes each make a block over 10000
  // bytes, which must come back whole and in order.
  Text headers;
  EXPECT_EQ(InetFetch(server_.url("/from"), {.responseHeaders = &headers, .noRedirect = true}),
            Bytes("moved"));
  EXPECT_EQ(headers, "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(InetFetch(server_.url("/from"), {.responseHeaders = &headers}), Bytes("arrived"));
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n");
  EXPECT_EQ(InetFetch(server_.url("/big"), {.responseHeaders = &headers}), Bytes("big"));
  EXPECT_GT(headers.size(), 10000u);
  EXPECT_EQ(headers, expectedBig);
}

// Each Set-Cookie value is cut at its first ";" (dropping "path=/") and joined with "; ", and
// "X-Set-Cookie" is not read. newCookies is overwritten, so "stale" is gone.
TEST_F(InetFetchTest, CookiesCollectedAndMergedWhenPassed) {
  server_.Handle("/cookies", [](const ReceivedRequest&) {
    return Page("c", {"Set-Cookie: sid=x; path=/", "Set-Cookie: t=1", "X-Set-Cookie: no=1"});
  });
  const Text url = server_.url("/cookies");
  {
    Text newCookies = "stale";
    InetFetch(url, {.newCookies = &newCookies});
    EXPECT_EQ(newCookies, "sid=x; t=1");
  }
  {
    Text cookies, newCookies;  // passed even though empty: merged all the same
    InetFetch(url, {.cookies = &cookies, .newCookies = &newCookies});
    EXPECT_EQ(cookies, "sid=x; t=1");
    EXPECT_EQ(newCookies, "sid=x; t=1");
  }
  {
    Text cookies = "t=0; old=1", newCookies;
    InetFetch(url, {.cookies = &cookies, .newCookies = &newCookies});
    // The request carries the caller's cookies as they were before the merge.
    EXPECT_EQ(server_.requests().back().header("Cookie"), "t=0; old=1");
    // Merge trace: new "sid=x; t=1" comes first, the old "t=0" is replaced by "t=1", and "old=1"
    // is kept; newCookies also receives the merged text.
    EXPECT_EQ(cookies, "sid=x; t=1; old=1");
    EXPECT_EQ(newCookies, "sid=x; t=1; old=1");
  }
  {
    Text cookies = "t=0", newCookies;
    // With mergeCookies false, cookies keeps its old value and newCookies gets only the cookies of
    // this answer.
    InetFetch(url, {.cookies = &cookies, .newCookies = &newCookies, .mergeCookies = false});
    EXPECT_EQ(cookies, "t=0");
    EXPECT_EQ(newCookies, "sid=x; t=1");
  }
}

// Counts calls of the general event hook; a count of zero means no window events ran during a
// request.
int eventCalls = 0;

TEST_F(InetFetchTest, FailuresGiveAnEmptyBodyAndNoWindowEventsRun) {
  server_.Handle("/cut", [](const ReceivedRequest&) {
    Reply reply = Page(std::string(50000, 'c'));
    reply.closeAfter = 2000;
    return reply;
  });
  eventCalls = 0;
  {
    const test::ScopedEventHooks hooks([] { ++eventCalls; });
    {
      Text headers = "before";
      EXPECT_EQ(InetFetch("", {.responseHeaders = &headers}), ByteBuffer());
      // An empty URL leaves headers untouched, while a refused connection clears them to "". The
      // cut answer returns the 2000 bytes that arrived before the connection closed, not an empty
      // buffer.
      EXPECT_EQ(headers, "before");  // nothing could be opened: outputs untouched
    }
    {
      Text headers = "before";
      EXPECT_EQ(InetFetch("http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/",
                          {.responseHeaders = &headers}),
                ByteBuffer());
      EXPECT_EQ(headers, "");  // sent nowhere: no header block came back
    }
    EXPECT_EQ(InetFetch(server_.url("/cut")), ByteBuffer(2000, 'c'));  // the bytes read before the break
  }
  EXPECT_EQ(eventCalls, 0);
}

// Atomic because answerWhen is polled on the server's thread while the hook increments it on the
// caller's thread.
std::atomic<int> nonInputCalls = 0;  // read by the server's thread too

TEST_F(InetFetchTest, OnlyNonInputEventsRunWhileItWaits) {
  // The answer comes once the request has let the window's non-input events run.
  server_.Handle("/slow", [](const ReceivedRequest&) {
    Reply reply = Page("late");
    reply.answerWhen = [] { return nonInputCalls > 0; };
    return reply;
  });
  eventCalls = 0;
  nonInputCalls = 0;
  {
    const test::ScopedEventHooks hooks([] { ++eventCalls; }, [] { ++nonInputCalls; });
    EXPECT_EQ(InetFetch(server_.url("/slow")), Bytes("late"));
  }
  EXPECT_EQ(eventCalls, 0);
  EXPECT_GT(nonInputCalls, 0);
}

// What the window's events see of the caller's variables while the request waits: they are
// written once, when the request is over.
const Text* watchedHeaders = nullptr;
// Set after the non-input hook copies extraHeaders; it is also the server's signal to answer, so
// the copy is always taken while the request is still open.
std::atomic<bool> headersSeenWhileWaiting = false;
Text headersWhileWaiting;

TEST_F(InetFetchTest, TheCallersVariablesAreWrittenWhenTheRequestIsOver) {
  server_.Handle("/held", [](const ReceivedRequest&) {
    Reply reply = Page("held", {"Set-Cookie: sid=1"});
    reply.answerWhen = [] { return headersSeenWhileWaiting.load(); };
    return reply;
  });
  Text extraHeaders = "x-one: 1", responseHeaders = "before", newCookies = "before";
  watchedHeaders = &extraHeaders;
  headersSeenWhileWaiting = false;
  {
    const test::ScopedEventHooks hooks(nullptr, [] {
      // Only the first hook call copies; later calls would overwrite a snapshot already taken
      // mid-request.
      if (headersSeenWhileWaiting) return;
      headersWhileWaiting = *watchedHeaders;
      headersSeenWhileWaiting = true;
    });
    EXPECT_EQ(InetFetch(server_.url("/held"), {.newCookies = &newCookies,
                                               .extraHeaders = &extraHeaders,
                                               .responseHeaders = &responseHeaders}),
              Bytes("held"));
  }
  // During the wait, extraHeaders still holds the caller's raw "x-one: 1"; only after the call
  // does it hold the normalised block with the defaults, and newCookies and responseHeaders are
  // filled then too.
  EXPECT_EQ(headersWhileWaiting, "x-one: 1");
  EXPECT_EQ(extraHeaders,
            "X-One: 1\r\nAccept: */*\r\nReferer: " + server_.url("/held") + "\r\nAccept-Language: zh-cn");
  EXPECT_EQ(newCookies, "sid=1");
  EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << responseHeaders;
}

TEST(InetFetchTls, UnverifiableCertificateGivesNothing) {
  test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  // The test authority is trusted, so the server whose certificate it issued is accepted while the
  // self-signed one is not.
  test::ScopedTrustFile trust(tls.caFile());
  LocalHttpServer trusted(LocalHttpServer::Tls{tls.server().certFile, tls.server().keyFile});
  LocalHttpServer untrusted(LocalHttpServer::Tls{tls.selfSigned().certFile, tls.selfSigned().keyFile});
  for (LocalHttpServer* server : {&trusted, &untrusted}) {
    server->Handle("/", [](const ReceivedRequest&) { return Page("secure"); });
  }
  Text headers;
  EXPECT_EQ(InetFetch(trusted.url("/"), {.responseHeaders = &headers}), Bytes("secure"));
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
  // A certificate that fails verification gives an empty body and clears the header block, and the
  // untrusted server logs no request because none reached it.
  EXPECT_EQ(InetFetch(untrusted.url("/"), {.responseHeaders = &headers}), ByteBuffer());
  EXPECT_EQ(headers, "");
  EXPECT_TRUE(untrusted.requests().empty());
}

}  // namespace
}  // namespace vorel
