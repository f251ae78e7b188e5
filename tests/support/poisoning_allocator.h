// Every allocation of the test program, Bullet's aligned ones included (operator new and
// delete, btAlignedAllocSetCustomAligned), with each freed block filled with 0xDD. While a
// PoisonScope is open the filled blocks are also held back instead of freed, so that a read
// of freed memory reads the fill, and a pointer read from it faults, rather than whatever
// took the block's place.
#pragma once

#include <cstddef>

namespace poisoning {

constexpr unsigned char kFill = 0xDD;

// Holds freed blocks back until the outermost scope closes, then frees them.
class PoisonScope {
 public:
  PoisonScope();
  ~PoisonScope();
  PoisonScope(const PoisonScope&) = delete;
  PoisonScope& operator=(const PoisonScope&) = delete;
};

// When set, asked before every allocation by the throwing operator new: true refuses it
// (bad_alloc), as when memory runs out.
using Refusal = bool (*)(size_t size);
extern Refusal gRefuse;

// Blocks freed so far (held back or not), and blocks now held back.
size_t FreedBlocks();
size_t HeldBlocks();

}  // namespace poisoning
