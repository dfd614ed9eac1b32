// One client connection of the front: detects TLS (or answers plain HTTP with a pointer
// to https), shakes hands, reads requests within the bounds of FrontSettings, hands each
// to the router and writes what it returns, streaming file and growing bodies one piece
// at a time as the socket drains.
//
// Every handler of a session runs on its I/O thread. While it waits for bytes, a read of
// at most a small inbox is pending; what it gets is handed to ConnectionIo, which reads
// it before the socket (so that a short request costs one read of the socket, and arming
// the wait costs none). Otherwise a waiting connection holds no buffer: no read buffer,
// no parser, no TLS record buffers. One timer per connection enforces its deadlines; it
// is set again only when it fires or when a nearer deadline comes.
#pragma once

#include <array>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/front/connection_io.h"
#include "catalog/front/front_core.h"
#include "catalog/front/request_reader.h"

namespace catalog::front {

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoThread::Executor>;

  Session(Socket socket, std::string peer, FrontServer::Core& core, IoThread& thread);
  ~Session();
  IoThread& thread() const { return thread_; }
  void Start();
  // The service is stopping: a connection that is not answering closes now; one that is
  // closes once its answer is sent.
  void OnStop();

 private:
  using Clock = std::chrono::steady_clock;
  using Timer = boost::asio::basic_waitable_timer<Clock, boost::asio::wait_traits<Clock>, IoThread::Executor>;
  using Step = void (Session::*)();
  enum class Phase { kOpening, kIdle, kReading, kRouting, kAnswering, kClosing, kClosed };
  // What the bytes being written are, and so what follows them.
  enum class Sending { kHead, kChunk, kRefusal, kPlainRefusal };

  void Await(IoWait wait, Step then);
  void SetDeadline(Clock::time_point at);
  void ArmTimer(Clock::time_point at);
  void OnTimer(std::uint64_t generation);
  void Expire();

  void Detect();
  void Handshake();
  void StartRequest();
  void ReadRequest();
  bool Parse(const char* data, std::size_t size, bool buffered);
  void OnBadRequest(boost::beast::error_code ec, std::string_view head);
  void AnswerPlainHttp(bool parsed);
  void RefuseHead(int status, const char* text, bool logRequest = false);
  void SendShort(int status, const char* text, Sending what, bool logRequest);
  void OnRequest();
  void Dispatch(Routed routed);
  void Send(Answer answer);
  bool WriteNow();
  void Write();
  void OnWritten();
  bool SendChunk(int fd, std::uint64_t bytes);
  void PumpFile();
  void PumpGrowing();
  void OnGrowth(GrowingSource::State state);
  void Finished(bool keepOpen);
  void AwaitRequest();
  void OnIdleReadable();
  void Cut();
  void Linger();
  void DropInput();
  void Close();
  void ShutdownTls();
  void CloseNow();
  void LogAnswer();  // the current answer, sent or cut
  void Log(const Request* request, int status);

  FrontServer::Core& core_;
  IoThread& thread_;
  const std::string peer_;
  Socket socket_;
  ConnectionIo io_;              // after the socket, whose descriptor it uses
  std::array<char, 512> inbox_;  // what the pending read gets, until io_ has read it
  Timer timer_;
  Phase phase_ = Phase::kOpening;
  bool plain_ = false;  // plain HTTP on the TLS port
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point timerAt_ = Clock::time_point::max();
  std::uint64_t timerGeneration_ = 0;
  bool timerArmed_ = false;

  // Reading: bytes read and not yet parsed (a head cut across reads, or the next request
  // sent early), and the parser of the request being read.
  std::string pending_;
  std::optional<RequestReader> reader_;

  // The request being answered and its answer.
  Request request_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  int status_ = 0;
  Answer answer_;
  std::string out_;          // the head, with a short body, being written
  std::vector<char> chunk_;  // the piece of a file body being written
  const char* sending_ = nullptr;
  std::size_t left_ = 0;
  Sending what_ = Sending::kHead;
  std::uint64_t position_ = 0;  // of the body being sent: the next byte's offset in its file
  std::uint64_t end_ = 0;
  std::uint64_t known_ = 0;          // growing bodies: bytes written so far
  bool logRequest_ = false;          // a refusal: the request line was read and goes to the log
  std::size_t dropped_ = 0;          // bytes dropped after a refusal
  std::function<Answer()> onLimit_;  // an awaited answer's stand-in when it is late
  bool awaiting_ = false;            // an awaited answer is due (the deadline is its limit)
  std::uint64_t exchange_ = 0;       // counts requests, so that a late answer is known as late
  bool answered_ = false;            // the current request has its answer (awaited answers)
  bool growthDone_ = false;          // growing bodies: no more will come
};

}  // namespace catalog::front
