// Giving freed memory back to the system after a burst of work (a scan reads and drops
// hundreds of megabytes in small pieces).
//
// The service allocates through jemalloc when it is built with it (VOREL_JEMALLOC): its
// thread caches hold up to the many small blocks that tag reading and each request make
// and drop, where glibc's allocator spends a large share of a scan consolidating them.
// Sanitizer builds keep the system allocator, which the sanitizers replace.
#pragma once

namespace catalog {

// Returns the free pages of every arena to the system: jemalloc's purge when the
// service uses jemalloc, malloc_trim otherwise.
void ReleaseFreeMemory();

}  // namespace catalog
