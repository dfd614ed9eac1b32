// One client connection of the front: detects TLS (or answers plain HTTP with a pointer
// to https), shakes hands, reads requests within the bounds of FrontSettings, hands each
// to the router and writes what it returns, streaming file and growing bodies one piece
// at a time as the socket drains.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/front/front_core.h"

namespace catalog::front {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, std::string peer, FrontServer::Core& core);
  const boost::asio::any_io_executor& executor() const { return executor_; }
  ~Session();
  void Start();
  // The service is stopping: a connection that is not answering closes now; one that is
  // closes once its answer is sent.
  void OnStop();

 private:
  enum class Phase { kOpening, kIdle, kReading, kAnswering, kClosing };
  using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
  using Head = boost::beast::http::response<boost::beast::http::string_body>;

  boost::beast::tcp_stream& Lowest();
  void OnDetected(boost::beast::error_code ec, bool tls);
  void AnswerPlainHttp();
  void OnHandshake(boost::beast::error_code ec, std::size_t used);
  void AwaitRequest();
  void ReadHead();
  void OnRead(boost::beast::error_code ec);
  void RefuseHead(int status, const char* text, bool logRequest = false);
  void Dispatch(Routed routed);
  void Send(Answer answer);
  void OnHeadSent(boost::beast::error_code ec, std::size_t);
  void PumpFile();
  void PumpGrowing();
  void OnGrowth(GrowingSource::State state);
  void WriteBody(std::size_t bytes);
  void Finished(bool keepOpen);
  void Cut();
  void Linger();
  void DropInput(std::size_t dropped);
  void Close();
  void CloseNow();

  FrontServer::Core& core_;
  const std::string peer_;
  boost::asio::any_io_executor executor_;  // the connection's strand
  boost::beast::tcp_stream tcp_;           // until TLS is detected
  std::optional<TlsStream> tls_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Phase phase_ = Phase::kOpening;
  bool firstRequest_ = true;

  // The request being answered and its answer.
  Request request_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  int status_ = 0;
  std::optional<Head> head_;
  Answer answer_;
  std::uint64_t position_ = 0;  // of the body being sent: the next byte's offset in its file
  std::uint64_t end_ = 0;
  std::uint64_t known_ = 0;  // growing bodies: bytes written so far
  std::vector<char> chunk_;  // the piece of body on its way
  std::optional<boost::asio::steady_timer> awaitTimer_;
  std::uint64_t exchange_ = 0;  // counts requests, so that a late answer is known as late
  bool answered_ = false;       // the current request has its answer (awaited answers)
  bool growthDone_ = false;     // growing bodies: no more will come
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> waiting_;
};

}  // namespace catalog::front
