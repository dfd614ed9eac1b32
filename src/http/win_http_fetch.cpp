#include "http/win_http_fetch.h"

#include <string>
#include <string_view>

#include "http/cookie_text.h"
#include "http/fetch_common.h"
#include "http/header_text.h"
#include "http/response_headers.h"
#include "platform/base/url_escape.h"
#include "platform/charset/charset_decoder.h"
#include "platform/codepage/code_page_936.h"
#include "platform/http/curl_client.h"
#include "text/events.h"
#include "text/regexp_object.h"
#include "text/text_primitives.h"
#include "text/utf8_literal.h"

namespace vorel {
namespace {

struct DefaultHeader {
  const char* line;
  const char* presentWhen;
  bool onlyForPost;
};

constexpr DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     "User-Agent: ", false},
    {"Accept: text/html, application/xhtml+xml, */*\r\n", "Accept: ", false},
    {"Accept-Encoding: gbk, GB2312\r\n", "Accept-Encoding: ", false},
    {"Accept-Language: zh-cn\r\n", "Accept-Language: ", false},
    {"Content-Type: application/x-www-form-urlencoded\r\n", "Content-Type:", true},
    {"Cache-Control: no-cache\r\n", "Cache-Control: ", false},
};

// The longest page kept: 16 MiB.
constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

// Checks that succeeded before a failure; each lets pending events run once at the exit.
constexpr int kChecksBeforeCrack = 1;    // the platform check
constexpr int kChecksBeforeHeaders = 6;  // platform, URL, session, time-outs, connection, request
constexpr int kChecksBeforeSend = 7;     // and the headers
constexpr int kChecksBeforeReceive = 8;
constexpr int kChecksOfACompleteRequest = 9;

bool Contains(const Text& text, const Text& part, bool ignoreCase) {
  return FindText(text, part, 1, ignoreCase) > 0;
}

Text BuildHeaderBlock(const Text& extraHeaders, int method, const Text& cookies, bool addDefaultHeaders,
                      bool normalizeHeaderNames) {
  Text block = extraHeaders.empty() ? Text() : ConcatText(extraHeaders, "\r\n");
  if (addDefaultHeaders) {
    for (const auto& header : kDefaultHeaders) {
      if (header.onlyForPost && method != 1) continue;
      if (!Contains(block, header.presentWhen, true)) block += header.line;
    }
  }
  if (normalizeHeaderNames) block = NormalizeHeaders(block);
  if (Contains(block, "Connection", false) && HeaderValue(block, "Connection") == "keep-alive") {
    block = ReplaceText(block, "Connection: keep-alive\r\n", "", true);
  }
  if (!Contains(block, "Cookie:", true) && !cookies.empty()) {
    block += Contains(cookies, "Cookie:", true) ? ConcatText("\r\n", cookies, "\r\n")
                                                : ConcatText("\r\nCookie: ", cookies, "\r\n");
  }
  return block;
}

Text UpToFirstZeroByte(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// What one request came to: the text it returns, how many checks passed, and the value
// for each of the caller's variables that it writes (unset: the variable stays as it is).
struct WinHttpOutcome {
  Text text;
  int checksPassed = kChecksBeforeCrack;
  std::optional<Text> message;
  std::optional<Text> responseHeaders;
  std::optional<Text> location;
  std::optional<Text> newCookies;
  std::optional<Text> cookies;
  std::optional<ByteBuffer> responseBytes;
};

// The response's header lines: the value of every Set-Cookie line is appended to the
// cookies that came in (newCookies), the value of the last "Location: " line (name in any
// letter case) is the redirect target, and pending window events run once per line, as
// for a block read line by line.
Text ReadResponseHeaderLines(const Text& headers, const Text& newCookies, std::optional<Text>& location) {
  const Text cookies = AppendSetCookies(newCookies, headers);
  if (std::optional<Text> last = LastLocation(headers)) location = std::move(*last);
  // Counted once: the block may hold tens of thousands of lines.
  const int lines = ResponseHeaderLineCount(headers);
  for (int i = 0; i < lines; ++i) ProcessEvents();
  return cookies;
}

// A charset that a <meta> tag declares within the page's first 1024 bytes, unless it is
// exactly "gbk" or "gb2312" (an upper-case GBK is decoded again), decodes the body again
// into code page 936, up to its first zero byte; a charset that cannot be decoded leaves
// the text as read. Pending window events run once when a declaration was found.
void DecodeDeclaredCharset(RegExpObject& regExp, const std::string& body, Text& text) {
  const bool executed = regExp.CreateAndExecute("<meta.+?charset=[^\\w]?([-\\w]+)", TextLeft(text, 1024));
  if (!executed) return;
  const Text charset = regExp.SubMatchText(1, 1);
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    if (auto decoded = platform::DecodeToCp936(charset, body)) text = UpToFirstZeroByte(*decoded);
  }
  ProcessEvents();
}

