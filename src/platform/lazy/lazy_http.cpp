// Stand-ins for platform/http (lazy_engine.h).
#include "platform/http/curl_client.h"
#include "platform/http/http_read_file.h"
#include "platform/http/web_url.h"
#include "platform/lazy/lazy_engine.h"

namespace vorel::platform {
namespace {

// The error text put in results that are returned when Engine() gives no table.
constexpr char kNoEngine[] = "the network engine could not be loaded";

}  // namespace

// The module's client, released through the module.
struct CurlClient::Handles {
  // Null when the constructor found no engine; only a client that the engine made is handed back
  // to it for release.
  void* client = nullptr;
  ~Handles() {
    if (client) Engine()->deleteClient(client);
  }
};

// handles_ is made even without an engine, so the object exists without a client and Perform
// reports NotSent.
CurlClient::CurlClient() : handles_(std::make_unique<Handles>()) {
  if (const EngineTable* engine = Engine()) handles_->client = engine->newClient();
}

CurlClient::~CurlClient() = default;
// A moved-from client has a null handles_, which Perform checks before the client itself.
CurlClient::CurlClient(CurlClient&&) noexcept = default;
CurlClient& CurlClient::operator=(CurlClient&&) noexcept = default;

HttpResult CurlClient::Perform(const HttpRequest& request) {
  if (!handles_ || !handles_->client) {
    HttpResult result;
    result.failure = HttpFailure::NotSent;
    result.error = kNoEngine;
    return result;
  }
  return Engine()->perform(handles_->client, request);
}

const char* HttpFailureName(HttpFailure failure) {
  const EngineTable* engine = Engine();
  // With no engine, every failure is named "not sent".
  return engine ? engine->failureName(failure) : "not sent";
}

ReadFileResult HttpReadFile(const std::string& url, const std::function<bool(std::string_view)>& sink,
                            const std::function<bool()>& waitHook) {
  const EngineTable* engine = Engine();
  if (!engine) {
    ReadFileResult result;
    result.error = kNoEngine;
    return result;
  }
  return engine->readFile(url, sink, waitHook);
}

bool IsWebUrl(const std::string& url) {
  const EngineTable* engine = Engine();
  // False when no engine is available.
  return engine && engine->isWebUrl(url);
}

std::optional<std::string> ResolveUrlReference(const std::string& base, const std::string& reference) {
  const EngineTable* engine = Engine();
  return engine ? engine->resolveUrlReference(base, reference) : std::nullopt;
}

}  // namespace vorel::platform
