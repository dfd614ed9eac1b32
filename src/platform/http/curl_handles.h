// The owners of libcurl's handles and of the texts it allocates, one type for each kind:
// the easy handle, the multi handle, a header list, a parsed URL, and a text to be freed
// with curl_free. Each frees what it holds once, when it goes. Inside the http layer only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace vorel::platform {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlListFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// A text that curl made (curl_url_get, ...): out() is where curl writes it, get() reads it.
class CurlText {
 public:
  CurlText() = default;
  ~CurlText() { curl_free(text_); }
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;

  char** out() {
    curl_free(std::exchange(text_, nullptr));
    return &text_;
  }
  const char* get() const { return text_; }

 private:
  char* text_ = nullptr;
};

}  // namespace vorel::platform
