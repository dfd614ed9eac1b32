#include "catalog/front/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <cerrno>
#include <cstring>
#include <exception>

#include "catalog/front/answer_head.h"

namespace catalog::front {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;

constexpr std::size_t kChunkBytes = 64 * 1024;  // of a body, read and written at a time
constexpr auto kShutdownWait = std::chrono::seconds(2);
constexpr auto kLingerWait = std::chrono::seconds(2);  // a refused request's rest is dropped for this long
constexpr std::size_t kLingerBytes = 1024 * 1024;      // at most
constexpr unsigned char kTlsHandshakeRecord = 0x16;    // the first byte a TLS client sends
constexpr const char* kHttpsOnly = "This service speaks HTTPS only: use an https:// address.\n";

Answer Guarded(const std::function<Answer()>& work) {
  try {
    return work();
  } catch (const std::exception&) {
    return TextAnswer(500, "Internal error\n");
  }
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

Answer TextAnswer(int status, std::string text, std::string type) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", std::move(type));
  answer.body = std::move(text);
  return answer;
}

void IoThread::FlushSoon(Router& router) {
  if (flushAsked) return;
  flushAsked = true;
  // Behind the handlers that are ready now: one flush for all they answer.
  net::post(io, [this, &router] {
    flushAsked = false;
    router.Flush();
  });
}

Session::Session(Socket socket, std::string peer, FrontServer::Core& core, IoThread& thread)
    : core_(core),
      thread_(thread),
      peer_(std::move(peer)),
      socket_(std::move(socket)),
      io_(socket_.native_handle()),
      timer_(thread.io.get_executor()) {
  request_.peer = peer_;
}

Session::~Session() { core_.Leave(this, peer_); }

void Session::Start() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.set_option(net::ip::tcp::no_delay(true), ignored);
  SetDeadline(Clock::now() + core_.settings.headTimeout);
  Await(IoWait::kReadable, &Session::Detect);
}

void Session::OnStop() {
  if (phase_ != Phase::kRouting && phase_ != Phase::kAnswering) CloseNow();
}

void Session::Await(IoWait wait, Step then) {
  auto resume = [self = shared_from_this(), then](const boost::system::error_code& ec, std::size_t got = 0) {
    if (ec == net::error::operation_aborted || self->phase_ == Phase::kClosed) return;
    // What went wrong, if anything, the step finds for itself when it reads or writes.
    if (got > 0) self->io_.Give(self->inbox_.data(), got);
    (self.get()->*then)();
  };
  if (wait == IoWait::kWritable) return socket_.async_wait(Socket::wait_write, std::move(resume));
  socket_.async_read_some(net::buffer(inbox_), std::move(resume));
}

// Deadlines are moved often (each request sets two or three) and rarely reached: the timer
// is set again only when the new deadline is nearer than the one it waits for; when it
// fires early, it waits again for the deadline in force.
void Session::SetDeadline(Clock::time_point at) {
  deadline_ = at;
  if (at == Clock::time_point::max() || (timerArmed_ && timerAt_ <= at)) return;
  ArmTimer(at);
}

void Session::ArmTimer(Clock::time_point at) {
  timerArmed_ = true;
  timerAt_ = at;
  const std::uint64_t generation = ++timerGeneration_;
  timer_.expires_at(at);  // a wait for an earlier time ends as cancelled
  timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
    if (!ec) self->OnTimer(generation);
  });
}

void Session::OnTimer(std::uint64_t generation) {
  if (generation != timerGeneration_ || phase_ == Phase::kClosed) return;
  timerArmed_ = false;
  if (deadline_ == Clock::time_point::max()) return;
  if (Clock::now() < deadline_) return ArmTimer(deadline_);
  Expire();
}

void Session::Expire() {
  switch (phase_) {
    case Phase::kOpening:
    case Phase::kIdle:
    case Phase::kReading:
      return plain_ ? AnswerPlainHttp(false) : CloseNow();
    case Phase::kRouting:  // an awaited answer that is late: its stand-in goes instead
      if (!awaiting_ || answered_) return;
      answered_ = true;
      return Send(onLimit_ ? Guarded(onLimit_) : TextAnswer(503, "Service unavailable\n"));
    case Phase::kAnswering:
      return Cut();
    case Phase::kClosing:
    case Phase::kClosed:
      return CloseNow();
  }
}

