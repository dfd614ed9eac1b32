// The program's side of its network and media engine (platform/engine/engine_table.h):
// stand-ins for the functions of platform/http and platform/mci that the layers above
// call (CurlClient, HttpReadFile, IsWebUrl, ResolveUrlReference, MciSendString,
// MciSetWaitHook), which load libvorel-engine.so on their first call and pass the call on.
// The module is looked for beside the program (a build tree) and in ../lib/vorel/ (an
// installed program). When it cannot be loaded, the reason goes to standard error once and
// every request fails as unsent, every media command with an error. Only the program links
// this library, in place of the two platforms.
#pragma once

#include "platform/engine/engine_table.h"

namespace vorel::platform {

// The engine, loaded on the first call (from any thread; later calls wait for it); null
// when it cannot be loaded. On loading, it takes the host authority rule and the media
// wait hook in force.
const EngineTable* Engine();

// Whether the engine is loaded already (nothing is loaded by asking).
bool EngineLoaded();

}  // namespace vorel::platform
