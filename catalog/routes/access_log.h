// The access log: one line per request on standard output, "METHOD TARGET STATUS" with
// the target exactly as the client sent it (control bytes shown as %XX so that a line
// stays one line). Lines are gathered by Write and written out by Flush, which the front
// calls on its I/O thread right after the answers that were ready there (one write for
// many lines under load); what is left is written when the log goes. Safe to use from
// the server's threads.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace catalog {

std::string AccessLogLine(std::string_view method, std::string_view target, int status);

class AccessLog {
 public:
  explicit AccessLog(std::FILE* out) : out_(out) {}
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Write(std::string_view method, std::string_view target, int status);
  void Flush();

 private:
  std::mutex mutex_;  // guards gathered_
  std::string gathered_;
  std::mutex outMutex_;  // one writer at a time, in the order of the lines
  std::string writing_;  // guarded by outMutex_
  std::FILE* out_;
};

}  // namespace catalog
