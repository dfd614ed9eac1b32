/*
 * Opens the front's listening TCP socket. When systemd socket activation passed descriptors, the
 * first one is checked, described and set up. Otherwise the requested address and port are
 * resolved, and each resulting address is tried in turn until one binds and listens. Both paths
 * read the bound address and port back from the kernel.
 */
#include "catalog/front/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace catalog::front {
namespace {

// Lowercases only the first character, so a library message reads naturally after the colon in the
// error text. The cast through unsigned char keeps tolower defined for bytes above 127.
std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The address and port a socket is bound to.
bool DescribeBound(int fd, std::string& address, int& port) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Reading the address back from the kernel means a request for port 0 reports the port actually
  // chosen.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (bound.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (bound.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    // Any other family, such as a Unix socket, is refused, so Inherited rejects it too.
    return false;
  }
  address = text;
  return true;
}

void SetOptions(int fd) {
  int yes = 1;
  // Small answers (TLS tickets, pages) go out at once instead of waiting for the client's
  // delayed acknowledgement; accepted connections inherit it.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

std::optional<ListenSocket> Inherited(int count, std::string& error) {
  ListenSocket socket;
  socket.fd.reset(SD_LISTEN_FDS_START);
  // Passed descriptors beyond the first would otherwise stay open unused for the life of the
  // process.
  for (int extra = 1; extra < count; ++extra)
    ::close(SD_LISTEN_FDS_START + extra);  // only the first is served
  // The final 1 asks that the socket be in listening state; the address family is not restricted
  // here.
  if (sd_is_socket(socket.fd.get(), AF_UNSPEC, SOCK_STREAM, 1) <= 0 ||
      !DescribeBound(socket.fd.get(), socket.address, socket.port)) {
    error = "the socket handed over by systemd is not a listening TCP socket";
    return std::nullopt;
  }
  // An inherited socket may lack non-blocking mode and close-on-exec, so they are set here.
  SetOptions(socket.fd.get());
  socket.inherited = true;
  return socket;
}

}  // namespace

std::optional<ListenSocket> OpenListenSocket(const std::string& address, int port, std::string& error) {
  // A count of zero means the process was not socket-activated, and a negative result means an
  // error; both fall through to binding.
  const int passed = sd_listen_fds(1);
  if (passed > 0) return Inherited(passed, error);

  const std::string where = "cannot listen on " + address + ":" + std::to_string(port) + ": ";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    error = where + LowerFirst(gai_strerror(lookup));
    return std::nullopt;
  }
  // Owns the address chain, so it is freed on every return below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  // Keeps only the most recent failure, so the error names what went wrong with the last address
  // tried.
  std::string reason = "no usable address";
  for (const addrinfo* info = found; info; info = info->ai_next) {
    ListenSocket socket;
    socket.fd.reset(
        ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, info->ai_protocol));
    if (!socket.fd) {
      reason = std::strerror(errno);
      continue;
    }
    // Address reuse for quick restarts, but no port sharing: a second service on the same
    // port must fail to start rather than split the requests.
    int yes = 1;
    ::setsockopt(socket.fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket.fd.get(), info->ai_addr, info->ai_addrlen) != 0 ||
        ::listen(socket.fd.get(), SOMAXCONN) != 0 ||
        !DescribeBound(socket.fd.get(), socket.address, socket.port)) {
      reason = std::strerror(errno);
      continue;
    }
    SetOptions(socket.fd.get());
    // The first address that binds wins; any later addresses the name resolves to are not used.
    return socket;
  }
  error = where + LowerFirst(reason);
  return std::nullopt;
}

}  // namespace catalog::front
