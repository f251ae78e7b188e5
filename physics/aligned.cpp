// Bullet's aligned allocator for the whole module.
//
// Bullet's own clears every block it hands out, also when its malloc returned null: a
// request that cannot be met writes to address 0 instead of reaching the caller's check.
// This one gives null without writing. Its blocks are laid out as Bullet's own (the raw
// block's address just before the aligned one), so a block made before it was installed is
// freed alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aligned.h"

namespace {

void* MallocBlock(size_t size) { return std::malloc(size); }
void FreeBlock(void* block) { std::free(block); }

aligned::RawAllocate gRawAllocate = MallocBlock;
aligned::RawFree gRawFree = FreeBlock;

void* CheckedAlignedAllocate(size_t size, int alignment) {
  if (alignment < int(sizeof(void*)) || (alignment & (alignment - 1)) != 0) alignment = 16;
  const size_t extra = sizeof(void*) + size_t(alignment) - 1;
  if (size > SIZE_MAX - extra) return nullptr;
  char* raw = static_cast<char*>(gRawAllocate(size + extra));
  if (!raw) return nullptr;
  char* block = static_cast<char*>(btAlignPointer(raw + sizeof(void*), size_t(alignment)));
  reinterpret_cast<void**>(block)[-1] = raw;
  std::memset(block, 0, size);  // cleared as Bullet's own are
  return block;
}

void CheckedAlignedFree(void* block) {
  if (block) gRawFree(reinterpret_cast<void**>(block)[-1]);
}

// Before every other initialiser of the module, so that no block of Bullet's own is made
// first and a program's own allocator, installed by its initialisers, comes after.
struct Install {
  Install() { btAlignedAllocSetCustomAligned(CheckedAlignedAllocate, CheckedAlignedFree); }
};
__attribute__((init_priority(101))) Install gInstall;

}  // namespace

aligned::AllocationGate aligned::gGate = nullptr;

void aligned::SetRawAllocator(RawAllocate allocate, RawFree free) {
  gRawAllocate = allocate ? allocate : MallocBlock;
  gRawFree = free ? free : FreeBlock;
}
