/*
 * Builds and drives the front. Core owns the I/O threads, the CPU pool, the TLS context and the
 * connection bookkeeping. Open configures TLS and adopts the listening descriptor. Run posts the
 * first Accept to the first thread and runs every thread's context until its work guard is
 * released. Each accepted socket is checked against the allow list and per-address count, then
 * wrapped in a Session registered in `sessions`. Leave undoes that registration and may resume
 * accepting or end the threads; StopNow closes the acceptor, stops the live sessions and arms the
 * grace timer.
 */
#include "catalog/front/front_server.h"

#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <thread>
#include <vector>

#include "catalog/front/front_core.h"
#include "catalog/front/session.h"

namespace catalog::front {
namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

// Each I/O thread's buffer for what it reads: a TLS record's worth and more.
constexpr std::size_t kScratchBytes = 32 * 1024;

// hardware_concurrency may return 0 when unknown; the floor keeps at least one thread.
int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Connections that the descriptor limit leaves room for (each may hold a file besides its
// socket), after raising the limit as far as the system lets the process.
std::size_t ConnectionCeiling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  // 256 descriptors are kept back and the rest halved, since a connection may hold a file too: a
  // limit of 1024 gives 384, 400 gives 100, and 100 gives 25, raised to the floor of 64. A failed
  // getrlimit gives 256.
  const auto descriptors = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1'000'000));
  return std::max<std::size_t>(64, descriptors > 512 ? (descriptors - 256) / 2 : descriptors / 4);
}

std::string AddressText(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

}  // namespace

FrontServer::Core::Core(FrontSettings settingsIn, Router& routerIn, FrontLog logIn)
    : settings(std::move(settingsIn)),
      router(routerIn),
      log(std::move(logIn)),
      pool(static_cast<std::size_t>(settings.cpuThreads > 0 ? settings.cpuThreads : Cores())) {
  const int count = settings.ioThreads > 0 ? settings.ioThreads : std::min(Cores(), 4);
  for (int i = 0; i < count; ++i) threads.push_back(std::make_unique<IoThread>(kScratchBytes));
}

// `destroying` is set first so that sessions torn down with Core skip Leave's bookkeeping; the
// pool is stopped and joined so no queued CPU work runs against a dying Core.
FrontServer::Core::~Core() {
  destroying = true;
  pool.stop();
  pool.join();
  retryTimer.reset();
  stopTimer.reset();
  acceptor.reset();
}

void FrontServer::Core::LogRefusal(const std::string& address, const std::string& line) {
  {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    auto& last = lastRefusal[address];
    // A default time point means "never logged": a refusal at t is logged, one at t+30s is
    // skipped, one at t+61s is logged again.
    if (last != Clock::time_point() && now - last < std::chrono::minutes(1)) return;
    last = now;
    // Pruning starts only past 4096 entries and keeps those seen within the minute, so the map may
    // stay above that size.
    if (lastRefusal.size() > 4096) {  // forget addresses not heard of for a minute
      std::erase_if(lastRefusal,
                    [now](const auto& entry) { return now - entry.second >= std::chrono::minutes(1); });
    }
  }
  // The log is called outside the lock.
  if (log) log(line);
}

void FrontServer::Core::Accept() {
  if (stopping || !acceptor) return;
  // Connections go to the threads in turn: with three threads, to 0, 1, 2, 0 and so on; the socket
  // is bound to that thread's context.
  IoThread& thread = *threads[nextThread];
  nextThread = (nextThread + 1) % threads.size();
  acceptor->async_accept(thread.io, [this, &thread](boost::system::error_code ec, Session::Socket socket) {
    if (stopping) return;
    if (ec) {
      // operation_aborted is what the pending accept gets when StopNow closes the acceptor.
      if (ec == net::error::operation_aborted) return;
      // Out of descriptors or memory for a moment: try again shortly, without spinning.
      retryTimer.emplace(Control().io);
      retryTimer->expires_after(std::chrono::milliseconds(100));
      retryTimer->async_wait([this](boost::system::error_code waited) {
        if (!waited) Accept();
      });
      return;
    }
    OnAccepted(std::move(socket), thread);
    std::lock_guard lock(mutex);
    // The count is checked after this connection is taken: with a ceiling of 384, the 384th
    // session pauses accepting until Leave frees a place.
    if (sessions.size() >= maxConnections) {
      acceptPaused = true;  // the next connections wait in the listen queue
      return;
    }
    // The next accept is posted rather than called, so this handler returns first and accepts
    // never nest.
    net::post(Control().io, [this] { Accept(); });
  });
}

