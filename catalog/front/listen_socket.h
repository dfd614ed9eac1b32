// The listening socket: handed over by systemd's socket activation (LISTEN_FDS, the
// first socket passed) when the service was started that way, else bound here to the
// address and port asked for.
#pragma once

#include <optional>
#include <string>

#include "platform/base/unique_fd.h"

namespace catalog::front {

struct ListenSocket {
  vorel::platform::UniqueFd fd;  // listening, non-blocking, close-on-exec
  std::string address;           // as bound ("127.0.0.1", "::")
  int port = 0;
  bool inherited = false;  // from socket activation
};

// Nothing (and `error` set, as "cannot listen on ADDRESS:PORT: address already in use")
// when the socket cannot be had.
std::optional<ListenSocket> OpenListenSocket(const std::string& address, int port, std::string& error);

}  // namespace catalog::front
