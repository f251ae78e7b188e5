// Cache hints for the per-step walks over objects that lie far apart in memory.
#pragma once

// Asks for the cache line at p ahead of its use; p need not point at anything valid (the hint
// never faults). GCC emits no prefetch for this target, which does not assume SSE; the hint
// opcodes run as no-ops on processors older than them.
inline void Prefetch(const void* p) {
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
}
