/*
 * Loads the engine module once per process. Load takes the program's folder from /proc/self/exe,
 * then tries each candidate path in turn with dlopen. It calls the module's entry function,
 * accepts the table only if the version matches, and hands it the current host authority setting.
 * Engine caches the result, passes the media wait hook on to a loaded table, and only then sets
 * the flag that EngineLoaded reads.
 */
#include "platform/lazy/lazy_engine.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/base/host_authority.h"
#include "platform/lazy/lazy_wait_hook.h"

namespace vorel::platform {
namespace {

// Set only after the load attempt ends, so EngineLoaded gives false while loading and after a
// failure, and never starts a load itself.
std::atomic<bool> loaded{false};

const EngineTable* Load() {
  std::error_code error;
  // When the link cannot be read, `error` is set and every candidate below is skipped.
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  // Overwritten by each later failure, so the message names the last candidate that failed.
  std::string reason = "the program's folder is unknown";
  for (const std::filesystem::path& file :
       {folder / "../lib/vorel" / kEngineFileName, folder / kEngineFileName}) {
    if (error || !std::filesystem::exists(file)) continue;
    // The handle stays open for the life of the process.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      reason = ::dlerror();
      continue;
    }
    using Entry = const EngineTable* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, kEngineEntry));
    const EngineTable* table = entry ? entry() : nullptr;
    // A module with no entry function, a null table or another version is skipped, and its handle
    // stays open.
    if (!table || table->version != kEngineTableVersion) {
      reason = file.string() + " is not this program's engine";
      continue;
    }
    const HostAuthoritySetting setting = CurrentHostAuthoritySetting();
    table->setHostAuthority(setting.hostAndPort, setting.caFile);
    return table;
  }
  // The first reason survives only when the folder was unknown or no candidate existed; with a
  // known folder, the message says the module is missing.
  if (reason == "the program's folder is unknown" && !error)
    reason = std::string(kEngineFileName) + " is missing";
  std::fprintf(stderr, "vorel: cannot load the network and media engine: %s\n", reason.c_str());
  return nullptr;
}

}  // namespace

const EngineTable* Engine() {
  // The static is initialized once: concurrent first callers wait for it, and a failure is cached
  // as null, so loading is never retried and the message is printed once.
  static const EngineTable* const table = [] {
    const EngineTable* loadedTable = Load();
    if (loadedTable) PassWaitHookTo(*loadedTable);
    loaded = loadedTable != nullptr;
    return loadedTable;
  }();
  return table;
}

bool EngineLoaded() { return loaded; }

}  // namespace vorel::platform
