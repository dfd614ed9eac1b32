#include "catalog/front/session.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <exception>

namespace catalog::front {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::size_t kChunkBytes = 64 * 1024;  // of a body, read and written at a time
constexpr std::size_t kIdleRead = 512;          // the first bytes of a request after an idle wait
constexpr auto kShutdownWait = std::chrono::seconds(2);
constexpr auto kLingerWait = std::chrono::seconds(2);  // a refused request's rest is dropped for this long
constexpr std::size_t kLingerBytes = 1024 * 1024;      // at most

Answer Guarded(const std::function<Answer()>& work) {
  try {
    return work();
  } catch (const std::exception&) {
    return TextAnswer(500, "Internal error\n");
  }
}

}  // namespace

Answer TextAnswer(int status, std::string text, std::string type) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", std::move(type));
  answer.body = std::move(text);
  return answer;
}

Session::Session(net::ip::tcp::socket socket, std::string peer, FrontServer::Core& core)
    : core_(core),
      peer_(std::move(peer)),
      executor_(socket.get_executor()),
      tcp_(std::move(socket)),
      buffer_(core.settings.headLimit + 1024) {}

Session::~Session() { core_.Leave(this, peer_); }

beast::tcp_stream& Session::Lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : tcp_; }

void Session::Start() {
  tcp_.expires_after(core_.settings.headTimeout);
  beast::async_detect_ssl(tcp_, buffer_, beast::bind_front_handler(&Session::OnDetected, shared_from_this()));
}

void Session::OnStop() {
  if (phase_ != Phase::kAnswering) CloseNow();
}

void Session::OnDetected(beast::error_code ec, bool tls) {
  if (ec) return CloseNow();
  if (!tls) return AnswerPlainHttp();
  tls_.emplace(std::move(tcp_), core_.tls);
  tls_->async_handshake(net::ssl::stream_base::server, buffer_.data(),
                        beast::bind_front_handler(&Session::OnHandshake, shared_from_this()));
}

// A plain-HTTP request on the TLS port: its head is read (within the same bounds) so that
// the client is ready for the answer, which points it to https.
void Session::AnswerPlainHttp() {
  phase_ = Phase::kReading;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(core_.settings.headLimit));
  http::async_read_header(
      tcp_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->phase_ = Phase::kAnswering;
        const bool parsed = !ec;
        if (parsed) {
          self->request_.method = std::string(self->parser_->get().method_string());
          self->request_.target = std::string(self->parser_->get().target());
          self->request_.peer = self->peer_;
        }
        self->head_.emplace();
        self->head_->version(11);
        self->head_->result(http::status::bad_request);
        self->head_->set(http::field::content_type, "text/plain; charset=utf-8");
        self->head_->keep_alive(false);
        self->head_->body() = "This service speaks HTTPS only: use an https:// address.\n";
        self->head_->prepare_payload();
        self->tcp_.expires_after(self->core_.settings.sendTimeout);
        http::async_write(self->tcp_, *self->head_, [self, parsed](beast::error_code, std::size_t) {
          self->core_.router.Answered(parsed ? &self->request_ : nullptr, 400);
          self->CloseNow();
        });
      });
}

void Session::OnHandshake(beast::error_code ec, std::size_t used) {
  if (ec) return CloseNow();
  buffer_.consume(used);
  ReadHead();  // the first head counts against the same deadline as the handshake
}

// After an answer: the next request may be a while coming; its head then has the usual
// time from its first byte.
void Session::AwaitRequest() {
  if (core_.stopping) return Close();
  if (buffer_.size() > 0) {  // sent before the answer was read (pipelined)
    Lowest().expires_after(core_.settings.headTimeout);
    return ReadHead();
  }
  phase_ = Phase::kIdle;
  buffer_.shrink_to_fit();
  Lowest().expires_after(core_.settings.idleTimeout);
  tls_->async_read_some(buffer_.prepare(kIdleRead),
                        [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                          self->buffer_.commit(got);
                          if (ec) return self->CloseNow();
                          self->Lowest().expires_after(self->core_.settings.headTimeout);
                          self->ReadHead();
                        });
}

