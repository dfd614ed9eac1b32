#include "platform/http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/base/ascii.h"
#include "platform/base/host_authority.h"
#include "platform/http/curl_handles.h"
#include "platform/http/host_authority_tls.h"
#include "platform/http/web_url.h"

namespace vorel::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(15);
constexpr long kMaxRedirects = 10;
constexpr long kBufferSize = 128 * 1024;
constexpr std::uint64_t kMaxReserve = 64u * 1024 * 1024;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view HeaderName(std::string_view line) {
  const auto colon = line.find_first_of(":;");
  return colon == std::string_view::npos ? line : line.substr(0, colon);
}

// A line with nothing after its colon would make curl drop the header; "Name;" is how
// curl is told to send "Name:" with an empty value.
std::string CurlHeaderLine(const std::string& line) {
  const auto colon = line.find(':');
  if (colon == std::string::npos) return line;
  if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
  return line.substr(0, colon) + ";";
}

// CR and LF would end the line early; the other control bytes have no place in a header
// either. A tab is white space that header values may hold.
bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool HeadersAreClean(const HttpRequest& request) {
  return !HoldsControlByte(request.userAgent) &&
         std::none_of(request.headerLines.begin(), request.headerLines.end(),
                      [](const std::string& line) { return HoldsControlByte(line); });
}

// What the callbacks of one transfer share; `result` is filled as the answer comes.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* easy = nullptr;
  HttpResult result;
  Clock::time_point lastActivity = Clock::now();
  bool requestSent = false;      // connected and sending; our response clock runs
  bool inHeaderBlock = false;    // between a status line and the empty line after it
  bool headersComplete = false;  // the current response's header block has ended
  int blockStatus = 0;           // status code of the current header block
  bool bodyStarted = false;
  bool sinkRefused = false;
  bool stoppedAfterHeaders = false;  // headersOnly: the final header block is complete
  curl_off_t uploaded = 0;
  // What a body sink (or the memory for the body) threw inside a callback: it must not
  // pass through libcurl, so it ends the transfer and is thrown again once that is undone.
  std::exception_ptr thrown;

  // Whether a failure now falls in the body: the final header block has been read.
  bool InBody() const { return bodyStarted || (headersComplete && blockStatus >= 200); }
};

int StatusOf(std::string_view statusLine) {
  const auto blank = statusLine.find(' ');
  if (blank == std::string_view::npos) return 0;
  int code = 0;
  for (std::size_t i = blank + 1; i < statusLine.size() && i < blank + 4; ++i) {
    if (!IsAsciiDigit(statusLine[i])) return 0;
    code = code * 10 + (statusLine[i] - '0');
  }
  return code;
}

size_t ReadHeaderLine(Transfer& t, char* data, size_t total) {
  t.lastActivity = Clock::now();
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    t.result.rawHeaders.clear();
    t.inHeaderBlock = true;
    t.headersComplete = false;
    t.bodyStarted = false;
    t.blockStatus = StatusOf(line);
  } else if (!t.inHeaderBlock) {
    return total;  // trailers after a chunked body: not part of the block
  }
  t.result.rawHeaders.append(line).append("\r\n");
  if (line.empty()) {
    t.inHeaderBlock = false;
    t.headersComplete = true;
    // A block before the final one: an interim answer, or a redirect that is followed.
    const bool followed = t.request->followRedirects && t.blockStatus >= 300 && t.blockStatus < 400;
    if (t.request->headersOnly && t.blockStatus >= 200 && !followed) {
      t.stoppedAfterHeaders = true;
      return 0;  // ends the transfer
    }
  }
  return total;
}

size_t ReadBodyPiece(Transfer& t, char* data, size_t total) {
  t.lastActivity = Clock::now();
  if (!t.bodyStarted) {
    t.bodyStarted = true;
    curl_off_t length = -1;
    if (!t.request->bodySink &&
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      t.result.body.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), kMaxReserve));
    }
  }
  if (t.request->bodySink) {
    if (!t.request->bodySink(std::string_view(data, total))) {
      t.sinkRefused = true;
      return 0;
    }
  } else {
    t.result.body.append(data, total);
  }
  t.result.bodyBytes += total;
  return total;
}

