// One connection's bytes, moved without blocking, in plain TCP or through TLS. TLS is
// spoken by OpenSSL straight over the socket's descriptor, with no buffers of ours between
// them: with SSL_MODE_RELEASE_BUFFERS an idle connection holds little more than its SSL
// object. Every call returns at once with what it moved, or with what the caller must
// wait for before calling again. The process must ignore SIGPIPE (OpenSSL writes to the
// descriptor with write()).
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>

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

  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  int fd_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace catalog::front
