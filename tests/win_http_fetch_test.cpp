// WinHttpFetch against real local servers: the request as the server receives it, the
// outputs, the charset step, and the numbered failure messages.
#include "http/win_http_fetch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>

#include "support/event_hooks.h"
#include "support/local_http_server.h"
#include "support/test_tls.h"
#include "text/utf8_literal.h"

namespace vorel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::Reply;

// The default header lines, written exactly as they go out; the tests compare whole lines, so any
// change of spelling or spacing in a default fails them.
const std::string kAgentLine =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAcceptLine = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncodingLine = "Accept-Encoding: gbk, GB2312";
const std::string kLanguageLine = "Accept-Language: zh-cn";
const std::string kFormLine = "Content-Type: application/x-www-form-urlencoded";
const std::string kCacheLine = "Cache-Control: no-cache";

// Builds a reply carrying the given body and extra header lines, with the other Reply fields left
// at their defaults.
Reply Page(std::string body, std::vector<std::string> headerLines = {}) {
  Reply reply;
  reply.body = std::move(body);
  reply.headerLines = std::move(headerLines);
  return reply;
}

// The received header lines after curl's own Host line.
std::vector<std::string> LinesAfterHost(const ReceivedRequest& request) {
  std::vector<std::string> lines = request.headerLines;
  // rfind at position 0 is a prefix test; only the first line is dropped, and only when it is the
  // Host line.
  if (!lines.empty() && lines.front().rfind("Host: ", 0) == 0) lines.erase(lines.begin());
  return lines;
}

// The fixture's server answers "/" with "ok" and records every request it receives; tests register
// handlers for other paths as they need them.
class WinHttpFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Handle("/", [](const ReceivedRequest&) { return Page("ok"); });
  }
  LocalHttpServer server_;
};

TEST_F(WinHttpFetchTest, PlainGetSendsTheDefaultHeadersInTheirOrder) {
  Text message, responseHeaders;
  ByteBuffer responseBytes;
  const Text text = WinHttpFetch(
      server_.url("/"),
      {.responseHeaders = &responseHeaders, .message = &message, .responseBytes = &responseBytes});
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(message, "200 OK");
  // The header text ends with the empty line, two CR LF pairs in a row; Content-Length is the only
  // line because Page adds no others.
  EXPECT_EQ(responseHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(responseBytes, (ByteBuffer{'o', 'k'}));
  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].version, "HTTP/1.1");
  EXPECT_EQ(received[0].headerLines.front(), "Host: 127.0.0.1:" + std::to_string(server_.port()));
  // The defaults follow Host in a fixed order, and a GET carries no form Content-Type.
  EXPECT_EQ(LinesAfterHost(received[0]),
            (std::vector<std::string>{kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine, kCacheLine}));
}

