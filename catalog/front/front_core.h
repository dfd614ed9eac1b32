// The front's shared state, inside the front only: the I/O context and its threads' work,
// the TLS context, the CPU pool, the connection counts and the live sessions.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "catalog/front/front_server.h"

namespace catalog::front {

class Session;

struct FrontServer::Core {
  Core(FrontSettings settings, Router& router, FrontLog log);
  ~Core();

  void Accept();
  void OnAccepted(boost::asio::ip::tcp::socket socket);
  void StopNow();
  // Logs `line` about `address` unless a line about it was logged in the last minute.
  void LogRefusal(const std::string& address, const std::string& line);

  // A session's place among the live ones, given back when it ends.
  void Leave(Session* session, const std::string& address);

  const FrontSettings settings;
  Router& router;
  const FrontLog log;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_server};
  boost::asio::thread_pool pool;
  std::atomic<bool> stopping{false};
  bool destroying = false;  // set by ~Core: sessions that end now tell no one
  std::size_t maxConnections = 0;

  std::mutex mutex;  // guards what follows
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::map<std::string, std::size_t> perAddress;
  bool acceptPaused = false;
  std::map<std::string, std::chrono::steady_clock::time_point> lastRefusal;

  // Last, so that it goes first: the handlers it still holds (and the sessions they keep)
  // are destroyed while everything above is there. Its I/O objects go before it.
  boost::asio::io_context io;
  // Accepting, stopping and their timers run here.
  boost::asio::strand<boost::asio::io_context::executor_type> control{io.get_executor()};
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  std::optional<boost::asio::steady_timer> stopTimer;
  std::optional<boost::asio::steady_timer> retryTimer;
};

}  // namespace catalog::front
