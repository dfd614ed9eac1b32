// One request's parser: Beast's HTTP/1 request parser (its checks of the request line,
// the fields, Content-Length and chunked bodies, its body limit), keeping only what a
// Request holds, written straight into it: a form's body is kept (within the body limit),
// any other body is dropped as it comes. No field container is kept. One reader per
// request.
//
// The head limit counts the whole head, however it is cut across reads: Beast's own
// limit counts only what one call is given, and the parser takes each whole field as it
// comes, so a head sent a line at a time would pass it.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>

#include "catalog/front/exchange.h"

namespace catalog::front {

class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  // Fills `request` (method, target, host, range, head; the peer is left as it is).
  // `headOnly`: the request is complete once its head is.
  RequestReader(Request& request, std::uint32_t headLimit, std::uint64_t bodyLimit, bool headOnly = false);

  bool complete() const { return headOnly_ ? is_header_done() : is_done(); }

  // Parses what it can of `data` (the bytes not taken by the previous call first, then
  // what came since) and returns how many bytes it took. `ec` is clear when more are
  // needed or the request is complete(), else the reason it is refused
  // (http::error::header_limit for a head over the limit).
  std::size_t Feed(const char* data, std::size_t size, boost::beast::error_code& ec);

  unsigned version() const { return version_; }
  // The request line has been read whole (method and target are in the request).
  bool lineRead() const { return lineRead_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view, string_view value, error_code& ec) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code&) override { return Keep(body); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override { return Keep(body); }
  std::size_t Keep(string_view body) {
    if (form_) request_.form.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  Request& request_;
  const std::size_t headLimit_;
  const bool headOnly_;
  std::size_t headTaken_ = 0;  // bytes of the head taken so far
  unsigned version_ = 11;
  bool lineRead_ = false;
  bool hostSeen_ = false;  // the first of each field counts
  bool rangeSeen_ = false;
  bool form_ = false;  // the body is a form's, and kept
};

}  // namespace catalog::front