// Each case sends one request with its options and cookie string, then compares the method and the
// lines after Host; Content-Length lines are removed first, since a POST may carry one.
TEST_F(WinHttpFetchTest, HeaderBlockRules) {
  struct Case {
    const char* name;
    WinHttpOptions options;
    Text cookies;
    std::string method;
    std::vector<std::string> lines;
  } cases[] = {
      {"extra lines normalised, defaults that are missing follow",
       {.method = 1, .extraHeaders = "content-type: text/plain\r\nx-a:1"},
       "",
       "POST",
       {"Content-Type: text/plain", "X-A:1", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
        kCacheLine}},
      {"POST adds the form type before Cache-Control",
       {.method = 1},
       "",
       "POST",
       {kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine, kFormLine, kCacheLine}},
      {"a given header suppresses its default",
       {.extraHeaders = "User-Agent: Own/1\r\naccept-language: en"},
       "",
       "GET",
       {"User-Agent: Own/1", "Accept-Language: en", kAcceptLine, kEncodingLine, kCacheLine}},
      {"without defaults only the caller's lines",
       {.extraHeaders = "x-a:1", .addDefaultHeaders = false},
       "",
       "GET",
       {"X-A:1"}},
      {"names left alone when not normalising",
       {.extraHeaders = "x-a:1", .addDefaultHeaders = false, .normalizeHeaderNames = false},
       "",
       "GET",
       {"x-a:1"}},
      {"keep-alive followed by another line is removed",
       {.extraHeaders = "Connection: keep-alive\r\nX-B: 2", .addDefaultHeaders = false},
       "",
       "GET",
       {"X-B: 2"}},
      {"keep-alive ending the block stays",
       {.extraHeaders = "X-B: 2\r\nConnection: keep-alive", .addDefaultHeaders = false},
       "",
       "GET",
       {"X-B: 2", "Connection: keep-alive"}},
      {"cookies become a Cookie line", {.addDefaultHeaders = false}, "a=1", "GET", {"Cookie: a=1"}},
      {"cookies already in Cookie form go as they are",
       {.addDefaultHeaders = false},
       "Cookie: a=1",
       "GET",
       {"Cookie: a=1"}},
      {"the caller's own Cookie line wins",
       {.extraHeaders = "cookie: z=9", .addDefaultHeaders = false},
       "a=1",
       "GET",
       {"Cookie: z=9"}},
      {"method 8 is GET", {.method = 8, .addDefaultHeaders = false}, "", "GET", {}},
      {"method -1 is GET", {.method = -1, .addDefaultHeaders = false}, "", "GET", {}},
      {"method 2 is HEAD", {.method = 2, .addDefaultHeaders = false}, "", "HEAD", {}},
      {"method 5 is DELETE", {.method = 5, .addDefaultHeaders = false}, "", "DELETE", {}},
  };
  // From these cases, method 1 is POST, 2 HEAD, 3 PUT and 5 DELETE, while 8 and -1 fall back to
  // GET; the caller's lines come first, and each default is added only when no caller line has
  // that name in any case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    // Copied because WinHttpFetch can write merged cookies back through the pointer, which would
    // otherwise change the case's own data.
    Text cookies = c.cookies;
    WinHttpOptions options = c.options;
    options.cookies = &cookies;
    Text message;
    options.message = &message;
    WinHttpFetch(server_.url("/"), options);
    EXPECT_EQ(message, "200 OK");
    const auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    auto lines = LinesAfterHost(received[0]);
    // Content-Length is dropped so that only the lines under test are compared.
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Content-Length:", 0) == 0; });
    EXPECT_EQ(lines, c.lines);
  }
}

// A body goes out whatever the method, even with GET; postBytes wins when it is non-empty, an
// empty postBytes falls back to postText, and a POST with neither sends an empty body.
TEST_F(WinHttpFetchTest, BodyGoesOutWithWhateverMethod) {
  struct Case {
    const char* name;
    WinHttpOptions options;
    std::string method;
    std::string body;
  } cases[] = {
      {"form post", {.method = 1, .postText = "a=1&b=2"}, "POST", "a=1&b=2"},
      {"bytes win over text",
       {.method = 1, .postText = "ignored", .postBytes = ByteBuffer{'x', 0, 'y'}},
       "POST",
       std::string("x\0y", 3)},
      {"empty bytes fall back to text",
       {.method = 3, .postText = "put me", .postBytes = ByteBuffer{}},
       "PUT",
       "put me"},
      {"a body with GET", {.postText = "q"}, "GET", "q"},
      {"POST without a body", {.method = 1}, "POST", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    EXPECT_EQ(WinHttpFetch(server_.url("/"), c.options), "ok");
    const auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].body, c.body);
    // header() must find the line for this comparison to pass, so even the POST without a body
    // sends Content-Length: 0.
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(c.body.size()));
  }
}

