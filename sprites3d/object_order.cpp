// The objects of each instance in list order, in an array beside the list. The render pass
// sorts the array and the draw and animation walks read it, so no walk chases the list's
// links from one scattered record to the next. The list stays the order the game sees: it is
// relinked from the array when a sort changes the order, and the array is rebuilt from the
// list after objects are added or removed.
#include <cstdlib>
#include <cstring>

#include "paxtrel.h"

namespace {

// Each order is allocated on its own, so a walk holding one survives the table growing
// under it (a game event may create another instance).
ObjectOrder** gOrders = nullptr;
size_t gOrderCount = 0;
size_t gOrderCapacity = 0;

ObjectOrder* NewObjectOrder(const PaxtrelRunData* rd) {
  if (gOrderCount == gOrderCapacity) {
    size_t capacity = gOrderCapacity ? gOrderCapacity * 2 : 8;
    void* grown = std::realloc(gOrders, capacity * sizeof *gOrders);
    if (!grown) return nullptr;
    gOrders = static_cast<ObjectOrder**>(grown);
    gOrderCapacity = capacity;
  }
  auto* order = static_cast<ObjectOrder*>(std::calloc(1, sizeof(ObjectOrder)));
  if (!order) return nullptr;
  order->owner = rd;
  gOrders[gOrderCount++] = order;
  return order;
}

}  // namespace

ObjectOrder* FindObjectOrder(const PaxtrelRunData* rd) {
  for (size_t i = 0; i < gOrderCount; ++i)
    if (gOrders[i]->owner == rd) return gOrders[i];
  return nullptr;
}

// Grows by doubling, so adding n objects costs n log n copies at most; the new room is
// filled from the list on the next use.
bool ReserveObjectOrder(const PaxtrelRunData* rd, int32_t count) {
  ObjectOrder* order = FindObjectOrder(rd);
  if (!order && !(order = NewObjectOrder(rd))) return false;
  if (count <= order->capacity) return true;
  constexpr int32_t kMaxCapacity = 1 << 26;  // two arrays of 512 MB
  int32_t capacity = order->capacity ? order->capacity : 64;
  while (capacity < count) {
    if (capacity >= kMaxCapacity) return false;
    capacity *= 2;
  }
  auto* entries = static_cast<DepthEntry*>(std::malloc(size_t(capacity) * sizeof(DepthEntry)));
  auto* scratch = static_cast<DepthEntry*>(std::malloc(size_t(capacity) * sizeof(DepthEntry)));
  if (!entries || !scratch) {
    std::free(entries);
    std::free(scratch);
    return false;
  }
  std::free(order->entries);
  std::free(order->scratch);
  order->entries = entries;
  order->scratch = scratch;
  order->capacity = capacity;
  order->count = 0;
  order->current = false;
  order->changes += 1;
  return true;
}

void NoteObjectListChange(const PaxtrelRunData* rd) {
  if (ObjectOrder* order = FindObjectOrder(rd)) {
    order->current = false;
    order->changes += 1;
  }
}

void DeleteObjectOrder(const PaxtrelRunData* rd) {
  for (size_t i = 0; i < gOrderCount; ++i)
    if (gOrders[i]->owner == rd) {
      std::free(gOrders[i]->entries);
      std::free(gOrders[i]->scratch);
      std::free(gOrders[i]);
      gOrders[i] = gOrders[--gOrderCount];
      return;
    }
}

// Every record was given room when it was added, so the rebuild never allocates; a list
// longer than the room (which adding never makes) is left to the list walks.
ObjectOrder* CurrentObjectOrder(PaxtrelRunData* rd) {
  ObjectOrder* order = FindObjectOrder(rd);
  if (!order) return nullptr;
  if (order->current) return order;
  int32_t n = 0;
  for (BindRecord* r = rd->firstObject; r; r = r->next) {
    if (n == order->capacity) return nullptr;
    order->entries[n++].record = r;
  }
  order->count = n;
  order->current = true;
  return order;
}

void RelinkObjectList(PaxtrelRunData* rd, ObjectOrder* order) {
  const DepthEntry* e = order->entries;
  const int32_t n = order->count;
  BindRecord* prev = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchLine(&e[i + kPrefetchAhead].record->prev);
    BindRecord* r = e[i].record;
    r->prev = prev;
    if (prev) prev->next = r;
    prev = r;
  }
  if (prev) prev->next = nullptr;
  rd->firstObject = n ? e[0].record : nullptr;
  order->changes += 1;
}
