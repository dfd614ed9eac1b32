/*
 * Sends one fixed GET through a client shared by the whole process and turns its HttpResult into a
 * ReadFileResult. The result is complete only when there is no failure, the status is 2xx, and the
 * byte count matches any Content-Length.
 */
#include "platform/http/http_read_file.h"

#include "platform/http/curl_client.h"

namespace vorel::platform {

ReadFileResult HttpReadFile(const std::string& url, const std::function<bool(std::string_view)>& sink,
                            const std::function<bool()>& waitHook) {
  ReadFileResult result;
  // Returns before the shared client is ever constructed.
  if (url.empty()) {
    result.error = "no URL";
    return result;
  }
  // One client for every download of the process, like one root session handle.
  static CurlClient client;

  HttpRequest request;
  request.url = url.substr(0, url.find('#'));
  request.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
  request.headerLines = {"Accept: */*", "Pragma: no-cache"};
  request.version = HttpVersion::Http10;
  request.followRedirects = true;
  request.waitHook = waitHook;
  request.bodySink = sink;
  const HttpResult answer = client.Perform(request);
  result.statusCode = answer.statusCode;
  result.bytes = answer.bodyBytes;
  if (answer.failure != HttpFailure::None) {
    // curl's own description is preferred; the failure's name is used only when curl gave none.
    result.error = answer.error.empty() ? HttpFailureName(answer.failure) : answer.error;
  } else if (answer.statusCode < 200 || answer.statusCode > 299) {
    result.error = "status " + std::to_string(answer.statusCode);
  } else if (answer.contentLength && *answer.contentLength != answer.bodyBytes) {
    result.error = "body shorter than its Content-Length";
  } else {
    result.complete = true;
  }
  return result;
}

}  // namespace vorel::platform
