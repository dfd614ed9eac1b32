// The libcurl client against real local servers: what goes out, what comes back, and the
// phase each failure is reported in.
#include "platform/http/curl_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include "support/local_http_server.h"
#include "support/test_tls.h"

namespace vorel::platform {
namespace {

using test::LocalHttpServer;
using test::Reply;

// Only Host is added by curl. Header lines go out in the given order, an empty value such as
// "X-Empty:" included. The raw reply header block keeps the server's spacing and its CRLF endings.
TEST(CurlClient, SendsExactlyTheGivenHeaderLinesAndReturnsTheFinalHeaderBlock) {
  LocalHttpServer server;
  server.Handle("/page", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.headerLines = {"Content-Type: text/plain", "X-Two:  spaced "};
    reply.body = "hello";
    return reply;
  });
  HttpRequest request;
  request.url = server.url("/page?q=1");
  request.headerLines = {"X-First: 1", "accept-language: zh-cn", "X-Empty:"};
  const HttpResult result = CurlClient().Perform(request);

  EXPECT_EQ(result.failure, HttpFailure::None) << result.error;
  EXPECT_EQ(result.statusCode, 200);
  EXPECT_EQ(result.body, "hello");
  EXPECT_EQ(result.bodyBytes, 5u);
  // The server adds Content-Length itself, so 5 here is the length of "hello".
  EXPECT_EQ(result.contentLength, 5u);
  EXPECT_EQ(result.rawHeaders,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Two:  spaced \r\nContent-Length: 5\r\n\r\n");
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/page?q=1");
  EXPECT_EQ(received[0].version, "HTTP/1.1");
  // Host is curl's; nothing else of its own (no Accept, no User-Agent).
  EXPECT_EQ(received[0].headerLines,
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()), "X-First: 1",
                                      "accept-language: zh-cn", "X-Empty:"}));
}

