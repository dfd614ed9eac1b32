// The front's shared state, inside the front only: the I/O threads (one I/O context each,
// so that a connection's handlers all run on its one thread and need no strand), the TLS
// context, the CPU pool, the connection counts and the live sessions.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/front/front_server.h"

namespace catalog::front {

class Session;

// One I/O thread: its context, run by that thread alone, and what its handlers share.
struct IoThread {
  using Executor = boost::asio::io_context::executor_type;

  explicit IoThread(std::size_t scratchBytes) : scratch(scratchBytes) {}
  // Asks for the router's Flush once the handlers that are ready have run.
  void FlushSoon(Router& router);

  boost::asio::io_context io{1};
  // Keeps run() going while no connection is there; given up when the stop is done.
  std::optional<boost::asio::executor_work_guard<Executor>> work{io.get_executor()};
  std::vector<char> scratch;  // bytes read and parsed within one handler, never kept
  bool flushAsked = false;
};

struct FrontServer::Core {
  Core(FrontSettings settings, Router& router, FrontLog log);
  ~Core();

  IoThread& Control() { return *threads.front(); }
  void Accept();
  void OnAccepted(boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoThread::Executor> socket,
                  IoThread& thread);
  void StopNow();
  // The stop is done: the I/O threads may end once their handlers have run.
  void EndThreads();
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

  // Last, so that they go first: the handlers they still hold (and the sessions those
  // keep) are destroyed while everything above is there. Accepting, stopping and their
  // timers run on the first thread; new connections go to each thread in turn.
  std::vector<std::unique_ptr<IoThread>> threads;
  std::size_t nextThread = 0;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  std::optional<boost::asio::steady_timer> stopTimer;
  std::optional<boost::asio::steady_timer> retryTimer;
};

}  // namespace catalog::front
