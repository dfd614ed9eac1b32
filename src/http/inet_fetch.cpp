#include "http/inet_fetch.h"

#include "http/cookie_text.h"
#include "http/fetch_common.h"
#include "http/header_text.h"
#include "http/marker_text.h"
#include "http/response_headers.h"
#include "http/url_text.h"
#include "platform/base/url_escape.h"
#include "platform/http/curl_client.h"
#include "text/events.h"
#include "text/text_primitives.h"

namespace vorel {
namespace {

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The request blocks the window, so it must not wait forever: the connection gets a
// minute, and so does the wait for each part of the response.
constexpr std::chrono::seconds kConnectTimeout(60);
constexpr std::chrono::seconds kResponseTimeout(60);

bool Contains(const Text& text, const Text& part) { return FindText(text, part, 1, true) > 0; }

Text AgentFrom(const Text& headers) {
  if (!Contains(headers, "User-Agent:")) return kDefaultAgent;
  const Text agent = TrimBoth(TextBetween(ConcatText(headers, "\r\n"), "User-Agent:", "\r\n"));
  return agent.empty() ? HeaderLineValue(headers) : agent;
}

void AddDefaultHeaders(Text& headers, const Text& url, int method) {
  if (headers.empty()) headers = "Accept: */*";
  if (!Contains(headers, "Accept:")) headers += "\r\nAccept: */*";
  if (!Contains(headers, "Referer:")) headers += ConcatText("\r\nReferer: ", url);
  if (!Contains(headers, "Accept-Language:")) headers += "\r\nAccept-Language: zh-cn";
  if (method == 1 && !Contains(headers, "Content-Type:")) {
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
}

// What one request came to: the body it returns and the value for each of the caller's
// variables that it writes (unset: the variable stays as it is).
struct InetOutcome {
  ByteBuffer body;
  std::optional<Text> sentHeaders;  // extraHeaders
  std::optional<ByteBuffer> postBytes;
  std::optional<Text> responseHeaders;
  std::optional<Text> newCookies;
  std::optional<Text> cookies;
};

InetOutcome Request(const Text& url, const InetOptions& options) {
  InetOutcome outcome;
  Text headers = options.extraHeaders ? *options.extraHeaders : Text();
  if (options.normalizeHeaderNames.value_or(true)) {
    headers = NormalizeHeaders(headers);
    outcome.sentHeaders = headers;
  }
  int method = options.method.value_or(0);
  if (method < 0 || method > 7) method = 0;
  const bool https = ToLower(TextLeft(url, 8)) == "https://";
  const Text agent = AgentFrom(headers);

  // Session, connection and request: a host and a port are needed to open them.
  const Text host = UrlHost(url);
  int port = UrlPort(url);
  if (port == 0) port = https ? 443 : 80;  // no usable number: the service's own port
  if (host.empty() || port < 0 || port > 65535) return outcome;
  platform::HttpRequest request;
  request.url = platform::EscapeUrlBytes(
      ConcatText(https ? "https://" : "http://", host, ":", NumberToText(port), UrlPath(url)));
  request.method = HttpVerb(method);
  request.version = platform::HttpVersion::Http11;
  request.userAgent = agent;
  request.followRedirects = !options.noRedirect.value_or(false);
  request.proxy = options.proxy.value_or(Text());
  request.connectTimeout = kConnectTimeout;
  request.responseTimeout = kResponseTimeout;
  request.totalTimeout = options.timeLimit;
  request.headersOnly = !options.readBody.value_or(true);

  if (options.addDefaultHeaders.value_or(true)) {
    AddDefaultHeaders(headers, url, method);
    outcome.sentHeaders = headers;
  }
  if (options.cookies && !options.cookies->empty()) {
    headers += Contains(*options.cookies, "Cookie:") ? ConcatText("\r\n", *options.cookies)
                                                     : ConcatText("\r\nCookie: ", *options.cookies);
    outcome.sentHeaders = headers;
  }
  request.headerLines = HeaderLines(headers);
  if (method != 0) {
    ByteBuffer body = options.postBytes ? *options.postBytes : ByteBuffer();
    if (body.empty()) {
      const Text postText = options.postText.value_or(Text());
      body.assign(postText.begin(), postText.end());
      outcome.postBytes = body;
    }
    if (!body.empty()) request.body = std::string(body.begin(), body.end());
  }

  // The window keeps painting and its clock keeps ticking while the request waits, but no
  // click or key is handled: no other handler starts inside this one. Closing the window
  // gives the request up.
  request.waitHook = [] { return KeepWaitingWithoutInput(); };
  platform::HttpResult result = platform::CurlClient().Perform(request);
  if (result.failure == platform::HttpFailure::BadUrl) return outcome;

  // Whatever came back, however the request ended: the whole header block, its cookies.
  Text responseHeaders = WithoutZeroBytes(std::move(result.rawHeaders));
  Text newCookies = AppendSetCookies(Text(), responseHeaders);
  if (options.mergeCookies.value_or(true) && options.cookies) {
    newCookies = MergedCookies(*options.cookies, newCookies);
    outcome.cookies = newCookies;
  }
  outcome.responseHeaders = std::move(responseHeaders);
  outcome.newCookies = std::move(newCookies);
  outcome.body.assign(result.body.begin(), result.body.end());
  return outcome;
}

}  // namespace

ByteBuffer InetFetch(const Text& url, const InetOptions& options) {
  InetOutcome outcome = Request(url, options);
  // The caller's variables, each written once.
  WriteTo(options.extraHeaders, outcome.sentHeaders);
  WriteTo(options.postBytes, outcome.postBytes);
  WriteTo(options.cookies, outcome.cookies);
  WriteTo(options.responseHeaders, outcome.responseHeaders);
  WriteTo(options.newCookies, outcome.newCookies);
  return std::move(outcome.body);
}

}  // namespace vorel