// Each case uses a new client against one server. The requests vary in method, body and HTTP
// version, and each also carries an agent and Basic credentials.
TEST(CurlClient, MethodBodyAgentVersionAndCredentials) {
  LocalHttpServer server;
  server.Handle("/", [](const test::ReceivedRequest&) { return Reply{}; });
  struct Case {
    std::string method;
    std::optional<std::string> body;
    HttpVersion version;
    std::string expectBody;
    std::optional<std::string> expectLength;
  } cases[] = {
      {"POST", std::string("a=1&b=2"), HttpVersion::Http11, "a=1&b=2", "7"},
      {"POST", std::nullopt, HttpVersion::Http11, "", "0"},
      {"GET", std::string("body with GET"), HttpVersion::Http10, "body with GET", "13"},
      {"PUT", std::string(2 * 1024 * 1024, 'x'), HttpVersion::Http11, std::string(2 * 1024 * 1024, 'x'),
       "2097152"},
      {"DELETE", std::nullopt, HttpVersion::Http11, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Dropping the earlier requests leaves received[0] as this case's request.
    server.ClearRequests();
    HttpRequest request;
    request.url = server.url("/");
    request.method = c.method;
    request.body = c.body;
    request.version = c.version;
    request.userAgent = "Agent/1.0";
    request.user = "user";
    request.password = "secret";
    const HttpResult result = CurlClient().Perform(request);
    EXPECT_EQ(result.failure, HttpFailure::None) << result.error;
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].version, c.version == HttpVersion::Http10 ? "HTTP/1.0" : "HTTP/1.1");
    EXPECT_EQ(received[0].body, c.expectBody);
    // A POST with no body still sends Content-Length 0, while a DELETE with no body sends none.
    // The 2 MiB PUT (2097152 bytes) goes out with no Expect header.
    EXPECT_EQ(received[0].header("Content-Length"), c.expectLength);
    EXPECT_EQ(received[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(received[0].header("Expect"), std::nullopt);
    EXPECT_EQ(received[0].header("User-Agent"), "Agent/1.0");
    EXPECT_EQ(received[0].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  }
}

// The 302 reply carries its own body. That lets a result that was not followed be told apart from
// the target's "target" body.
TEST(CurlClient, RedirectsFollowedOrNot) {
  LocalHttpServer server;
  server.Handle("/from", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headerLines = {"Location: /to"};
    reply.body = "moved";
    return reply;
  });
  server.Handle("/to", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.body = "target";
    return reply;
  });
  HttpRequest request;
  request.url = server.url("/from");
  // The second request reuses the client with redirects turned off. Its 302 shows that the setting
  // is read for each request and not kept from the first.
  CurlClient client;  // one client, two requests
  HttpResult followed = client.Perform(request);
  EXPECT_EQ(followed.failure, HttpFailure::None);
  EXPECT_EQ(followed.statusCode, 200);
  EXPECT_EQ(followed.body, "target");
  // Only the final header block is returned, and the 302 block of the followed hop is dropped.
  EXPECT_EQ(followed.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");

  request.followRedirects = false;
  HttpResult notFollowed = client.Perform(request);
  EXPECT_EQ(notFollowed.failure, HttpFailure::None);
  EXPECT_EQ(notFollowed.statusCode, 302);
  EXPECT_EQ(notFollowed.body, "moved");
  EXPECT_EQ(notFollowed.rawHeaders, "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\n");
}

// Each failure is reported in the phase where it happens. A bad URL fails before any connection, a
// refused or unresolved host fails before sending, and a silent server gives no response. A reply
// cut or stalled partway reports the body bytes that did arrive.
TEST(CurlClient, FailuresComeBackAsTheirPhase) {
  LocalHttpServer server;
  server.Handle("/silent", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
  });
  server.Handle("/cut", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.body = std::string(100000, 'b');
    reply.closeAfter = 4000;
    return reply;
  });
  server.Handle("/stall", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.body = "1234567890";
    reply.stallAfter = 5;
    return reply;
  });
  struct Case {
    std::string url;
    HttpFailure failure;
    std::uint64_t bodyBytes;
  } cases[] = {
      {"", HttpFailure::BadUrl, 0},
      {"ftp://127.0.0.1/x", HttpFailure::BadUrl, 0},
      {"http://", HttpFailure::BadUrl, 0},
      {"not a url", HttpFailure::BadUrl, 0},
      {"http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/", HttpFailure::NotSent, 0},
      // ".invalid" is reserved never to resolve (RFC 6761); the case relies on that.
      {"http://no-such-host.invalid/", HttpFailure::NotSent, 0},
      {server.url("/silent"), HttpFailure::NoResponse, 0},
      {server.url("/cut"), HttpFailure::BodyBroken, 4000},
      {server.url("/stall"), HttpFailure::BodyBroken, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequest request;
    request.url = c.url;
    // The 500 ms per-phase time-out keeps the silent and stalled cases short. In the stall case, 5
    // of the 10 body bytes arrive before the wait runs out.
    request.responseTimeout = std::chrono::milliseconds(500);
    const HttpResult result = CurlClient().Perform(request);
    // Comparing names rather than enum values makes a mismatch print readably.
    EXPECT_EQ(HttpFailureName(result.failure), std::string(HttpFailureName(c.failure))) << result.error;
    EXPECT_EQ(result.bodyBytes, c.bodyBytes);
    EXPECT_EQ(result.body.size(), c.bodyBytes);
  }
}

