// Allocation of Bullet objects and of Quorvel's own aligned records.
//
// btVector3 is 16-byte aligned even without SSE, and Bullet's class-level operator new
// hands a null block to the constructor when memory runs out. Everything Quorvel makes
// therefore goes through btAlignedAlloc, is constructed in place only when the memory
// came, and is destroyed through its virtual destructor before btAlignedFree.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "LinearMath/btAlignedAllocator.h"

namespace aligned {

// Bullet's aligned allocator is this module's own (aligned.cpp), installed when the module
// loads: a request that cannot be met gives null. Its blocks come from `allocate` and go
// back through `free`, malloc and free unless a test puts its own in (null: those again).
// Blocks must go back through the pair that made them.
using RawAllocate = void* (*)(size_t size);
using RawFree = void (*)(void* block);
void SetRawAllocator(RawAllocate allocate, RawFree free);

// Test seam: when set, asked before every allocation made here; false refuses it.
using AllocationGate = bool (*)(size_t size);
extern AllocationGate gGate;

// Null when the memory cannot be had.
inline void* Allocate(size_t size) {
  if (gGate && !gGate(size)) return nullptr;
  return btAlignedAlloc(size, 16);
}
inline void Free(void* p) {
  if (p) btAlignedFree(p);
}

// A new T, or null when the memory cannot be had. Bullet's constructors do not throw.
template <class T, class... A>
T* New(A&&... args) {
  static_assert(alignof(T) <= 16, "btAlignedAlloc gives 16-byte alignment");
  void* p = Allocate(sizeof(T));
  return p ? ::new (p) T(std::forward<A>(args)...) : nullptr;
}

// Destroys through the (virtual) destructor of T; null does nothing. Every Bullet class
// made here has single inheritance, so the base pointer is the block's address.
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  btAlignedFree(p);
}

}  // namespace aligned
