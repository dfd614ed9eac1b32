// What passes between the front (connections) and the router (what each address
// answers): a parsed request in, an answer out. No socket, no TLS and no parsing here,
// so that routes are plain functions of a request.
//
// An answer is small (a text in `body`), a file body (a descriptor and a byte range of
// it) or a growing body (a file still being written, whose final length is known: the
// front sends what is there and waits, without a thread, for more). A router may also
// hand back CPU work to run on the front's pool, or an answer that comes later from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/unique_fd.h"

namespace catalog::front {

struct Request {
  std::string method;  // as sent ("GET", "HEAD"...)
  std::string target;  // as sent, not decoded
  std::string host;    // the Host header; empty when none
  std::string range;   // the Range header; empty when none
  std::string peer;    // the client's address ("127.0.0.1", "::1")
  bool head = false;   // a HEAD request: the answer's body is not sent
  // The body of a form (Content-Type application/x-www-form-urlencoded), within the
  // front's body limit; any other body is dropped as it comes and leaves this empty.
  std::string form;
};

// A file that is still being written up to a known length.
class GrowingSource {
 public:
  struct State {
    std::uint64_t bytes = 0;  // written so far
    bool finished = false;    // no more will come
    bool failed = false;      // finished short: what was sent is cut off, never completed
  };
  virtual ~GrowingSource() = default;
  // Calls `then` once more than `offset` bytes are written or the source has finished;
  // at once (on this thread) when that is already so, else later on the writer's thread.
  virtual void WhenPast(std::uint64_t offset, std::function<void(State)> then) = 0;
};

// Bytes [offset, offset + length) of an open file.
struct FileBody {
  vorel::platform::UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Bytes [offset, offset + length) of a growing file, read through `fd` as they come.
struct GrowingBody {
  std::shared_ptr<GrowingSource> source;
  vorel::platform::UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Answer {
  int status = 200;
  // Content-Length and Connection are the front's.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // when neither below is set
  std::optional<FileBody> file;
  std::optional<GrowingBody> growing;
  // For a HEAD request: the length to announce when the answer carries no body, or none
  // to leave Content-Length out (a length not known yet). Unset: the body's length.
  std::optional<std::optional<std::uint64_t>> headLength;
};

// An answer with a short text body.
Answer TextAnswer(int status, std::string text, std::string type = "text/plain; charset=utf-8");

using Deliver = std::function<void(Answer)>;

// What a router gives for a request: exactly one of these is set.
struct Routed {
  std::optional<Answer> now;
  std::function<Answer()> cpuWork;  // run on the CPU pool; its answer is then sent
  // Called once; it calls the Deliver it is given (once, from any thread) with the
  // answer. When that has not happened within `awaitLimit`, `onLimit` is sent instead.
  std::function<void(Deliver)> awaited;
  std::chrono::milliseconds awaitLimit{30'000};
  std::function<Answer()> onLimit;
};

class Router {
 public:
  virtual ~Router() = default;
  virtual Routed Route(const Request& request) = 0;
  // Called once per request when its answer has been sent (or cut off): the access log.
  // `request` is null for a request that could not be read (malformed, too long).
  virtual void Answered(const Request* request, int status) = 0;
  // Called on an I/O thread soon after Answered, once the handlers that were ready there
  // have run: what Answered gathered (log lines) may be written out in one go.
  virtual void Flush() {}
};

}  // namespace catalog::front
