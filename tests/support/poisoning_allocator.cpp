#include "poisoning_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LinearMath/btAlignedAllocator.h"

namespace poisoning {
namespace {

// Before each block the program gets: where the allocation starts, the block's size, a
// mark of the block's state, and the link of the held-back list.
struct Header {
  void* raw;
  size_t size;
  Header* next;
  uint32_t mark;
};
constexpr uint32_t kLive = 0x4C495645, kFreed = 0x46524545;
constexpr size_t kAlign = 16;
// The Header's size rounded up to a multiple of 16, so a 20-byte Header would reserve 32.
constexpr size_t kHeader = (sizeof(Header) + kAlign - 1) / kAlign * kAlign;

int gDepth = 0;
Header* gHeld = nullptr;
size_t gFreed = 0, gHeldCount = 0;

Header* HeaderOf(void* p) {
  return reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header));
}

void* Allocate(size_t size, size_t alignment) {
  if (alignment < kAlign) alignment = kAlign;
  void* raw = std::malloc(size + kHeader + alignment);
  if (!raw) return nullptr;
  // Leaves room for the Header, then rounds up; the alignment must be a power of two. With raw
  // 0x1008, a 16-byte Header and alignment 16, the block starts at 0x1020 and its Header at
  // 0x1010.
  uintptr_t user = (uintptr_t(raw) + kHeader + alignment - 1) & ~uintptr_t(alignment - 1);
  Header* h = HeaderOf(reinterpret_cast<void*>(user));
  h->raw = raw;
  h->size = size;
  h->next = nullptr;
  h->mark = kLive;
  return reinterpret_cast<void*>(user);
}

void Release(void* p) {
  if (!p) return;
  Header* h = HeaderOf(p);
  // A held-back block keeps its Header, so a second release within the scope is caught here.
  if (h->mark == kFreed) std::abort();  // freed twice
  if (h->mark != kLive) return;         // made before the allocator was installed
  std::memset(p, kFill, h->size);
  h->mark = kFreed;
  ++gFreed;
  if (gDepth > 0) {
    // The list runs through the Headers, so holding a block back allocates nothing.
    h->next = gHeld;
    gHeld = h;
    ++gHeldCount;
  } else {
    std::free(h->raw);
  }
}

void* BulletAllocate(size_t size, int alignment) { return Allocate(size, size_t(alignment)); }
void BulletFree(void* p) { Release(p); }

// The constructor runs during static initialisation. Bullet blocks made earlier carry no mark of
// ours, which Release allows for.
struct Install {
  Install() { btAlignedAllocSetCustomAligned(BulletAllocate, BulletFree); }
} gInstall;

void* NewOrThrow(size_t size, size_t alignment) {
  if (gRefuse && gRefuse(size)) throw std::bad_alloc();
  void* p = Allocate(size ? size : 1, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

Refusal gRefuse = nullptr;

PoisonScope::PoisonScope() { ++gDepth; }

PoisonScope::~PoisonScope() {
  if (--gDepth > 0) return;
  while (gHeld) {
    Header* h = gHeld;
    // The link lies inside the allocation about to be freed, so it is read first.
    gHeld = h->next;
    std::free(h->raw);
  }
  gHeldCount = 0;
}

size_t FreedBlocks() { return gFreed; }
size_t HeldBlocks() { return gHeldCount; }

}  // namespace poisoning

using poisoning::NewOrThrow;

// New and delete are replaced together, since Release looks for a Header that only Allocate
// writes. Alignment 0 is raised to kAlign.
void* operator new(size_t size) { return NewOrThrow(size, 0); }
void* operator new[](size_t size) { return NewOrThrow(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return poisoning::Allocate(size ? size : 1, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return poisoning::Allocate(size ? size : 1, 0);
}
void* operator new(size_t size, std::align_val_t a) { return NewOrThrow(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return NewOrThrow(size, size_t(a)); }
void operator delete(void* p) noexcept { poisoning::Release(p); }
void operator delete[](void* p) noexcept { poisoning::Release(p); }
void operator delete(void* p, size_t) noexcept { poisoning::Release(p); }
void operator delete[](void* p, size_t) noexcept { poisoning::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { poisoning::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { poisoning::Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { poisoning::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { poisoning::Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { poisoning::Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { poisoning::Release(p); }
