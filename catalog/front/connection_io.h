// One connection's bytes, moved without blocking, in plain TCP or through TLS. TLS is
// spoken by OpenSSL straight over the socket's descriptor (a BIO of ours that reads and
// writes it), with no buffers of ours between them: with SSL_MODE_RELEASE_BUFFERS an idle
// connection holds little more than its SSL object. Every call returns at once with what
// it moved, or with what the caller must wait for before calling again.
//
// Bytes that the caller has read from the socket itself (while it waited for the
// connection to become readable) are handed over with Give and read before the socket.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace catalog::front {

enum class IoWait {
  kNone,      // done
  kReadable,  // call again once the socket is readable
  kWritable,  // call again once the socket is writable
  kEnded,     // the peer closed the connection, or it broke: nothing more will move
};

struct IoResult {
  std::size_t bytes = 0;  // moved; above 0 only with kNone
  IoWait wait = IoWait::kNone;
};

class ConnectionIo {
 public:
  // `fd` is the connection's socket, non-blocking; it stays the caller's.
  explicit ConnectionIo(int fd) : fd_(fd) {}
  ConnectionIo(const ConnectionIo&) = delete;  // OpenSSL's BIO knows where it is
  ConnectionIo& operator=(const ConnectionIo&) = delete;

  // `data` (which must stay there until it has been read) comes first, before what the
  // socket holds. Only when what was given before has been read.
  void Give(const char* data, std::size_t size) {
    given_ = data;
    givenSize_ = size;
  }
  bool HasGiven() const { return givenSize_ > 0; }
  char FirstGiven() const { return *given_; }  // when HasGiven()
  std::size_t DropGiven() { return std::exchange(givenSize_, 0); }

  // From now on the connection speaks TLS, as the server of `context`. False when OpenSSL
  // cannot make the connection's state.
  bool StartTls(SSL_CTX* context);
  bool tls() const { return ssl_ != nullptr; }

  IoWait Handshake();
  IoResult Read(char* data, std::size_t size);
  IoResult Write(const char* data, std::size_t size);
  // TLS bytes read from the socket and not handed out yet: the socket will not say so.
  bool HasBuffered() const;
  // Sends TLS's close_notify and waits for the peer's: kNone once both are done, kEnded
  // when the connection ended otherwise.
  IoWait Shutdown();

 private:
  IoWait Failure(int result);
  // The socket's bytes for OpenSSL (and plain reads): what was given first.
  long Receive(char* data, std::size_t size, bool& retry);
  friend struct SocketBio;

  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  int fd_;
  const char* given_ = nullptr;
  std::size_t givenSize_ = 0;
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace catalog::front