// TLS or not is told by the first byte, which OpenSSL (or the plain parser) reads again.
void Session::Detect() {
  if (!io_.HasGiven()) return CloseNow();  // the client left, or the connection broke
  if (static_cast<unsigned char>(io_.FirstGiven()) != kTlsHandshakeRecord) {
    plain_ = true;
    return StartRequest();
  }
  if (!io_.StartTls(core_.tls.native_handle())) return CloseNow();
  Handshake();
}

void Session::Handshake() {
  const IoWait wait = io_.Handshake();
  if (wait == IoWait::kNone) return StartRequest();  // the first head counts against the same deadline
  if (wait == IoWait::kEnded) return CloseNow();
  Await(wait, &Session::Handshake);
}

void Session::StartRequest() {
  phase_ = Phase::kReading;
  reader_.emplace(request_, static_cast<std::uint32_t>(core_.settings.headLimit), core_.settings.bodyLimit,
                  plain_);
  ReadRequest();
}

// Reads into the thread's scratch buffer and parses from there; only what is left over (a
// head cut across reads, or the start of the next request) is kept by the connection.
void Session::ReadRequest() {
  if (!pending_.empty() && Parse(pending_.data(), pending_.size(), true)) return;
  std::vector<char>& scratch = thread_.scratch;
  for (;;) {
    const IoResult got = io_.Read(scratch.data(), scratch.size());
    if (got.wait == IoWait::kEnded) return plain_ ? AnswerPlainHttp(false) : CloseNow();
    if (got.wait != IoWait::kNone) return Await(got.wait, &Session::ReadRequest);
    if (pending_.empty()) {
      if (Parse(scratch.data(), got.bytes, false)) return;
    } else {
      pending_.append(scratch.data(), got.bytes);
      if (Parse(pending_.data(), pending_.size(), true)) return;
    }
  }
}

// Parses `data` (`buffered`: it is pending_). True when the request is complete or refused
// and its answer is under way; false when more bytes are needed.
bool Session::Parse(const char* data, std::size_t size, bool buffered) {
  boost::beast::error_code ec;
  const std::size_t used = reader_->Feed(data, size, ec);
  if (ec) {
    if (plain_) {
      AnswerPlainHttp(false);
    } else {
      OnBadRequest(ec, std::string_view(data + used, size - used));
    }
    return true;
  }
  if (buffered) {
    pending_.erase(0, used);
  } else {
    pending_.append(data + used, size - used);
  }
  if (!reader_->complete()) return false;
  plain_ ? AnswerPlainHttp(true) : OnRequest();
  return true;
}

void Session::OnBadRequest(boost::beast::error_code ec, std::string_view head) {
  // The parser takes the request line and each whole field as they come: `head` is what
  // it had not taken yet.
  const bool lineRead = reader_->lineRead();
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    // A request line that has not ended within the limit is a target too long.
    return lineRead ? RefuseHead(431, "Request header fields too large\n")
                    : RefuseHead(414, "URI too long\n");
  }
  if (ec == http::error::body_limit) return RefuseHead(413, "Payload too large\n");
  if (lineRead) return RefuseHead(400, "Bad request\n", true);
  // The access log shows what came, as far as it reads as a request line.
  std::string_view line = head.substr(0, std::min<std::size_t>(head.size(), 4096));
  line = line.substr(0, line.find("\r\n"));
  const std::size_t space = line.find(' ');
  request_.method.clear();
  request_.target.clear();
  if (space != std::string_view::npos) {
    request_.method.assign(line.substr(0, space));
    const std::string_view rest = line.substr(space + 1);
    request_.target.assign(rest.substr(0, rest.rfind(" HTTP/")));
  }
  RefuseHead(400, "Bad request\n", space != std::string_view::npos);
}

// A plain-HTTP request on the TLS port: its head is read (within the same bounds) so that
// the client is ready for the answer, which points it to https.
void Session::AnswerPlainHttp(bool parsed) { SendShort(400, kHttpsOnly, Sending::kPlainRefusal, parsed); }

void Session::RefuseHead(int status, const char* text, bool logRequest) {
  SendShort(status, text, Sending::kRefusal, logRequest);
}

// A refusal: a short text, and then the connection ends.
void Session::SendShort(int status, const char* text, Sending what, bool logRequest) {
  phase_ = Phase::kAnswering;
  reader_.reset();
  status_ = status;
  what_ = what;
  logRequest_ = logRequest;
  out_.clear();
  AppendAnswerHead(out_, 11, status, {{"Content-Type", "text/plain; charset=utf-8"}}, false,
                   std::strlen(text));
  out_ += text;
  SetDeadline(Clock::now() + core_.settings.sendTimeout);
  sending_ = out_.data();
  left_ = out_.size();
  Write();
}

