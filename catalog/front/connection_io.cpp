/*
 * Implements ConnectionIo over a non-blocking socket descriptor. Plain reads and writes call recv
 * and send directly. TLS goes through an SSL object whose BIO is a method table (SocketBio) that
 * calls back into the same ConnectionIo. In both modes reads pass through Receive, which hands out
 * bytes given with Give before touching the socket. Failure maps OpenSSL's error codes to an
 * IoWait.
 */
#include "catalog/front/connection_io.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace catalog::front {
namespace {

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// SSL_read and SSL_write take an int length; a larger buffer is cut to INT_MAX and the caller sees
// the shorter count.
int ClampedSize(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

// The BIO through which OpenSSL reads and writes a connection's socket: reads take what
// was given first; writes never raise SIGPIPE.
struct SocketBio {
  static ConnectionIo& Of(BIO* bio) { return *static_cast<ConnectionIo*>(BIO_get_data(bio)); }

  static int Read(BIO* bio, char* data, int size) {
    // Flags are cleared first so that a retry left over from an earlier call cannot make a real
    // failure look like "try again".
    BIO_clear_retry_flags(bio);
    bool retry = false;
    const long got = Of(bio).Receive(data, static_cast<std::size_t>(size), retry);
    // With the retry flag set, a -1 makes OpenSSL report SSL_ERROR_WANT_READ rather than a
    // failure; a 0 from Receive is the peer's close.
    if (retry) BIO_set_retry_read(bio);
    return static_cast<int>(got);
  }

  static int Write(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    for (;;) {
      const ssize_t sent = ::send(Of(bio).fd_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
      if (sent >= 0) return static_cast<int>(sent);
      if (errno == EINTR) continue;
      if (WouldBlock()) BIO_set_retry_write(bio);
      return -1;
    }
  }

  // Only a flush is reported as done: writes go straight to the socket, so there is nothing to
  // flush; every other control answers 0.
  static long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

  static int Create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
  }

  // Made once and never changed: the process-wide table of these functions.
  static const BIO_METHOD* Method() {
    // The static is built once, thread-safely; when BIO_meth_new fails it stays null and every
    // StartTls returns false.
    static BIO_METHOD* const method = [] {
      BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vorel connection");
      if (made) {
        BIO_meth_set_read(made, Read);
        BIO_meth_set_write(made, Write);
        BIO_meth_set_ctrl(made, Control);
        BIO_meth_set_create(made, Create);
      }
      return made;
    }();
    return method;
  }
};

long ConnectionIo::Receive(char* data, std::size_t size, bool& retry) {
  // Given bytes are served alone: one call never mixes given bytes with socket bytes, so a read
  // may return fewer than `size`.
  if (givenSize_ > 0) {
    const std::size_t taken = std::min(size, givenSize_);
    std::memcpy(data, given_, taken);
    given_ += taken;
    givenSize_ -= taken;
    return static_cast<long>(taken);
  }
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    retry = WouldBlock();
    return -1;
  }
}

bool ConnectionIo::StartTls(SSL_CTX* context) {
  const BIO_METHOD* method = SocketBio::Method();
  // With no method, no SSL object is made; when SSL_new or BIO_new fails, both are dropped and the
  // error queue is cleared.
  ssl_.reset(method ? SSL_new(context) : nullptr);
  BIO* bio = ssl_ ? BIO_new(method) : nullptr;
  if (!bio) {
    ssl_.reset();
    ERR_clear_error();
    return false;
  }
  // The BIO points back at this object, which is why ConnectionIo cannot be copied.
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_.get(), bio, bio);  // the SSL object owns it
  // Server side: the handshake starts by waiting for the client's hello.
  SSL_set_accept_state(ssl_.get());
  return true;
}

// What a failed OpenSSL call asks for. The thread's error queue is left empty, so that the
// next call's failure is read right.
IoWait ConnectionIo::Failure(int result) {
  switch (SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_WANT_READ:
      return IoWait::kReadable;
    case SSL_ERROR_WANT_WRITE:
      return IoWait::kWritable;
    default:
      ERR_clear_error();
      return IoWait::kEnded;
  }
}

IoWait ConnectionIo::Handshake() {
  const int result = SSL_do_handshake(ssl_.get());
  return result == 1 ? IoWait::kNone : Failure(result);
}

IoResult ConnectionIo::Read(char* data, std::size_t size) {
  if (ssl_) {
    const int got = SSL_read(ssl_.get(), data, ClampedSize(size));
    if (got > 0) return {static_cast<std::size_t>(got), IoWait::kNone};
    return {0, Failure(got)};
  }
  bool retry = false;
  const long got = Receive(data, size, retry);
  if (got > 0) return {static_cast<std::size_t>(got), IoWait::kNone};
  // recv's 0 (peer closed) and any error other than EAGAIN/EWOULDBLOCK become kEnded; only a
  // would-block becomes kReadable.
  return {0, retry ? IoWait::kReadable : IoWait::kEnded};
}

IoResult ConnectionIo::Write(const char* data, std::size_t size) {
  if (ssl_) {
    const int sent = SSL_write(ssl_.get(), data, ClampedSize(size));
    if (sent > 0) return {static_cast<std::size_t>(sent), IoWait::kNone};
    return {0, Failure(sent)};
  }
  for (;;) {
    const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return {static_cast<std::size_t>(sent), IoWait::kNone};
    if (errno == EINTR) continue;
    return {0, WouldBlock() ? IoWait::kWritable : IoWait::kEnded};
  }
}

bool ConnectionIo::HasBuffered() const {
  // SSL_has_pending also counts raw bytes held by read-ahead, which a readiness wait on the socket
  // would never report.
  return givenSize_ > 0 || (ssl_ && SSL_has_pending(ssl_.get()) == 1);
}

IoWait ConnectionIo::Shutdown() {
  int result = SSL_shutdown(ssl_.get());
  if (result == 0) result = SSL_shutdown(ssl_.get());  // ours is sent: now the peer's
  if (result == 1) return IoWait::kNone;
  // A 0 after the second call means our close_notify went out but the peer's has not arrived: wait
  // until the socket is readable.
  return result == 0 ? IoWait::kReadable : Failure(result);
}

}  // namespace catalog::front