void Session::ReadHead() {
  phase_ = Phase::kReading;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(core_.settings.headLimit));
  parser_->body_limit(core_.settings.bodyLimit);
  http::async_read(*tls_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void Session::OnRead(beast::error_code ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    // A request line that has not ended within the limit is a target too long.
    const auto data = static_cast<const char*>(buffer_.data().data());
    const bool lineEnded = std::string_view(data, buffer_.size()).find("\r\n") != std::string_view::npos;
    return lineEnded ? RefuseHead(431, "Request header fields too large\n")
                     : RefuseHead(414, "URI too long\n");
  }
  if (ec == http::error::body_limit) return RefuseHead(413, "Payload too large\n");
  if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    // The access log shows what came, as far as it reads as a request line.
    const auto data = static_cast<const char*>(buffer_.data().data());
    std::string_view line(data, std::min<std::size_t>(buffer_.size(), 4096));
    line = line.substr(0, line.find("\r\n"));
    const std::size_t space = line.find(' ');
    request_ = Request{};
    if (space != std::string_view::npos) {
      request_.method = std::string(line.substr(0, space));
      const std::string_view rest = line.substr(space + 1);
      request_.target = std::string(rest.substr(0, rest.rfind(" HTTP/")));
    }
    return RefuseHead(400, "Bad request\n", space != std::string_view::npos);
  }
  if (ec) return CloseNow();  // time-out, the client left

  auto& message = parser_->get();
  request_ = Request{};
  request_.method = std::string(message.method_string());
  request_.target = std::string(message.target());
  request_.host = std::string(message[http::field::host]);
  request_.range = std::string(message[http::field::range]);
  request_.peer = peer_;
  request_.head = message.method() == http::verb::head;
  version_ = message.version();
  keepAlive_ = message.keep_alive();
  parser_.reset();  // and the body that came with the request
  phase_ = Phase::kAnswering;
  Lowest().expires_never();
  ++exchange_;
  answered_ = false;
  Routed routed;
  try {
    routed = core_.router.Route(request_);
  } catch (const std::exception&) {
    routed.now = TextAnswer(500, "Internal error\n");
  }
  Dispatch(std::move(routed));
}

void Session::RefuseHead(int status, const char* text, bool logRequest) {
  phase_ = Phase::kAnswering;
  parser_.reset();
  head_.emplace();
  head_->version(11);
  head_->result(static_cast<unsigned>(status));
  head_->set(http::field::content_type, "text/plain; charset=utf-8");
  head_->keep_alive(false);
  head_->body() = text;
  head_->prepare_payload();
  Lowest().expires_after(core_.settings.sendTimeout);
  http::async_write(*tls_, *head_,
                    [self = shared_from_this(), status, logRequest](beast::error_code, std::size_t) {
                      self->core_.router.Answered(logRequest ? &self->request_ : nullptr, status);
                      self->Linger();
                    });
}

// Closing with unread bytes would reset the connection and could destroy the answer
// before the client reads it: the rest of what it sends is read and dropped, within a
// bound, after the answer, and only then is the connection closed.
void Session::Linger() {
  phase_ = Phase::kClosing;
  beast::error_code ignored;
  Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  Lowest().expires_after(kLingerWait);
  chunk_.resize(kChunkBytes);
  DropInput(0);
}

void Session::DropInput(std::size_t dropped) {
  if (dropped >= kLingerBytes) return CloseNow();
  Lowest().async_read_some(net::buffer(chunk_),
                           [self = shared_from_this(), dropped](beast::error_code ec, std::size_t got) {
                             if (ec) return self->CloseNow();
                             self->DropInput(dropped + got);
                           });
}

void Session::Dispatch(Routed routed) {
  if (routed.now) return Send(std::move(*routed.now));
  auto self = shared_from_this();
  const std::uint64_t exchange = exchange_;
  if (routed.cpuWork) {
    waiting_.emplace(core_.io.get_executor());
    net::post(core_.pool, [self, work = std::move(routed.cpuWork)] {
      Answer answer = Guarded(work);
      net::post(self->executor_, [self, answer = std::move(answer)]() mutable {
        self->waiting_.reset();
        self->Send(std::move(answer));
      });
    });
    return;
  }
  if (routed.awaited) {
    awaitTimer_.emplace(executor_);
    awaitTimer_->expires_after(routed.awaitLimit);
    awaitTimer_->async_wait([self, exchange, onLimit = std::move(routed.onLimit)](beast::error_code ec) {
      if (ec || self->exchange_ != exchange || self->answered_) return;
      self->answered_ = true;
      self->Send(onLimit ? Guarded(onLimit) : TextAnswer(503, "Service unavailable\n"));
    });
    routed.awaited([self, exchange](Answer answer) {
      net::post(self->executor_, [self, exchange, answer = std::move(answer)]() mutable {
        if (self->exchange_ != exchange || self->answered_) return;  // too late: the limit answered
        self->answered_ = true;
        self->awaitTimer_->cancel();
        self->Send(std::move(answer));
      });
    });
    return;
  }
  Send(TextAnswer(500, "Internal error\n"));
}