void Session::OnRequest() {
  version_ = reader_->version();
  keepAlive_ = reader_->keep_alive();
  reader_.reset();  // and the body that came with the request
  phase_ = Phase::kRouting;
  SetDeadline(Clock::time_point::max());
  ++exchange_;
  answered_ = false;
  Routed routed;
  try {
    routed = core_.router.Route(request_);
  } catch (const std::exception&) {
    routed = Routed{};
    routed.now = TextAnswer(500, "Internal error\n");
  }
  Dispatch(std::move(routed));
}

void Session::Dispatch(Routed routed) {
  if (routed.now) return Send(std::move(*routed.now));
  auto self = shared_from_this();
  if (routed.cpuWork) {
    net::post(core_.pool, [self, work = std::move(routed.cpuWork)] {
      Answer answer = Guarded(work);
      net::post(self->thread_.io,
                [self, answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
    });
    return;
  }
  if (routed.awaited) {
    const std::uint64_t exchange = exchange_;
    onLimit_ = std::move(routed.onLimit);
    awaiting_ = true;
    SetDeadline(Clock::now() + routed.awaitLimit);
    routed.awaited([self, exchange](Answer answer) {
      net::post(self->thread_.io, [self, exchange, answer = std::move(answer)]() mutable {
        if (self->exchange_ != exchange || self->answered_) return;  // too late: the limit answered
        self->answered_ = true;
        self->Send(std::move(answer));
      });
    });
    return;
  }
  Send(TextAnswer(500, "Internal error\n"));
}

void Session::Send(Answer answer) {
  if (phase_ == Phase::kClosed) return Log(&request_, answer.status);
  phase_ = Phase::kAnswering;
  awaiting_ = false;
  onLimit_ = nullptr;
  answer_ = std::move(answer);
  status_ = answer_.status;
  what_ = Sending::kHead;
  std::optional<std::uint64_t> length = answer_.body.size();
  if (answer_.file) {
    position_ = answer_.file->offset;
    length = answer_.file->length;
  } else if (answer_.growing) {
    position_ = answer_.growing->offset;
    length = answer_.growing->length;
    known_ = 0;
    growthDone_ = false;
  }
  end_ = position_ + length.value_or(0);
  if (request_.head && answer_.headLength) length = *answer_.headLength;
  const bool body = !request_.head && !answer_.file && !answer_.growing;
  out_.clear();
  out_.reserve(256 + (body ? answer_.body.size() : 0));
  AppendAnswerHead(out_, version_, status_, answer_.headers, keepAlive_ && !core_.stopping, length);
  if (body) out_ += answer_.body;
  SetDeadline(Clock::now() + core_.settings.sendTimeout);
  sending_ = out_.data();
  left_ = out_.size();
  Write();
}

// Writes what is left of the bytes being sent; false when it has to wait (the wait is
// under way) or the connection ended (the answer is cut).
bool Session::WriteNow() {
  bool progressed = false;
  while (left_ > 0) {
    const IoResult sent = io_.Write(sending_, left_);
    if (sent.wait == IoWait::kNone) {
      sending_ += sent.bytes;
      left_ -= sent.bytes;
      progressed = true;
      continue;
    }
    if (sent.wait == IoWait::kEnded) {
      Cut();
      return false;
    }
    // A client that stops reading has the send time-out from its last progress.
    if (progressed || deadline_ == Clock::time_point::max()) {
      SetDeadline(Clock::now() + core_.settings.sendTimeout);
    }
    Await(sent.wait, &Session::Write);
    return false;
  }
  return true;
}

void Session::Write() {
  if (WriteNow()) OnWritten();
}

void Session::OnWritten() {
  switch (what_) {
    case Sending::kHead:
      if (request_.head || (!answer_.file && !answer_.growing)) return Finished(true);
      return answer_.file ? PumpFile() : PumpGrowing();
    case Sending::kChunk:
      return answer_.file ? PumpFile() : PumpGrowing();
    case Sending::kRefusal:
      LogAnswer();
      return Linger();
    case Sending::kPlainRefusal:
      LogAnswer();
      return CloseNow();
  }
}

// Sends the next piece of the file read at `position_`; false when it has to wait.
bool Session::SendChunk(int fd, std::uint64_t bytes) {
  chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, bytes)));
  const ssize_t got = ::pread(fd, chunk_.data(), chunk_.size(), static_cast<off_t>(position_));
  if (got <= 0) {  // the file shrank under the answer
    Cut();
    return false;
  }
  position_ += static_cast<std::uint64_t>(got);
  what_ = Sending::kChunk;
  sending_ = chunk_.data();
  left_ = static_cast<std::size_t>(got);
  return WriteNow();
}