// A CR, LF, NUL or DEL in any header line, or in the user agent, rejects the request before a
// connection is made. This covers a CR LF pair that would start a second request.
TEST(CurlClient, HeaderLinesWithControlBytesAreNotSent) {
  LocalHttpServer server;
  server.Handle("/", [](const test::ReceivedRequest&) { return Reply{}; });
  struct Case {
    const char* what;
    std::vector<std::string> headerLines;
    std::string userAgent;
  } cases[] = {
      {"LF", {"Referer: http://x/\nX-Injected: 1"}, ""},
      {"CR", {"Referer: http://x/\rX-Injected: 1"}, ""},
      {"CR LF and a second request", {"Referer: /\r\n\r\nGET /smuggled HTTP/1.1"}, ""},
      {"NUL", {std::string("X-A: a\0b", 8)}, ""},
      {"DEL", {"X-A: a\x7F"}, ""},
      {"LF in the agent", {}, "agent\nX-Injected: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest request;
    request.url = server.url("/");
    request.headerLines = c.headerLines;
    request.userAgent = c.userAgent;
    const HttpResult result = CurlClient().Perform(request);
    EXPECT_EQ(result.failure, HttpFailure::BadHeader) << HttpFailureName(result.failure);
    EXPECT_EQ(result.statusCode, 0);
  }
  // Checked once after all the cases: the server must not have received any of them.
  EXPECT_TRUE(server.requests().empty());
}

// With headersOnly set, the transfer ends at the final header block, even when the body never
// ends.
TEST(CurlClient, HeadersOnlyAndTheTotalTimeOut) {
  LocalHttpServer server;
  server.Handle("/endless", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.headerLines = {"X-A: 1"};
    reply.endless = std::string(64 * 1024, 'x');
    return reply;
  });
  server.Handle("/moved", [&server](const test::ReceivedRequest&) {
    Reply reply;
    reply.status = 302;
    reply.headerLines = {"Location: " + server.url("/endless")};
    return reply;
  });
  server.Handle("/trickle", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.endless = "X-More: 1\r\n";
    reply.endlessInHead = true;
    reply.endlessEvery = std::chrono::milliseconds(100);
    return reply;
  });
  // The final header block ends the transfer, also after a redirect that is followed.
  for (const bool follow : {false, true}) {
    HttpRequest request;
    request.url = server.url(follow ? "/moved" : "/endless");
    request.headersOnly = true;
    // When the redirect is followed, the 302 block is dropped and the endless target's block is
    // the one returned.
    request.followRedirects = follow;
    const HttpResult result = CurlClient().Perform(request);
    EXPECT_EQ(result.failure, HttpFailure::None) << result.error;
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(result.rawHeaders, "HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\n");
    EXPECT_EQ(result.body, "");
  }
  // Header lines that keep coming: the per-phase time-out never passes, the total one does.
  HttpRequest request;
  // The server sends a new header line every 100 ms. The per-phase time-out never runs out, so
  // only the 1 s total time-out can end the request.
  request.url = server.url("/trickle");
  request.totalTimeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const HttpResult result = CurlClient().Perform(request);
  // The 10 s bound only catches a request that ignores the total time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // No complete header block ever arrived, so the failure is NoResponse.
  EXPECT_EQ(result.failure, HttpFailure::NoResponse) << HttpFailureName(result.failure);
}

// With a sink set, the 300000 body bytes go to the sink in pieces. result.body stays empty, but
// bodyBytes still counts every byte.
TEST(CurlClient, BodySinkReceivesTheBodyAndMayStopIt) {
  LocalHttpServer server;
  const std::string big(300000, 'z');
  server.Handle("/big", [&big](const test::ReceivedRequest&) {
    Reply reply;
    reply.body = big;
    return reply;
  });
  std::string collected;
  HttpRequest request;
  request.url = server.url("/big");
  request.bodySink = [&collected](std::string_view piece) {
    collected.append(piece);
    return true;
  };
  HttpResult result = CurlClient().Perform(request);
  EXPECT_EQ(result.failure, HttpFailure::None);
  EXPECT_EQ(collected, big);
  EXPECT_TRUE(result.body.empty());
  EXPECT_EQ(result.bodyBytes, big.size());

  // A sink that returns false stops the transfer, and the result is Aborted.
  request.bodySink = [](std::string_view) { return false; };
  result = CurlClient().Perform(request);
  EXPECT_EQ(result.failure, HttpFailure::Aborted);
}

TEST(CurlClient, WaitHookRunsWhileTheServerThinks) {
  // The counter is atomic because the server thread reads it in answerWhen while the client thread
  // increments it in the hook.
  std::atomic<int> calls = 0;
  LocalHttpServer server;
  // The answer comes once the client has called its hook five times while waiting.
  server.Handle("/slow", [&calls](const test::ReceivedRequest&) {
    Reply reply;
    reply.answerWhen = [&calls] { return calls >= 5; };
    reply.body = "late";
    return reply;
  });
  HttpRequest request;
  request.url = server.url("/slow");
  request.waitHook = [&calls] {
    ++calls;
    return true;
  };
  const HttpResult result = CurlClient().Perform(request);
  EXPECT_EQ(result.body, "late");
  EXPECT_GE(calls, 5);

  // A hook that gives up ends the request at once.
  server.Handle("/silent", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
  });
  request.url = server.url("/silent");
  // The hook returns false on its tenth call. The request stops right there, so calls ends at
  // exactly 10.
  request.waitHook = [&calls] { return ++calls < 10; };
  calls = 0;
  const HttpResult givenUp = CurlClient().Perform(request);
  EXPECT_EQ(givenUp.failure, HttpFailure::Aborted) << HttpFailureName(givenUp.failure);
  EXPECT_EQ(calls, 10);
}