platform::HttpRequest BuildRequest(const Text& url, const WinHttpOptions& options) {
  const int method = options.method.value_or(0);
  const int timeoutSeconds = options.timeoutSeconds.value_or(0);
  const std::chrono::milliseconds t(timeoutSeconds > 0 ? static_cast<long long>(timeoutSeconds) * 1000
                                                       : 30000);
  platform::HttpRequest request;
  // The URL goes out as WinHTTP sends it: UTF-8, with unsafe bytes escaped.
  request.url = platform::EscapeUrlBytes(platform::Cp936ToUtf8(url));
  request.method = HttpVerb(method);
  request.version = platform::HttpVersion::Http11;
  request.connectTimeout = t;
  request.responseTimeout = t;
  request.followRedirects = !options.noRedirect.value_or(false);
  // A proxy serves this URL's scheme: the proxy itself for https, "http=" + proxy otherwise.
  request.proxy = options.proxy.value_or(Text());
  if (!request.proxy.empty()) {
    request.proxyUser = options.proxyUser.value_or(Text());
    request.proxyPassword = options.proxyPassword.value_or(Text());
  }
  request.user = options.user.value_or(Text());
  request.password = options.password.value_or(Text());
  request.headerLines = HeaderLines(BuildHeaderBlock(
      options.extraHeaders.value_or(Text()), method, options.cookies ? *options.cookies : Text(),
      options.addDefaultHeaders.value_or(true), options.normalizeHeaderNames.value_or(true)));
  const ByteBuffer* postBytes =
      options.postBytes && !options.postBytes->empty() ? &*options.postBytes : nullptr;
  if (postBytes) {
    request.body = std::string(postBytes->begin(), postBytes->end());
  } else if (options.postText && !options.postText->empty()) {
    request.body = *options.postText;
  }
  request.waitHook = [] { return KeepWaiting(); };  // closing the window gives the request up
  return request;
}

// What came back, for the caller: the header block without zero bytes; the status text
// as the message, unless the body was cut short; the received cookies, merged into the
// caller's when asked; the body as received; and the page's text.
void ReadResponse(const platform::HttpResult& result, const WinHttpOptions& options, RegExpObject& regExp,
                  WinHttpOutcome& outcome) {
  const Text headers = WithoutZeroBytes(result.rawHeaders);
  outcome.responseHeaders = headers;
  // A body cut short keeps its "713" message: the status text would pass it off as whole.
  if (result.failure == platform::HttpFailure::None) outcome.message = ResponseStatusText(headers);
  Text newCookies =
      ReadResponseHeaderLines(headers, options.newCookies ? *options.newCookies : Text(), outcome.location);
  const Text cookies = options.cookies ? *options.cookies : Text();
  if (options.mergeCookies.value_or(true) && !cookies.empty()) {
    newCookies = MergedCookies(cookies, newCookies);
    outcome.cookies = newCookies;
  }
  outcome.newCookies = std::move(newCookies);
  outcome.responseBytes.emplace(result.body.begin(), result.body.end());
  outcome.text = UpToFirstZeroByte(result.body);
  DecodeDeclaredCharset(regExp, result.body, outcome.text);
}

WinHttpOutcome Request(const Text& url, const WinHttpOptions& options, RegExpObject& regExp) {
  WinHttpOutcome outcome;
  // The page is kept up to kMaxPageBytes; a longer one is cut there and fails as a
  // broken transfer does, so that no host can fill the memory with an endless page.
  std::string page;
  bool tooLong = false;
  platform::HttpRequest request = BuildRequest(url, options);
  request.bodySink = [&page, &tooLong](std::string_view piece) {
    if (piece.size() > kMaxPageBytes - page.size()) {
      page.append(piece.substr(0, kMaxPageBytes - page.size()));
      tooLong = true;
      return false;
    }
    page.append(piece);
    return true;
  };
  platform::HttpResult result = platform::CurlClient().Perform(request);
  result.body = std::move(page);
  if (tooLong) result.failure = platform::HttpFailure::BodyBroken;
  switch (result.failure) {
    case platform::HttpFailure::BadUrl:
      outcome.message = FromUtf8("701 解析URL地址失败!");
      break;
    case platform::HttpFailure::BadHeader:
      outcome.checksPassed = kChecksBeforeHeaders;
      outcome.message = FromUtf8("710 设置协议头失败!");
      break;
    case platform::HttpFailure::NotSent:
      outcome.checksPassed = kChecksBeforeSend;
      outcome.message = FromUtf8("711 发送请求失败!");
      break;
    case platform::HttpFailure::NoResponse:
    case platform::HttpFailure::Aborted:
      outcome.checksPassed = kChecksBeforeReceive;
      outcome.message = FromUtf8("712 服务器未响应!");
      break;
    case platform::HttpFailure::BodyBroken:
      outcome.message = FromUtf8("713 读取数据失败!");
      [[fallthrough]];
    case platform::HttpFailure::None:
      outcome.checksPassed = kChecksOfACompleteRequest;
      ReadResponse(result, options, regExp, outcome);
      break;
  }
  return outcome;
}

// The caller's variables, each written once.
void Deliver(WinHttpOutcome& outcome, const WinHttpOptions& options) {
  WriteTo(options.message, outcome.message);
  WriteTo(options.responseHeaders, outcome.responseHeaders);
  WriteTo(options.location, outcome.location);
  WriteTo(options.cookies, outcome.cookies);
  WriteTo(options.newCookies, outcome.newCookies);
  WriteTo(options.responseBytes, outcome.responseBytes);
}

}  // namespace

Text WinHttpFetch(const Text& url, const WinHttpOptions& options) {
  RegExpObject regExp;  // lives as long as the routine, like its apartment
  WinHttpOutcome outcome = Request(url, options, regExp);
  Deliver(outcome, options);
  for (int i = 0; i < outcome.checksPassed; ++i) ProcessEvents();
  return outcome.text;
}

}  // namespace vorel