// curl's callbacks: nothing may be thrown through libcurl, so a throw ends the transfer
// (returning anything but `total` does) and is kept for later.
template <size_t (*Read)(Transfer&, char*, size_t)>
size_t Catching(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return Read(t, data, size * count);
  } catch (...) {
    t.thrown = std::current_exception();
    return 0;
  }
}

int OnRequestReady(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.requestSent = true;
  t.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnNewSocket(void* user, curl_socket_t, curlsocktype) {
  // A new connection is being made: its time-out is curl's connect time-out.
  static_cast<Transfer*>(user)->requestSent = false;
  return CURL_SOCKOPT_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& t = *static_cast<Transfer*>(user);
  if (uploaded != t.uploaded) {
    t.uploaded = uploaded;
    t.lastActivity = Clock::now();
  }
  return 0;
}

HttpFailure Classify(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_OK:
      return HttpFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpFailure::BadUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // only the connect time-out is curl's
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_LOGIN_DENIED:
      return HttpFailure::NotSent;
    case CURLE_WRITE_ERROR:
      if (t.stoppedAfterHeaders) return HttpFailure::None;
      if (t.sinkRefused) return HttpFailure::Aborted;
      [[fallthrough]];
    default:
      if (!t.requestSent && !t.headersComplete && !t.inHeaderBlock) return HttpFailure::NotSent;
      return t.InBody() ? HttpFailure::BodyBroken : HttpFailure::NoResponse;
  }
}

void ApplyMethodAndBody(CURL* easy, const HttpRequest& request) {
  const bool post = EqualsIgnoringAsciiCase(request.method, "POST");
  const bool head = EqualsIgnoringAsciiCase(request.method, "HEAD");
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    if (!post) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (post) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (EqualsIgnoringAsciiCase(request.method, "GET")) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

CurlHeaderList BuildHeaderList(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  for (const auto& line : request.headerLines) add(CurlHeaderLine(line));
  // Leave out the lines curl would add by itself, unless the caller gives them.
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    const bool given = std::any_of(
        request.headerLines.begin(), request.headerLines.end(),
        [name](const std::string& line) { return EqualsIgnoringAsciiCase(HeaderName(line), name); });
    if (!given) add(std::string(name) + ":");
  }
  return CurlHeaderList(list);
}

}  // namespace

const char* HttpFailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None:
      return "none";
    case HttpFailure::BadUrl:
      return "bad url";
    case HttpFailure::BadHeader:
      return "bad header";
    case HttpFailure::NotSent:
      return "not sent";
    case HttpFailure::NoResponse:
      return "no response";
    case HttpFailure::BodyBroken:
      return "body broken";
    case HttpFailure::Aborted:
      return "aborted";
  }
  return "unknown";
}

namespace {

// The client's handles, and what curl is pointed at while a request is under way.
struct ClientHandles {
  CurlMulti multi;
  CurlEasy easy;
  CurlHeaderList headers;                // the header lines of the request under way
  char errorText[CURL_ERROR_SIZE] = {};  // curl's description of the request's failure
  bool busy = false;
};

// One request on the client's handles. However the request ends (a return, or a throw
// from a wait hook or a body sink), it detaches the easy handle from the multi handle,
// resets the easy handle's options so that curl points at nothing of the request's (the
// connection cache stays), frees the header list and leaves the client ready.
class TransferScope {
 public:
  explicit TransferScope(ClientHandles& handles) : handles_(handles) { handles_.busy = true; }
  ~TransferScope() {
    if (attached_) curl_multi_remove_handle(handles_.multi.get(), handles_.easy.get());
    curl_easy_reset(handles_.easy.get());
    handles_.headers.reset();
    handles_.errorText[0] = '\0';
    handles_.busy = false;
  }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

  bool Attach() {
    attached_ = curl_multi_add_handle(handles_.multi.get(), handles_.easy.get()) == CURLM_OK;
    return attached_;
  }

 private:
  ClientHandles& handles_;
  bool attached_ = false;
};

// How the drive of a transfer ended.
struct Ending {
  CURLcode code = CURLE_OK;  // curl's own; read only when neither flag is set
  bool timedOut = false;     // our own response or total time-out
  bool givenUp = false;      // the wait hook gave the request up
};

// Sets every option of the request on the easy handle: where it goes, what it sends,
// whom it trusts, and the callbacks that fill `t`.
void Configure(ClientHandles& handles, const HttpRequest& request, Transfer& t) {
  CURL* easy = handles.easy.get();
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles.errorText);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   request.version == HttpVersion::Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, request.connectTimeout.count())));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const auto trustFile = TrustFileFromEnvironment()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, trustFile->c_str());
  } else if (HostAuthorityInForce()) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, TrustHostAuthority);
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());  // "" also ignores *_proxy variables
  if (!request.proxy.empty() && !request.proxyUser.empty() && !request.proxyPassword.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
  if (!request.user.empty() && !request.password.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
  handles.headers = BuildHeaderList(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers.get());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  ApplyMethodAndBody(easy, request);

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Catching<ReadHeaderLine>);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Catching<ReadBodyPiece>);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, OnNewSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