// A wait hook or a body sink that throws ends its request; the exception reaches the
// caller, and the same client serves the next request.
TEST(CurlClient, AHookOrSinkThatThrowsLeavesTheClientReady) {
  // The silent route exercises the wait hook and the large page exercises the body sink. After
  // each throw, the plain request on the same client must still get the full page.
  LocalHttpServer server;
  server.Handle("/silent", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
  });
  server.Handle("/page", [](const test::ReceivedRequest&) {
    Reply reply;
    reply.body = std::string(300000, 'p');
    return reply;
  });
  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> waitHook;
    std::function<bool(std::string_view)> bodySink;
  };
  const Case cases[] = {
      {"wait hook", "/silent", []() -> bool { throw std::runtime_error("hook"); }, {}},
      {"body sink", "/page", {}, [](std::string_view) -> bool { throw std::runtime_error("sink"); }},
  };
  // One client for every case, so a throw that left curl state behind would make the next plain
  // request fail.
  CurlClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest throwing;
    throwing.url = server.url(c.path);
    throwing.waitHook = c.waitHook;
    throwing.bodySink = c.bodySink;
    EXPECT_THROW(client.Perform(throwing), std::runtime_error);

    HttpRequest plain;
    plain.url = server.url("/page");
    const HttpResult result = client.Perform(plain);
    EXPECT_EQ(result.failure, HttpFailure::None) << result.error;
    EXPECT_EQ(result.body, std::string(300000, 'p'));
  }
}

// The test certificates are made once for the whole suite and shared by its tests. They are
// released in TearDownTestSuite.
class CurlClientTls : public testing::Test {
 protected:
  static void SetUpTestSuite() { tls_ = std::make_unique<test::TestTls>(); }
  static void TearDownTestSuite() { tls_.reset(); }
  static std::unique_ptr<test::TestTls> tls_;
};
// The static member needs this out-of-class definition.
std::unique_ptr<test::TestTls> CurlClientTls::tls_;

// The trust file points the client at the test authority. A mismatched name, an expired
// certificate or an unknown issuer each fail as NotSent, and the server records no request.
TEST_F(CurlClientTls, VerifiesCertificatesAgainstTheTrustFile) {
  ASSERT_TRUE(tls_->ok()) << tls_->log();
  test::ScopedTrustFile trust(tls_->caFile());
  struct Case {
    const char* name;
    test::CertificatePair pair;
    const char* host;
    HttpFailure failure;
  } cases[] = {
      {"trusted by IP", tls_->server(), "127.0.0.1", HttpFailure::None},
      {"trusted by name", tls_->server(), "localhost", HttpFailure::None},
      {"other name", tls_->otherName(), "127.0.0.1", HttpFailure::NotSent},
      {"expired", tls_->expired(), "127.0.0.1", HttpFailure::NotSent},
      {"unknown issuer", tls_->selfSigned(), "127.0.0.1", HttpFailure::NotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(LocalHttpServer::Tls{c.pair.certFile, c.pair.keyFile});
    ASSERT_TRUE(server.running());
    server.Handle("/", [](const test::ReceivedRequest&) {
      Reply reply;
      reply.body = "secret page";
      return reply;
    });
    HttpRequest request;
    // The same server certificate is reached by IP and by "localhost", so both forms of the host
    // must match it.
    request.url = server.url("/", c.host);
    const HttpResult result = CurlClient().Perform(request);
    EXPECT_EQ(HttpFailureName(result.failure), std::string(HttpFailureName(c.failure))) << result.error;
    EXPECT_EQ(result.body, c.failure == HttpFailure::None ? "secret page" : "");
    EXPECT_EQ(server.requests().size(), c.failure == HttpFailure::None ? 1u : 0u);
  }
}

TEST_F(CurlClientTls, WithoutTheTestAuthorityTheServerIsNotTrusted) {
  ASSERT_TRUE(tls_->ok()) << tls_->log();
  // With only the system bundle trusted, the certificate signed by the test authority is rejected
  // before any request goes out.
  test::ScopedTrustFile trust("/etc/ssl/certs/ca-certificates.crt");
  LocalHttpServer server(LocalHttpServer::Tls{tls_->server().certFile, tls_->server().keyFile});
  HttpRequest request;
  request.url = server.url("/");
  EXPECT_EQ(CurlClient().Perform(request).failure, HttpFailure::NotSent);
}

}  // namespace
}  // namespace vorel::platform
