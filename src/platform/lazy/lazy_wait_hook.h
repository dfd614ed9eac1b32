// The media wait hook set before the engine was loaded, handed to it when it loads.
#pragma once

#include "platform/engine/engine_table.h"

namespace vorel::platform {

void PassWaitHookTo(const EngineTable& engine);

}  // namespace vorel::platform