void FrontServer::Core::OnAccepted(Session::Socket socket, IoThread& thread) {
  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  // The peer may already be gone; the socket closes when it goes out of scope.
  if (ec) return;
  const std::string peer = AddressText(endpoint.address());
  if (!settings.allow.Admits(peer)) {
    LogRefusal(peer, "refused a connection from " + peer + ": the address is not allowed (see --allow)");
    return;  // closed before any TLS
  }
  bool admitted = false;
  {
    std::lock_guard lock(mutex);
    std::size_t& held = perAddress[peer];
    if (held < settings.maxPerAddress) {
      ++held;
      admitted = true;
    }
  }
  if (!admitted) {
    LogRefusal(peer, "refused a connection from " + peer + ": it holds " +
                         std::to_string(settings.maxPerAddress) + " connections already");
    return;
  }
  // The map holds a weak_ptr, so it never keeps a session alive; Start runs on the session's own
  // thread, where all its handlers run.
  auto session = std::make_shared<Session>(std::move(socket), peer, *this, thread);
  {
    std::lock_guard lock(mutex);
    sessions.emplace(session.get(), session);
  }
  net::post(thread.io, [session] { session->Start(); });
}

void FrontServer::Core::Leave(Session* session, const std::string& address) {
  if (destroying) return;
  bool resume = false;
  bool last = false;
  {
    std::lock_guard lock(mutex);
    sessions.erase(session);
    // The per-address count is erased at zero, so the map holds only addresses with live
    // connections.
    if (const auto held = perAddress.find(address); held != perAddress.end() && --held->second == 0) {
      perAddress.erase(held);
    }
    resume = acceptPaused && !stopping && sessions.size() < maxConnections;
    // The flag is cleared under the lock, so one ending session posts Accept once.
    if (resume) acceptPaused = false;
    last = stopping && sessions.empty();
  }
  if (resume) net::post(Control().io, [this] { Accept(); });
  if (last) net::post(Control().io, [this] { EndThreads(); });
}

void FrontServer::Core::EndThreads() {
  // Cancelling the grace timer keeps it from stopping the contexts; dropping the work guards lets
  // each run() return once its queue is empty.
  if (stopTimer) stopTimer->cancel();
  for (const auto& thread : threads) thread->work.reset();
}

void FrontServer::Core::StopNow() {
  // The exchange makes repeated stops do nothing after the first.
  if (stopping.exchange(true)) return;
  boost::system::error_code ignored;
  if (acceptor) acceptor->close(ignored);
  if (retryTimer) retryTimer->cancel();
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(mutex);
    // A session whose last owner is gone but which has not left yet fails lock() and is skipped.
    for (const auto& [raw, weak] : sessions) {
      if (auto session = weak.lock()) live.push_back(std::move(session));
    }
  }
  if (live.empty()) return EndThreads();  // nothing keeps the I/O threads: Run returns
  // OnStop is posted to each session's own thread.
  for (const auto& session : live) net::post(session->thread().io, [session] { session->OnStop(); });
  stopTimer.emplace(Control().io);
  stopTimer->expires_after(settings.stopGrace);
  stopTimer->async_wait([this](boost::system::error_code ec) {
    // An error here means EndThreads cancelled the timer because every session had ended.
    if (ec) return;
    for (const auto& thread : threads) thread->io.stop();  // answers still going after the grace are cut
  });
}

FrontServer::FrontServer(FrontSettings settings, Router& router, FrontLog log)
    : core_(std::make_unique<Core>(std::move(settings), router, std::move(log))) {}

FrontServer::~FrontServer() = default;

bool FrontServer::Open(ListenSocket socket, std::string& error) {
  Core& core = *core_;
  boost::system::error_code ec;
  // Only TLS 1.2 and later are accepted.
  core.tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1);
  core.tls.use_certificate_chain_file(core.settings.certFile, ec);
  if (!ec) core.tls.use_private_key_file(core.settings.keyFile, net::ssl::context::pem, ec);
  if (ec) {
    error = "cannot load the server certificate " + core.settings.certFile + ": " + ec.message();
    return false;
  }
  // An idle connection keeps no TLS buffers; a read takes what the socket holds, not one
  // record's header and then its body; a write may end after a whole record.
  SSL_CTX* const context = core.tls.native_handle();
  SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_read_ahead(context, 1);
  core.maxConnections = core.settings.maxConnections > 0 ? core.settings.maxConnections : ConnectionCeiling();
  core.acceptor.emplace(core.Control().io);
  const auto protocol =
      socket.address.find(':') != std::string::npos ? net::ip::tcp::v6() : net::ip::tcp::v4();
  // The acceptor takes over the descriptor.
  core.acceptor->assign(protocol, socket.fd.release(), ec);
  if (ec) {
    error = "cannot serve the listening socket: " + ec.message();
    return false;
  }
  return true;
}

void FrontServer::Run() {
  Core& core = *core_;
  net::post(core.Control().io, [&core] { core.Accept(); });
  std::vector<std::thread> others;
  // Threads 1 and up get their own std::thread; thread 0 runs on the caller of Run.
  for (std::size_t i = 1; i < core.threads.size(); ++i) {
    others.emplace_back([&core, i] { core.threads[i]->io.run(); });
  }
  core.Control().io.run();
  for (std::thread& thread : others) thread.join();
  // Once the I/O threads end, queued CPU work is waited for, then Flush writes out what the last
  // Answered calls gathered.
  core.pool.join();
  core.router.Flush();
}

void FrontServer::Stop() {
  Core* core = core_.get();
  // StopNow runs on the first thread, where the acceptor and timers live, so Stop may be called
  // from anywhere.
  net::post(core->Control().io, [core] { core->StopNow(); });
}

}  // namespace catalog::front
