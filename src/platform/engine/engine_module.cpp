// The entry of libvorel-engine.so (engine_table.h): the platforms' own functions.
#include <memory>

#include "platform/base/host_authority.h"
#include "platform/engine/engine_table.h"
#include "platform/http/web_url.h"
#include "platform/mci/mci_send_string.h"

namespace vorel::platform {
namespace {

// The caller owns the returned untyped pointer until it hands it to DeleteClient.
void* NewClient() { return std::make_unique<CurlClient>().release(); }

// The unique_ptr deletes the client when the function returns.
void DeleteClient(void* client) { std::unique_ptr<CurlClient> owned(static_cast<CurlClient*>(client)); }

HttpResult Perform(void* client, const HttpRequest& request) {
  return static_cast<CurlClient*>(client)->Perform(request);
}

// Aggregate initialization follows the order of EngineTable's fields, so kEngineTableVersion fills
// version first.
const EngineTable kTable = {kEngineTableVersion, NewClient,      DeleteClient,    Perform,
                            HttpFailureName,     HttpReadFile,   IsWebUrl,        ResolveUrlReference,
                            MciSendString,       MciSetWaitHook, SetHostAuthority};

}  // namespace
}  // namespace vorel::platform

// extern "C" keeps the name unmangled so it matches kEngineEntry, and default visibility exports
// it. The table is static and outlives each call.
extern "C" __attribute__((visibility("default"))) const vorel::platform::EngineTable* vorel_engine_table() {
  return &vorel::platform::kTable;
}
