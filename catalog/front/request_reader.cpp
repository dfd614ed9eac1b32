/*
 * Parses one HTTP/1 request with Beast's basic_parser, copying only the request line, the first
 * Host and Range fields, and form bodies into a caller-owned Request. Feed keeps its own count of
 * head bytes across calls and enforces the head limit on that total.
 */
#include "catalog/front/request_reader.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <string_view>

namespace catalog::front {

namespace http = boost::beast::http;

RequestReader::RequestReader(Request& request, std::uint32_t headLimit, std::uint64_t bodyLimit,
                             bool headOnly)
    : request_(request), headLimit_(headLimit), headOnly_(headOnly) {
  // Beast's limit still applies to each call; Feed's own count covers the head as a whole.
  header_limit(headLimit);
  body_limit(bodyLimit);
  request_.method.clear();
  request_.target.clear();
  request_.host.clear();
  request_.range.clear();
  // Assigning a fresh string, rather than calling clear, also releases the previous form's
  // capacity.
  request_.form = std::string();  // the last request's form, and its memory, go
  request_.head = false;
}

std::size_t RequestReader::Feed(const char* data, std::size_t size, boost::beast::error_code& ec) {
  ec = {};
  std::size_t used = 0;
  while (!complete() && used < size) {
    const bool inHead = !is_header_done();
    // Not eager: a call ends where the head does, so that the head's bytes are known.
    const std::size_t took = put(boost::asio::const_buffer(data + used, size - used), ec);
    used += took;
    if (inHead) headTaken_ += took;
    // The parser wants more bytes than it was given; the error is cleared so the caller reads more
    // and feeds the untaken rest again.
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    // A call that takes nothing and reports no error would spin forever, so the loop stops.
    if (ec || took == 0) break;
  }
  // Bytes still unparsed count toward the limit while the head is unfinished. For example, with a
  // limit of 8192, 8000 bytes taken and 300 waiting gives 8300, which is refused even though no
  // single call saw that many.
  if (!ec && headTaken_ + (is_header_done() ? 0 : size - used) > headLimit_) ec = http::error::header_limit;
  return used;
}

void RequestReader::on_request_impl(http::verb method, string_view methodText, string_view target,
                                    int version, error_code&) {
  request_.method.assign(methodText.data(), methodText.size());
  request_.target.assign(target.data(), target.size());
  request_.head = method == http::verb::head;
  version_ = static_cast<unsigned>(version);
  lineRead_ = true;
}

void RequestReader::on_field_impl(http::field name, string_view, string_view value, error_code&) {
  if (name == http::field::host && !hostSeen_) {
    hostSeen_ = true;
    request_.host.assign(value.data(), value.size());
  } else if (name == http::field::content_type) {
    // "application/x-www-form-urlencoded", any case, with or without parameters.
    const std::string_view type(value.data(), value.size());
    const std::string_view media = type.substr(0, type.find(';'));
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    std::string_view trimmed = media;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    // Only the incoming character is lowercased, because kForm is already lowercase. Every
    // Content-Type field resets form_, so the last one decides.
    form_ = trimmed.size() == kForm.size() &&
            std::equal(trimmed.begin(), trimmed.end(), kForm.begin(), [](char a, char b) {
              return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            });
  } else if (name == http::field::range && !rangeSeen_) {
    rangeSeen_ = true;
    request_.range.assign(value.data(), value.size());
  }
}

}  // namespace catalog::front
