// The service's front: HTTPS connections on a listening socket, event-driven (Boost.Beast
// over Boost.Asio with OpenSSL). A few I/O threads serve every connection; CPU work that
// a router hands back (searches) runs on a pool sized to the cores.
//
// Each connection is bounded:
// - the TLS handshake and the first request head must arrive within `headTimeout` of the
//   connection; after an answer the connection may wait `idleTimeout` for the next
//   request, whose head must then arrive within `headTimeout` of its first byte;
// - a head holds at most `headLimit` bytes (431, or 414 when the request line alone is
//   longer, then closed); a body sent with a request is read (a form kept for the router,
//   any other dropped) up to `bodyLimit`, past that the connection is closed (413); it
//   never counts as a request;
// - an answer whose client stops reading is cut after `sendTimeout` without progress;
// - connections are counted, overall and per client address: past the overall ceiling
//   new connections wait in the listen queue, past the ceiling of one address they are
//   closed at once; addresses outside the allow list are closed before TLS. Refusals are
//   logged once per address per minute;
// - a plain-HTTP request gets a short plain answer saying to use https.
// Keep-alive has no request cap. Stop() stops accepting, closes idle connections, lets
// answers in flight finish for up to `stopGrace`, then Run() returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "catalog/front/allow_list.h"
#include "catalog/front/exchange.h"
#include "catalog/front/listen_socket.h"

namespace catalog::front {

struct FrontSettings {
  std::string certFile;  // PEM, the server's certificate chain
  std::string keyFile;   // PEM
  AllowList allow;
  int ioThreads = 0;               // 0: the cores, at most 4
  int cpuThreads = 0;              // 0: the cores
  std::size_t maxConnections = 0;  // 0: from the process's descriptor limit
  std::size_t maxPerAddress = 256;
  std::chrono::milliseconds headTimeout{10'000};
  std::chrono::milliseconds idleTimeout{60'000};
  std::chrono::milliseconds sendTimeout{60'000};
  std::chrono::milliseconds stopGrace{5'000};
  std::size_t headLimit = 16 * 1024;
  std::size_t bodyLimit = 16 * 1024;
};

using FrontLog = std::function<void(const std::string& line)>;

class FrontServer {
 public:
  // `router` must outlive the server.
  FrontServer(FrontSettings settings, Router& router, FrontLog log);
  ~FrontServer();
  FrontServer(const FrontServer&) = delete;
  FrontServer& operator=(const FrontServer&) = delete;

  // Loads the certificate and takes the listening socket; false (with `error`) when the
  // certificate cannot be loaded.
  bool Open(ListenSocket socket, std::string& error);
  // Serves until Stop() has run its course.
  void Run();
  // From any thread, any number of times.
  void Stop();

  struct Core;  // inside the front only (front_core.h)

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace catalog::front