// Runs the transfer to its end through the multi handle, polling every kPollInterval:
// the wait hook runs between polls, and our own time-outs are checked.
Ending Drive(ClientHandles& handles, const HttpRequest& request, const Transfer& t) {
  CURLM* multi = handles.multi.get();
  Ending ending;
  const auto start = Clock::now();
  auto lastHook = start;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      ending.code = CURLE_RECV_ERROR;
      return ending;
    }
    if (running == 0) break;
    const auto now = Clock::now();
    if ((t.requestSent && now - t.lastActivity > request.responseTimeout) ||
        (request.totalTimeout && now - start > *request.totalTimeout)) {
      ending.timedOut = true;
      return ending;
    }
    if (request.waitHook && now - lastHook >= kPollInterval) {
      if (!request.waitHook()) {
        ending.givenUp = true;
        return ending;
      }
      lastHook = Clock::now();
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
  }
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handles.easy.get()) {
      ending.code = message->data.result;
    }
  }
  return ending;
}

// The result of a transfer that has ended: the phase of its failure, if any, and what
// the answer said.
HttpResult Collect(const ClientHandles& handles, Transfer& t, const Ending& ending) {
  HttpResult result = std::move(t.result);
  if (ending.timedOut) {
    const bool sent = t.requestSent || t.inHeaderBlock || t.headersComplete;
    result.failure = t.InBody() ? HttpFailure::BodyBroken
                     : sent     ? HttpFailure::NoResponse
                                : HttpFailure::NotSent;
    result.error = "no data within the time-out";
  } else if (ending.givenUp) {
    result.failure = HttpFailure::Aborted;
    result.error = "the wait was given up";
  } else {
    result.failure = Classify(ending.code, t);
    if (ending.code != CURLE_OK)
      result.error = handles.errorText[0] ? handles.errorText : curl_easy_strerror(ending.code);
  }
  CURL* easy = handles.easy.get();
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
    result.statusCode = static_cast<int>(status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    result.contentLength = static_cast<std::uint64_t>(length);
  }
  if (!t.headersComplete && result.failure == HttpFailure::NotSent) result.rawHeaders.clear();
  return result;
}

HttpResult Refused(HttpFailure failure, const char* error) {
  HttpResult result;
  result.failure = failure;
  result.error = error;
  return result;
}

}  // namespace

struct CurlClient::Handles : ClientHandles {};

CurlClient::CurlClient() : handles_(std::make_unique<Handles>()) {
  InitCurlOnce();
  handles_->multi.reset(curl_multi_init());
  handles_->easy.reset(curl_easy_init());
}

CurlClient::~CurlClient() = default;
CurlClient::CurlClient(CurlClient&&) noexcept = default;
CurlClient& CurlClient::operator=(CurlClient&&) noexcept = default;

HttpResult CurlClient::Perform(const HttpRequest& request) {
  if (!handles_ || !handles_->multi || !handles_->easy)
    return Refused(HttpFailure::NotSent, "no curl handle");
  if (handles_->busy) return Refused(HttpFailure::NotSent, "client busy");
  if (!IsWebUrl(request.url)) return Refused(HttpFailure::BadUrl, "not an http or https URL");
  if (!HeadersAreClean(request)) return Refused(HttpFailure::BadHeader, "a header line holds a control byte");

  TransferScope scope(*handles_);
  Transfer t;
  t.request = &request;
  t.easy = handles_->easy.get();
  Configure(*handles_, request, t);
  if (!scope.Attach()) return Refused(HttpFailure::NotSent, "the transfer could not be started");
  const Ending ending = Drive(*handles_, request, t);
  if (t.thrown) std::rethrow_exception(t.thrown);
  return Collect(*handles_, t, ending);
}

}  // namespace vorel::platform