void Session::Send(Answer answer) {
  answer_ = std::move(answer);
  status_ = answer_.status;
  head_.emplace();
  head_->version(version_);
  head_->result(static_cast<unsigned>(status_));
  for (const auto& [name, value] : answer_.headers) head_->set(name, value);
  head_->keep_alive(keepAlive_ && !core_.stopping);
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
  if (length) head_->content_length(*length);
  if (!request_.head && !answer_.file && !answer_.growing) head_->body() = std::move(answer_.body);
  Lowest().expires_after(core_.settings.sendTimeout);
  http::async_write(*tls_, *head_, beast::bind_front_handler(&Session::OnHeadSent, shared_from_this()));
}

void Session::OnHeadSent(beast::error_code ec, std::size_t) {
  if (ec) return Cut();
  if (request_.head || (!answer_.file && !answer_.growing)) return Finished(true);
  answer_.file ? PumpFile() : PumpGrowing();
}

void Session::PumpFile() {
  if (position_ >= end_) return Finished(true);
  chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, end_ - position_)));
  const ssize_t got =
      ::pread(answer_.file->fd.get(), chunk_.data(), chunk_.size(), static_cast<off_t>(position_));
  if (got <= 0) return Cut();  // the file shrank under the answer
  WriteBody(static_cast<std::size_t>(got));
}

void Session::PumpGrowing() {
  if (position_ >= end_) return Finished(true);
  if (known_ > position_) {
    chunk_.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>({kChunkBytes, end_ - position_, known_ - position_})));
    const ssize_t got =
        ::pread(answer_.growing->fd.get(), chunk_.data(), chunk_.size(), static_cast<off_t>(position_));
    if (got <= 0) return Cut();
    return WriteBody(static_cast<std::size_t>(got));
  }
  if (growthDone_) return Cut();  // it failed, or ended short of its length: never completed
  waiting_.emplace(core_.io.get_executor());
  answer_.growing->source->WhenPast(position_, [self = shared_from_this()](GrowingSource::State state) {
    net::post(self->executor_, [self, state] { self->OnGrowth(state); });
  });
}

void Session::OnGrowth(GrowingSource::State state) {
  waiting_.reset();
  if (state.failed) return Cut();
  known_ = state.bytes;
  growthDone_ = state.finished;
  PumpGrowing();
}

void Session::WriteBody(std::size_t bytes) {
  Lowest().expires_after(core_.settings.sendTimeout);
  net::async_write(*tls_, net::buffer(chunk_.data(), bytes),
                   [self = shared_from_this()](beast::error_code ec, std::size_t written) {
                     if (ec) return self->Cut();  // the client left or stopped reading
                     self->position_ += written;
                     self->answer_.file ? self->PumpFile() : self->PumpGrowing();
                   });
}

void Session::Finished(bool keepOpen) {
  core_.router.Answered(&request_, status_);
  answer_ = Answer{};
  head_.reset();
  chunk_ = {};
  if (!keepOpen || !keepAlive_ || core_.stopping) return Close();
  AwaitRequest();
}

// An answer that cannot be completed: the client must not take it as whole.
void Session::Cut() {
  core_.router.Answered(&request_, status_);
  answer_ = Answer{};
  CloseNow();
}

void Session::Close() {
  phase_ = Phase::kClosing;
  if (!tls_) return CloseNow();
  Lowest().expires_after(kShutdownWait);
  tls_->async_shutdown([self = shared_from_this()](beast::error_code) { self->CloseNow(); });
}

void Session::CloseNow() {
  phase_ = Phase::kClosing;
  beast::error_code ignored;
  Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  Lowest().close();
}

}  // namespace catalog::front
