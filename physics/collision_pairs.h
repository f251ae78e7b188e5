// The body pairs in contact after the last step, as the tracker keeps them: records in slots
// that do not move while their pair lasts, the slots in the order the pairs began, and an
// index from the two ids (in either order) to the slot.
//
// A manifold remembers the slot of its pair in its m_companionIdA (slot + 1; Bullet 3.24 sets
// it to 0 when it makes a manifold and otherwise only copies it when serializing), so that the
// tracker finds the pair of a manifold it met before in one small record, without its bodies'
// records or the index. The remembered slot is taken only when the record there names the
// manifold's two collision objects: a record is made for the objects of a manifold, and an
// object is not freed before its manifolds are, so a record naming the objects of a live
// manifold is that manifold's pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BulletCollision/NarrowPhaseCollision/btPersistentManifold.h"

class btCollisionObject;

// One pair of bodies in contact after the last step, as it began (A was the manifold's first
// body then).
struct CollisionPairRecord {
  const btCollisionObject* objectA;  // null: a free slot
  const btCollisionObject* objectB;
  int32_t bodyIdA;
  int32_t bodyIdB;
  uint32_t seen;  // the last tracked update in which a manifold of the pair had contacts
  bool begun;     // its Begin events were raised (a pair whose body went first ends quietly)
};

class CollisionPairList {
 public:
  static uint64_t Key(int32_t a, int32_t b) {
    if (b < a) {
      int32_t t = a;
      a = b;
      b = t;
    }
    return uint64_t(uint32_t(a)) << 32 | uint32_t(b);
  }

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // The i-th pair in begin order.
  const CollisionPairRecord& operator[](size_t i) const { return slots_[size_t(order_[i])]; }
  CollisionPairRecord& Slot(int32_t slot) { return slots_[size_t(slot)]; }

  // The slot the manifold remembers, when it still holds the manifold's pair; else -1.
  int32_t Remembered(const btPersistentManifold* m) const {
    const CollisionPairRecord* r = RememberedPlace(m);
    if (!r) return -1;
    const btCollisionObject *b0 = m->getBody0(), *b1 = m->getBody1();
    return (r->objectA == b0 && r->objectB == b1) || (r->objectA == b1 && r->objectB == b0)
               ? int32_t(r - slots_.data())
               : -1;
  }
  static void Remember(btPersistentManifold* m, int32_t slot) { m->m_companionIdA = slot + 1; }
  // Where the slot the manifold remembers lies, checked or not; null when there is none.
  const CollisionPairRecord* RememberedPlace(const btPersistentManifold* m) const {
    const uint32_t s = uint32_t(m->m_companionIdA) - 1u;
    return s < slots_.size() ? &slots_[s] : nullptr;
  }

  // The slot of the pair of the two ids, or -1.
  int32_t Find(int32_t a, int32_t b) const {
    if (index_.empty()) return -1;
    const uint64_t key = Key(a, b);
    for (size_t s = Home(key);; s = (s + 1) & mask_) {
      const IndexSlot& slot = index_[s];
      if (slot.slot < 0) return -1;
      if (slot.key == key) return slot.slot;
    }
  }

  // A new pair at the end of the begin order, or -1 when memory ran out (the list is then
  // unchanged). The pair of the two ids must be absent.
  int32_t Add(const CollisionPairRecord& r) {
    if (!Room()) return -1;
    int32_t s;
    if (!free_.empty()) {
      s = free_.back();
      free_.pop_back();
      slots_[size_t(s)] = r;
    } else {
      s = int32_t(slots_.size());
      slots_.push_back(r);  // room made above
    }
    order_.push_back(s);
    Insert(Key(r.bodyIdA, r.bodyIdB), s);
    return s;
  }

  // Drops, keeping the begin order of the others, every pair for which drop(record) holds.
  // Needs no memory.
  template <class Drop>
  void DropIf(Drop drop) {
    size_t kept = 0;
    for (int32_t s : order_) {
      CollisionPairRecord& r = slots_[size_t(s)];
      if (!drop(r)) {
        order_[kept++] = s;
        continue;
      }
      Erase(Key(r.bodyIdA, r.bodyIdB));
      r.objectA = r.objectB = nullptr;
      free_.push_back(s);  // room made when the slot was
    }
    order_.resize(kept);
  }

  // Drops the pairs added last, from the `count`-th on in begin order.
  void DropFrom(size_t count) {
    size_t i = 0;
    DropIf([&](const CollisionPairRecord&) { return i++ >= count; });
  }

  void Clear() {
    for (IndexSlot& slot : index_) slot.slot = -1;
    for (int32_t s : order_) {
      slots_[size_t(s)].objectA = slots_[size_t(s)].objectB = nullptr;
      free_.push_back(s);
    }
    order_.clear();
  }

 private:
  // Open addressing with linear probing over a power-of-two table kept at most half full,
  // so that finding a pair costs a probe or two whatever the number of pairs.
  struct IndexSlot {
    uint64_t key;
    int32_t slot;  // -1: empty
  };
  size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }

  // Room for one more pair in every list, so that Add, DropIf and Clear need no memory after.
  bool Room() {
    const size_t count = order_.size() + 1;
    try {
      if (free_.empty() && slots_.size() == slots_.capacity())
        slots_.reserve(2 * slots_.size() + 16);
      if (free_.capacity() < slots_.size() + 1) free_.reserve(slots_.capacity());
      if (order_.size() == order_.capacity()) order_.reserve(2 * order_.size() + 16);
      if (index_.size() < 2 * count) {
        size_t size = index_.size() < 32 ? 32 : 2 * index_.size();
        while (size < 2 * count) size *= 2;
        std::vector<IndexSlot> bigger(size, IndexSlot{0, -1});
        index_.swap(bigger);
        mask_ = index_.size() - 1;
        for (int32_t s : order_) {
          const CollisionPairRecord& r = slots_[size_t(s)];
          Insert(Key(r.bodyIdA, r.bodyIdB), s);
        }
      }
    } catch (...) {
      return false;
    }
    return true;
  }

  void Insert(uint64_t key, int32_t slot) {
    size_t s = Home(key);
    while (index_[s].slot >= 0) s = (s + 1) & mask_;
    index_[s] = IndexSlot{key, slot};
  }

  // Backward-shift deletion: the entries of the run after the gap move up when their home
  // allows it, so that no probe meets a hole before its key.
  void Erase(uint64_t key) {
    if (index_.empty()) return;
    size_t gap = Home(key);
    for (;; gap = (gap + 1) & mask_) {
      if (index_[gap].slot < 0) return;
      if (index_[gap].key == key) break;
    }
    for (size_t s = (gap + 1) & mask_; index_[s].slot >= 0; s = (s + 1) & mask_) {
      const size_t home = Home(index_[s].key);
      // The entry may fill the gap when its home is not in (gap, s], cyclically.
      const bool between = gap <= s ? (home > gap && home <= s) : (home > gap || home <= s);
      if (!between) {
        index_[gap] = index_[s];
        gap = s;
      }
    }
    index_[gap].slot = -1;
  }

  std::vector<CollisionPairRecord> slots_;
  std::vector<int32_t> free_;   // free slots, taken from the back
  std::vector<int32_t> order_;  // the pairs' slots in begin order
  std::vector<IndexSlot> index_;
  size_t mask_ = 0;
};
