// The body pairs in contact after the last step, as the tracker keeps them: records in the
// order the pairs began, and an index from the two ids (in either order) to the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One pair of bodies in contact after the last step, as it began (body ids: A was the
// manifold's first body then).
struct CollisionPairRecord {
  int32_t bodyIdA;
  int32_t bodyIdB;
  uint32_t seen;  // the last tracked update in which a manifold of the pair had contacts
  bool begun;     // its Begin events were raised (a pair whose body went first ends quietly)
};

// Open addressing with linear probing over a power-of-two table kept at most half full, so
// that finding a pair costs a probe or two whatever the number of pairs.
class CollisionPairIndex {
 public:
  static uint64_t Key(int32_t a, int32_t b) {
    if (b < a) {
      int32_t t = a;
      a = b;
      b = t;
    }
    return uint64_t(uint32_t(a)) << 32 | uint32_t(b);
  }

  // The record index stored under key, or -1.
  int32_t Find(uint64_t key) const {
    if (slots_.empty()) return -1;
    for (size_t s = Home(key);; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.index < 0) return -1;
      if (slot.key == key) return slot.index;
    }
  }

  // Room for `count` keys, so that Insert and Rebuild need no memory; false when it could
  // not be had (the index is then unchanged).
  bool Reserve(size_t count, const std::vector<CollisionPairRecord>& records) {
    size_t size = slots_.size() < 16 ? 16 : slots_.size();
    while (size < 2 * count) size *= 2;
    if (size == slots_.size()) return true;
    try {
      std::vector<Slot> bigger(size, Slot{0, -1});
      slots_.swap(bigger);
    } catch (...) {
      return false;
    }
    mask_ = slots_.size() - 1;
    Rebuild(records);
    return true;
  }

  // The key must be absent and room reserved.
  void Insert(uint64_t key, int32_t index) {
    size_t s = Home(key);
    while (slots_[s].index >= 0) s = (s + 1) & mask_;
    slots_[s] = Slot{key, index};
  }

  // Indexes the records anew after they moved.
  void Rebuild(const std::vector<CollisionPairRecord>& records) {
    for (Slot& slot : slots_) slot.index = -1;
    for (size_t i = 0; i < records.size(); ++i)
      Insert(Key(records[i].bodyIdA, records[i].bodyIdB), int32_t(i));
  }

  void Clear() {
    for (Slot& slot : slots_) slot.index = -1;
  }

 private:
  struct Slot {
    uint64_t key;
    int32_t index;  // -1: empty
  };
  size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
};