// Two Set-Cookie lines are in exact case and one is in lower case; the expected text holds only
// sid and t, so the lower-case line is not collected.
TEST_F(WinHttpFetchTest, ReceivedCookiesAreCollectedAndMerged) {
  server_.Handle("/cookies", [](const ReceivedRequest&) {
    return Page("c", {"Set-Cookie: sid=x; path=/", "Set-Cookie: t=1", "set-cookie: ignored=1"});
  });
  {
    Text newCookies;
    WinHttpFetch(server_.url("/cookies"), {.newCookies = &newCookies});
    // Each cookie is cut at its first semicolon, which drops attributes such as path=/, and the
    // pairs are joined with "; ".
    EXPECT_EQ(newCookies, "sid=x; t=1");
  }
  {
    Text newCookies = "k=v; ";  // the response's cookies are appended to the caller's
    WinHttpFetch(server_.url("/cookies"), {.newCookies = &newCookies});
    EXPECT_EQ(newCookies, "k=v; sid=x; t=1");
  }
  {
    Text cookies = "a=1; sid=old";
    Text newCookies;
    WinHttpFetch(server_.url("/cookies"), {.cookies = &cookies, .newCookies = &newCookies});
    // With merging, the response's cookies come first and the caller's pairs follow unless the
    // response gave the same name: sid=x replaces sid=old while a=1 stays. Both outputs get the
    // merged text, but the request itself carried the old cookies.
    EXPECT_EQ(newCookies, "sid=x; t=1; a=1");
    EXPECT_EQ(cookies, "sid=x; t=1; a=1");
    EXPECT_EQ(server_.requests().back().header("Cookie"), "a=1; sid=old");
  }
  {
    Text cookies = "a=1";
    Text newCookies;
    // With mergeCookies false, the caller's cookies stay as given and newCookies holds only the
    // response's pairs.
    WinHttpFetch(server_.url("/cookies"),
                 {.cookies = &cookies, .newCookies = &newCookies, .mergeCookies = false});
    EXPECT_EQ(newCookies, "sid=x; t=1");
    EXPECT_EQ(cookies, "a=1");
  }
}

// By default the 302 is followed and the target's body returned; with noRedirect the 302's own
// body, status and Location come back instead.
TEST_F(WinHttpFetchTest, RedirectsFollowedOrReported) {
  server_.Handle("/from", [](const ReceivedRequest&) {
    Reply reply = Page("moved", {"Location: /to", "Content-Location: /elsewhere"});
    reply.status = 302;
    reply.reason = "Found";
    return reply;
  });
  server_.Handle("/to", [](const ReceivedRequest&) { return Page("arrived"); });

  Text location = "untouched", message, headers;
  EXPECT_EQ(WinHttpFetch(server_.url("/from"), {.location = &location, .message = &message}), "arrived");
  EXPECT_EQ(location, "untouched");  // the final response names no Location
  EXPECT_EQ(message, "200 OK");

  EXPECT_EQ(
      WinHttpFetch(
          server_.url("/from"),
          {.responseHeaders = &headers, .noRedirect = true, .location = &location, .message = &message}),
      "moved");
  // location holds the header's raw value, unresolved against the request URL, and
  // Content-Location is not taken for it.
  EXPECT_EQ(location, "/to");
  EXPECT_EQ(message, "302 Found");
  // The leading CR LF makes the match a whole Location line, never the tail of Content-Location.
  EXPECT_NE(headers.find("\r\nLocation: /to\r\n"), std::string::npos);
}

// Authorization is sent only when both user and password are given; proxy credentials go in
// Proxy-Authorization.
TEST_F(WinHttpFetchTest, CredentialsAndProxy) {
  Text message;
  WinHttpFetch(server_.url("/"), {.user = "user", .password = "secret"});
  // The value uses the Basic scheme built from the user and password given.
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  WinHttpFetch(server_.url("/"), {.user = "user"});  // a user without a password sends nothing
  EXPECT_EQ(server_.requests().back().header("Authorization"), std::nullopt);

  // The local server plays the proxy: it receives the absolute URL.
  server_.Handle("http://site.invalid/page", [](const ReceivedRequest&) { return Page("via proxy"); });
  // The proxy is given as host:port, pointing at the local server; the .invalid host never
  // resolves, so the answer can only come through the proxy.
  const Text proxy = "127.0.0.1:" + std::to_string(server_.port());
  EXPECT_EQ(WinHttpFetch("http://site.invalid/page",
                         {.proxy = proxy, .proxyUser = "pu", .proxyPassword = "pp", .message = &message}),
            "via proxy");
  EXPECT_EQ(message, "200 OK");
  EXPECT_EQ(server_.requests().back().target, "http://site.invalid/page");
  EXPECT_EQ(server_.requests().back().header("Proxy-Authorization"), "Basic cHU6cHA=");
}

