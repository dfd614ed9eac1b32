// The program's network and media engine: platform/http (libcurl, OpenSSL) and
// platform/mci (GStreamer) built into a module of their own, libvorel-engine.so, that
// the program loads only when it first needs one of them (platform/lazy), so that none
// of those libraries is loaded, nor their memory taken, before its window is up.
//
// The module's one entry, vorel_engine_table(), gives this table; its functions are the
// platforms' own, as their headers describe them. Only the program uses the module;
// tests and the service link the platforms directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/curl_client.h"
#include "platform/http/http_read_file.h"

namespace vorel::platform {

struct EngineTable {
  int version;
  // A CurlClient made and released by the module, and its requests.
  void* (*newClient)();
  void (*deleteClient)(void* client);
  HttpResult (*perform)(void* client, const HttpRequest& request);
  const char* (*failureName)(HttpFailure failure);
  ReadFileResult (*readFile)(const std::string& url, const std::function<bool(std::string_view)>& sink,
                             const std::function<bool()>& waitHook);
  bool (*isWebUrl)(const std::string& url);
  std::optional<std::string> (*resolveUrlReference)(const std::string& base, const std::string& reference);
  int (*mciSendString)(std::string_view command, char* reply, int replyLength);
  void (*mciSetWaitHook)(std::function<bool()> hook);
  // The module keeps a host authority rule of its own (platform/base is in it too).
  void (*setHostAuthority)(std::string_view hostAndPort, std::string caFile);
};

inline constexpr int kEngineTableVersion = 1;
inline constexpr char kEngineEntry[] = "vorel_engine_table";
inline constexpr char kEngineFileName[] = "libvorel-engine.so";

}  // namespace vorel::platform