void Session::PumpFile() {
  while (position_ < end_) {
    if (!SendChunk(answer_.file->fd.get(), end_ - position_)) return;
  }
  Finished(true);
}

void Session::PumpGrowing() {
  while (position_ < end_) {
    if (known_ <= position_) {
      if (growthDone_) return Cut();          // it failed, or ended short of its length: never completed
      SetDeadline(Clock::time_point::max());  // the making is waited for, not the client
      answer_.growing->source->WhenPast(position_, [self = shared_from_this()](GrowingSource::State state) {
        net::post(self->thread_.io, [self, state] { self->OnGrowth(state); });
      });
      return;
    }
    if (!SendChunk(answer_.growing->fd.get(), std::min(end_, known_) - position_)) return;
  }
  Finished(true);
}

void Session::OnGrowth(GrowingSource::State state) {
  if (phase_ == Phase::kClosed) return;
  if (state.failed) return Cut();
  known_ = state.bytes;
  growthDone_ = state.finished;
  PumpGrowing();
}

void Session::Finished(bool keepOpen) {
  Log(&request_, status_);
  answer_ = Answer{};
  chunk_ = {};
  if (!keepOpen || !keepAlive_ || core_.stopping) return Close();
  AwaitRequest();
}

// After an answer: the next request may be a while coming; its head then has the usual
// time from its first byte. Waiting for it holds no buffer.
void Session::AwaitRequest() {
  if (core_.stopping) return Close();
  if (!pending_.empty() || io_.HasBuffered()) {  // sent before the answer was read (pipelined)
    phase_ = Phase::kReading;
    SetDeadline(Clock::now() + core_.settings.headTimeout);
    net::post(thread_.io, [self = shared_from_this()] {
      if (self->phase_ == Phase::kReading) self->StartRequest();
    });
    return;
  }
  phase_ = Phase::kIdle;
  std::string().swap(out_);
  std::string().swap(pending_);
  SetDeadline(Clock::now() + core_.settings.idleTimeout);
  Await(IoWait::kReadable, &Session::OnIdleReadable);
}

void Session::OnIdleReadable() {
  SetDeadline(Clock::now() + core_.settings.headTimeout);
  StartRequest();
}

// An answer that cannot be completed: the client must not take it as whole.
void Session::Cut() {
  LogAnswer();
  CloseNow();
}

void Session::LogAnswer() {
  const bool refusal = what_ == Sending::kRefusal || what_ == Sending::kPlainRefusal;
  Log(refusal && !logRequest_ ? nullptr : &request_, status_);
}

void Session::Log(const Request* request, int status) {
  core_.router.Answered(request, status);
  thread_.FlushSoon(core_.router);
}

// Closing with unread bytes would reset the connection and could destroy the answer
// before the client reads it: the rest of what it sends is read and dropped, within a
// bound, after the answer, and only then is the connection closed.
void Session::Linger() {
  phase_ = Phase::kClosing;
  ::shutdown(socket_.native_handle(), SHUT_WR);
  SetDeadline(Clock::now() + kLingerWait);
  dropped_ = 0;
  DropInput();
}

void Session::DropInput() {
  dropped_ += io_.DropGiven();
  std::vector<char>& scratch = thread_.scratch;
  while (dropped_ < kLingerBytes) {
    const ssize_t got = ::recv(socket_.native_handle(), scratch.data(), scratch.size(), 0);
    if (got > 0) {
      dropped_ += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && WouldBlock()) return Await(IoWait::kReadable, &Session::DropInput);
    break;
  }
  CloseNow();
}

void Session::Close() {
  phase_ = Phase::kClosing;
  if (!io_.tls()) return CloseNow();
  SetDeadline(Clock::now() + kShutdownWait);
  ShutdownTls();
}

void Session::ShutdownTls() {
  const IoWait wait = io_.Shutdown();
  if (wait == IoWait::kReadable || wait == IoWait::kWritable) return Await(wait, &Session::ShutdownTls);
  CloseNow();
}

void Session::CloseNow() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  boost::system::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
  timer_.cancel();
  reader_.reset();
  answer_ = Answer{};
  std::string().swap(out_);
  std::string().swap(pending_);
  chunk_ = {};
}

}  // namespace catalog::front