// The text result is re-decoded from a charset declared within the first 1024 bytes. Lower-case
// gbk and gb2312 are left as read, even with invalid pairs, while GBK in capitals is decoded, so
// its two stray bytes become two question marks; unknown charsets are left as read.
TEST_F(WinHttpFetchTest, DeclaredCharsetReDecodesThePage) {
  const std::string utf8Song = "百花香";
  const Text cp936Song = FromUtf8("百花香");
  // 1100 spaces push the declaration past byte 1024, beyond the part searched for a charset.
  const std::string padding(1100, ' ');
  struct Case {
    const char* name;
    std::string page;
    Text expected;
  } cases[] = {
      {"utf-8", "<html><meta charset=\"utf-8\"><p>" + utf8Song + "</p>",
       "<html><meta charset=\"utf-8\"><p>" + cp936Song + "</p>"},
      {"UTF-8 with http-equiv",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + utf8Song,
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + cp936Song},
      {"gbk left as read", "<meta charset=\"gbk\">" + cp936Song + "\xFF\xFF",
       "<meta charset=\"gbk\">" + cp936Song + "\xFF\xFF"},
      {"gb2312 left as read", "<meta charset=gb2312>\xFF\xFF", "<meta charset=gb2312>\xFF\xFF"},
      {"GBK in capitals is decoded", "<meta charset=GBK>" + cp936Song + "\xFF\xFF",
       "<meta charset=GBK>" + cp936Song + "??"},
      {"windows-1252 euro and e-acute", "<meta charset=windows-1252>\x80 caf\xE9",
       "<meta charset=windows-1252>\x80 caf" + FromUtf8("é")},
      {"unknown charset left as read", "<meta charset=x-no-such-set>" + utf8Song,
       "<meta charset=x-no-such-set>" + utf8Song},
      {"declaration after byte 1024 unseen", padding + "<meta charset=\"utf-8\">" + utf8Song,
       padding + "<meta charset=\"utf-8\">" + utf8Song},
      {"invalid utf-8 bytes become ?", "<meta charset=utf-8>a\xC3(b", "<meta charset=utf-8>a?(b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is replaced on each pass and keeps its own copy of the page rather than
    // referring to the loop's case.
    server_.Handle("/page", [page = c.page](const ReceivedRequest&) { return Page(page); });
    ByteBuffer bytes;
    EXPECT_EQ(WinHttpFetch(server_.url("/page"), {.responseBytes = &bytes}), c.expected);
    // responseBytes holds the bytes as received, before any charset step.
    EXPECT_EQ(bytes, ByteBuffer(c.page.begin(), c.page.end()));
  }
}

// The text result stops at the first zero byte, as a C string would, while responseBytes keeps all
// seven bytes.
TEST_F(WinHttpFetchTest, TextEndsAtTheFirstZeroByteButTheBytesAreWhole) {
  const std::string page("abc\0def", 7);
  server_.Handle("/zero", [page](const ReceivedRequest&) { return Page(page); });
  ByteBuffer bytes;
  EXPECT_EQ(WinHttpFetch(server_.url("/zero"), {.responseBytes = &bytes}), "abc");
  EXPECT_EQ(bytes.size(), 7u);
}

// Each failure returns empty text and a numbered message: 701 for a URL without http or https and
// a host, 711 when sending fails (a refused port or a name that never resolves), and 712 when the
// server accepts the request but never answers.
TEST_F(WinHttpFetchTest, FailureMessages) {
  server_.Handle("/silent", [](const ReceivedRequest&) {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
  });
  struct Case {
    std::string url;
    Text message;
  } cases[] = {
      {"", FromUtf8("701 解析URL地址失败!")},
      {"ftp://127.0.0.1/file", FromUtf8("701 解析URL地址失败!")},
      {"http://", FromUtf8("701 解析URL地址失败!")},
      {"http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/", FromUtf8("711 发送请求失败!")},
      // ".invalid" is reserved never to resolve (RFC 6761); the case relies on that.
      {"http://no-such-host.invalid/", FromUtf8("711 发送请求失败!")},
      {server_.url("/silent"), FromUtf8("712 服务器未响应!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Text message = "before", headers = "before";
    ByteBuffer bytes{'x'};
    // The 15-second bound with timeoutSeconds of 1 checks that each failure comes back promptly
    // instead of waiting on indefinitely.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        WinHttpFetch(
            c.url,
            {.responseHeaders = &headers, .timeoutSeconds = 1, .message = &message, .responseBytes = &bytes}),
        "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(headers, "before");  // outputs of a failed request stay as they were
    // The caller's bytes also stay as they were, so a failure writes nothing to any output.
    EXPECT_EQ(bytes, ByteBuffer{'x'});
  }
}

// A line break or other control byte inside the header block would add a header line
// (or a whole request) of its own: such a request is not sent at all.
TEST_F(WinHttpFetchTest, ControlBytesInTheHeaderBlockAreNotSent) {
  // Each case must fail with 710 before anything is sent, whether the control byte is in
  // extraHeaders or in the cookies.
  struct Case {
    const char* what;
    Text extraHeaders;
    Text cookies;
  } cases[] = {
      {"LF in a header", "X-A: 1\nX-Injected: 1", ""},
      {"CR in a header", "X-A: 1\rX-Injected: 1", ""},
      {"another control byte", "X-A: \x01", ""},
      {"LF in the cookies", "", "a=1\nX-Injected: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Text message, cookies = c.cookies;
    EXPECT_EQ(WinHttpFetch(server_.url("/"),
                           {.cookies = &cookies, .extraHeaders = c.extraHeaders, .message = &message}),
              "");
    EXPECT_EQ(message, FromUtf8("710 设置协议头失败!"));
  }
  // Checked once after the loop, because the server's log would hold a request from any of the
  // four cases.
  EXPECT_TRUE(server_.requests().empty());
  // A tab is white space inside a value, and goes out.
  EXPECT_EQ(WinHttpFetch(server_.url("/"), {.extraHeaders = "X-A: a\tb"}), "ok");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("X-A"), "a\tb");
}

// A transfer broken after the headers returns what arrived and reports 713; the headers are kept
// and still give the full declared length.
TEST_F(WinHttpFetchTest, BodyCutShortIsReturnedAsFarAsItCame) {
  server_.Handle("/cut", [](const ReceivedRequest&) {
    Reply reply = Page(std::string(100000, 'b'));
    // closeAfter drops the connection after 4000 body bytes; stallAfter stops after 3000 bytes
    // with the connection held open, so the read ends by the 1-second timeout.
    reply.closeAfter = 4000;
    return reply;
  });
  server_.Handle("/stall", [](const ReceivedRequest&) {
    Reply reply = Page(std::string(100000, 's'));
    reply.stallAfter = 3000;
    return reply;
  });
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {{"/cut", std::string(4000, 'b')}, {"/stall", std::string(3000, 's')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Text message, headers;
    ByteBuffer bytes;
    EXPECT_EQ(
        WinHttpFetch(
            server_.url(c.path),
            {.responseHeaders = &headers, .timeoutSeconds = 1, .message = &message, .responseBytes = &bytes}),
        c.body);
    EXPECT_EQ(message, FromUtf8("713 读取数据失败!"));
    EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_EQ(bytes.size(), c.body.size());
  }
}

// Exactly kLimit bytes read whole with no failure; one byte more, or a stream that never ends,
// stops at kLimit, keeps those bytes in both outputs and reports 713.
TEST_F(WinHttpFetchTest, APageIsKeptUpTo16MiBAndALongerOneFailsAsABrokenTransfer) {
  constexpr std::size_t kLimit = 16 * 1024 * 1024;
  server_.Handle("/endless", [](const ReceivedRequest&) {
    Reply reply;
    reply.endless = std::string(64 * 1024, 'e');
    return reply;
  });
  server_.Handle("/limit", [&](const ReceivedRequest&) { return Page(std::string(kLimit, 'e')); });
  server_.Handle("/over", [&](const ReceivedRequest&) { return Page(std::string(kLimit + 1, 'e')); });
  struct Case {
    const char* path;
    bool whole;
  } cases[] = {{"/endless", false}, {"/limit", true}, {"/over", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Text message;
    ByteBuffer bytes;
    const Text page = WinHttpFetch(server_.url(c.path), {.message = &message, .responseBytes = &bytes});
    EXPECT_EQ(page.size(), kLimit);
    EXPECT_EQ(page.find_first_not_of('e'), Text::npos);
    EXPECT_EQ(bytes.size(), kLimit);
    // Only the whole page may finish without 713; the message is printed when this fails.
    EXPECT_EQ(message == FromUtf8("713 读取数据失败!"), !c.whole) << message;
  }
}

// With the test authority as the trust file, only a certificate it issued, named for localhost and
// still valid is accepted; the other three fail with 711, the same message as a failed connection.
TEST(WinHttpFetchTls, CertificatesAreVerified) {
  test::TestTls tls;
  ASSERT_TRUE(tls.ok()) << tls.log();
  test::ScopedTrustFile trust(tls.caFile());
  struct Case {
    const char* name;
    test::CertificatePair pair;
    Text result;
    Text message;
  } cases[] = {
      {"trusted", tls.server(), "secure page", "200 OK"},
      {"unknown issuer", tls.selfSigned(), "", FromUtf8("711 发送请求失败!")},
      {"wrong name", tls.otherName(), "", FromUtf8("711 发送请求失败!")},
      {"expired", tls.expired(), "", FromUtf8("711 发送请求失败!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(LocalHttpServer::Tls{c.pair.certFile, c.pair.keyFile});
    server.Handle("/", [](const ReceivedRequest&) { return Page("secure page"); });
    Text message;
    // The URL names localhost so the wrong-name case differs from the trusted one only by its
    // certificate.
    EXPECT_EQ(WinHttpFetch(server.url("/", "localhost"), {.message = &message}), c.result);
    EXPECT_EQ(message, c.message);
  }
}

// Counts the calls of the event hook; the hook is a plain function. The server's thread
// reads what the hook and the timer write.
std::atomic<int> eventCalls = 0;
// fetching is true only around the WinHttpFetch call; the timer copies it, so the flag below
// becomes true only if the timer fired while the request was in progress.
std::atomic<bool> fetching = false;
std::atomic<bool> timerFiredDuringFetch = false;

// The server holds its answer until the hook has run and Qt events were processed during the
// fetch, so the request can finish only if it keeps calling the hook while waiting.
TEST_F(WinHttpFetchTest, WindowEventsRunWhileTheRequestWaits) {
  // The answer comes once a window timer has fired inside the request and the hook has
  // run ten times while it waited.
  server_.Handle("/slow", [](const ReceivedRequest&) {
    Reply reply = Page("slow page", {"X-One: 1", "X-Two: 2"});
    // answerWhen is polled from the server's thread, which is why the values it reads are atomics.
    reply.answerWhen = [] { return timerFiredDuringFetch && eventCalls >= 10; };
    return reply;
  });
  eventCalls = 0;
  // The hook counts its calls and processes Qt events, which is what lets the single-shot timer
  // fire inside the fetch.
  const test::ScopedEventHooks hooks([] {
    ++eventCalls;
    QCoreApplication::processEvents();
  });
  // The timer is queued before the fetch starts, so it can fire only during the hook's event
  // processing inside WinHttpFetch.
  QTimer::singleShot(50, [] { timerFiredDuringFetch = fetching.load(); });
  fetching = true;
  const Text text = WinHttpFetch(server_.url("/slow"));
  fetching = false;
  EXPECT_EQ(text, "slow page");
  EXPECT_TRUE(timerFiredDuringFetch);
  // Nine at the exit and one per header line, plus those of the wait.
  EXPECT_GE(eventCalls, 9 + 4 + 10);
}

}  // namespace
}  // namespace vorel
