#include "catalog/front/connection_io.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace catalog::front {
namespace {

IoWait PlainFailure() {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return IoWait::kReadable;
  return IoWait::kEnded;
}

int ClampedSize(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

bool ConnectionIo::StartTls(SSL_CTX* context) {
  ssl_.reset(SSL_new(context));
  if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) {
    ssl_.reset();
    ERR_clear_error();
    return false;
  }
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
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, 0);
    if (got > 0) return {static_cast<std::size_t>(got), IoWait::kNone};
    if (got == 0) return {0, IoWait::kEnded};
    if (errno != EINTR) return {0, PlainFailure()};
  }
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
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, IoWait::kWritable};
    if (errno != EINTR) return {0, IoWait::kEnded};
  }
}

bool ConnectionIo::HasBuffered() const { return ssl_ && SSL_has_pending(ssl_.get()) == 1; }

IoWait ConnectionIo::Shutdown() {
  int result = SSL_shutdown(ssl_.get());
  if (result == 0) result = SSL_shutdown(ssl_.get());  // ours is sent: now the peer's
  if (result == 1) return IoWait::kNone;
  return result == 0 ? IoWait::kReadable : Failure(result);
}

}  // namespace catalog::front
