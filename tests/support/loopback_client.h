// A client connection to a local server from a chosen loopback address (127.x.y.z, so
// that a test or benchmark can speak for many clients), plain or TLS, blocking.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

namespace vorel::test {

// Every wait on it is bounded (30 s), so that a server that holds it fails the caller
// instead of hanging it.
class LoopbackClient {
 public:
  LoopbackClient(int port, const std::string& from) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    ::signal(SIGPIPE, SIG_IGN);  // a write after the service closed fails instead of ending the test
    timeval wait{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  }
  ~LoopbackClient() {
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }

  // A TLS handshake that checks the certificate for localhost under `caFile`.
  bool Handshake(const std::string& caFile) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!connected_ || !ctx_ || SSL_CTX_load_verify_locations(ctx_.get(), caFile.c_str(), nullptr) != 1)
      return false;
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    SSL_set_tlsext_host_name(ssl_.get(), "localhost");
    SSL_set1_host(ssl_.get(), "localhost");
    return SSL_connect(ssl_.get()) == 1;
  }

  // Sends all of `bytes`; false once the service has closed the connection.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int sent = ssl_ ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                            : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // What has come, up to `limit` bytes; "" once the service has closed the connection.
  std::string Read(std::size_t limit = 65536) {
    std::string bytes(limit, '\0');
    const int got = ssl_ ? SSL_read(ssl_.get(), bytes.data(), static_cast<int>(limit))
                         : static_cast<int>(::recv(fd_, bytes.data(), limit, 0));
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }

  // Everything until the service closes the connection.
  std::string ReadAll() {
    std::string all;
    for (std::string piece; !(piece = Read()).empty();) all += piece;
    return all;
  }

  // Reads until the answer's head is complete; the head and whatever body came with it.
  std::string ReadHead() {
    std::string all;
    while (all.find("\r\n\r\n") == std::string::npos) {
      const std::string piece = Read();
      if (piece.empty()) break;
      all += piece;
    }
    return all;
  }

  // True when something (an answer, or the close) is there to read; what TLS sends of
  // its own (session tickets) does not count.
  bool Readable() {
    if (ssl_ && SSL_pending(ssl_.get()) > 0) return true;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    if (!ssl_) return true;
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    char byte;
    const int peeked = SSL_peek(ssl_.get(), &byte, 1);
    const bool more = peeked > 0 || SSL_get_error(ssl_.get(), peeked) != SSL_ERROR_WANT_READ;
    ::fcntl(fd_, F_SETFL, flags);
    return more;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
};

// A port of 127.0.0.1 that was free a moment ago (the kernel's pick for port 0).
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace vorel::test
