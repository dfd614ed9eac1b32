/*
 * Gives freed heap pages back to the system, using jemalloc's purge of every arena in jemalloc
 * builds and malloc_trim otherwise.
 */
#include "catalog/library/free_memory.h"

#include <malloc.h>

#include <string>

#ifdef VOREL_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

namespace catalog {

void ReleaseFreeMemory() {
#ifdef VOREL_JEMALLOC
  const std::string purge = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
  ::mallctl(purge.c_str(), nullptr, nullptr, nullptr, 0);
#else
  ::malloc_trim(0);
#endif
}

}  // namespace catalog
