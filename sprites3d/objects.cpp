// Placed objects: the object list, the pool of removed records, selection by ID, the object
// loop and Paxtrel's end of a binder's link.
#include <cstdlib>

#include "object_template.h"
#include "paxtrel.h"
#include "paxtrel_aces.h"

// --- walks that survive removals -----------------------------------------------------------

// Every walk in progress, innermost first; they live on the stacks of the loops running them.
static ObjectWalk* gWalks = nullptr;

void BeginObjectWalk(ObjectWalk* walk, BindRecord* first) {
  walk->next = first;
  walk->outer = gWalks;
  gWalks = walk;
}

void EndObjectWalk(ObjectWalk* walk) {
  // Walks end in the reverse order of their start: they are nested calls.
  if (gWalks == walk) gWalks = walk->outer;
}

BindRecord* TakeNextObject(ObjectWalk* walk) {
  BindRecord* r = walk->next;
  if (r) walk->next = r->next;
  return r;
}

// Takes a live record out of the list; walks that were about to visit it go on past it.
static void UnlinkObject(PaxtrelRunData* rd, BindRecord* r) {
  for (ObjectWalk* w = gWalks; w; w = w->outer)
    if (w->next == r) w->next = r->next;
  NoteObjectListChange(rd);
  r->magic = 0;
  if (r->prev) r->prev->next = r->next;
  if (r->next) r->next->prev = r->prev;
  if (rd->firstObject == r) rd->firstObject = r->next;
  if (rd->selectedObject == r) rd->selectedObject = nullptr;
  r->prev = nullptr;
  r->next = nullptr;
  rd->objectCount -= 1;
}

static bool IsLiveRecordOf(const PaxtrelRunData* rd, const BindRecord* r) {
  return r && r->magic == kBindRecordMagic && r->owner == rd;
}

// The binder lets go of its end while the record is still live.
static void CallUnbind(BindRecord* r) {
  if (r->bound && r->unbindCallback) r->unbindCallback(r);
}

// --- instances --------------------------------------------------------------------------

static PaxtrelRunData** gInstances = nullptr;
static size_t gInstanceCount = 0;
static size_t gInstanceCapacity = 0;

void RegisterInstance(PaxtrelRunData* rd) {
  if (gInstanceCount == gInstanceCapacity) {
    size_t capacity = gInstanceCapacity ? gInstanceCapacity * 2 : 8;
    void* grown = std::realloc(gInstances, capacity * sizeof *gInstances);
    if (!grown) return;
    gInstances = static_cast<PaxtrelRunData**>(grown);
    gInstanceCapacity = capacity;
  }
  gInstances[gInstanceCount++] = rd;
}

void UnregisterInstance(PaxtrelRunData* rd) {
  for (size_t i = 0; i < gInstanceCount; ++i)
    if (gInstances[i] == rd) {
      gInstances[i] = gInstances[--gInstanceCount];
      return;
    }
}

bool IsLiveInstance(const void* rd) {
  for (size_t i = 0; i < gInstanceCount; ++i)
    if (gInstances[i] == rd) return true;
  return false;
}

// --- records ------------------------------------------------------------------------------

// The order beside the list gets room first: without it nothing is added.
BindRecord* AddObjectRecord(PaxtrelRunData* rd, SpriteRecord* sprite) {
  if (!ReserveObjectOrder(rd, rd->objectCount + 1)) return nullptr;
  BindRecord* r = rd->freeRecords;
  if (r)
    rd->freeRecords = r->next;
  else
    r = static_cast<BindRecord*>(std::malloc(sizeof(BindRecord)));
  if (!r) return nullptr;
  r->magic = kBindRecordMagic;
  r->reserved = 1;
  r->bound = 0;
  r->owner = rd;
  r->binder = nullptr;
  r->unbindCallback = nullptr;
  r->removeCallback = RemoveObjectCallback;
  r->x = r->y = r->z = 0.0f;
  r->rotationX = r->rotationY = r->rotationZ = 0.0f;
  r->scaleX = r->scaleY = r->scaleZ = 1.0f;
  r->visible = 1;
  r->blendMode = 0;
  r->alpha = 1.0f;
  r->animating = 0;
  r->loopsLeft = 0;
  r->animStart = r->animEnd = r->frame = r->speed = 0.0f;
  r->sprite = sprite;
  r->prev = nullptr;
  r->next = rd->firstObject;
  if (rd->firstObject) rd->firstObject->prev = r;
  rd->firstObject = r;
  rd->objectCount += 1;
  rd->selectedObject = r;
  NoteObjectListChange(rd);
  return r;
}

// Only a live record of this instance is removed, so nothing is pooled twice.
void RemoveObjectRecord(PaxtrelRunData* rd, BindRecord* record) {
  if (!IsLiveRecordOf(rd, record)) return;
  CallUnbind(record);
  if (!IsLiveRecordOf(rd, record)) return;  // the binder removed it meanwhile
  UnlinkObject(rd, record);
  record->next = rd->freeRecords;
  rd->freeRecords = record;
}

// Freed, not pooled. The head is read again after each callback, since a binder's
// callback may itself remove records.
void RemoveAllObjectRecords(PaxtrelRunData* rd) {
  while (BindRecord* r = rd->firstObject) {
    CallUnbind(r);
    if (r != rd->firstObject || !IsLiveRecordOf(rd, r)) continue;
    UnlinkObject(rd, r);
    std::free(r);
  }
  rd->firstObject = nullptr;
  rd->selectedObject = nullptr;
  rd->objectCount = 0;
}

void FreeObjectPool(PaxtrelRunData* rd) {
  BindRecord* r = rd->freeRecords;
  while (r) {
    BindRecord* next = r->next;
    r->magic = 0;
    std::free(r);
    r = next;
  }
  rd->freeRecords = nullptr;
}

// The ID is only compared with the addresses of live records, never followed.
void SelectObjectById(PaxtrelRunData* rd, uint32_t id) {
  rd->selectedObject = nullptr;
  for (BindRecord* r = rd->firstObject; r; r = r->next)
    if (uint32_t(uintptr_t(r)) == id) {
      rd->selectedObject = r;
      return;
    }
}

void RaiseObjectLoop(PaxtrelRunData* rd) {
  ObjectWalk walk;
  BeginObjectWalk(&walk, rd->firstObject);
  while (BindRecord* r = TakeNextObject(&walk)) {
    rd->selectedObject = r;
    RaiseCondition(&rd->header, paxtrel_ace::kOnObjectLoop);
  }
  EndObjectWalk(&walk);
}

void RemoveObjectsOfSprite(PaxtrelRunData* rd, SpriteRecord* sprite) {
  ObjectWalk walk;
  BeginObjectWalk(&walk, rd->firstObject);
  while (BindRecord* r = TakeNextObject(&walk))
    if (r->sprite == sprite) RemoveObjectRecord(rd, r);
  EndObjectWalk(&walk);
}

// Called by a binder that deletes its end of the link; it has let go of the record already.
void __cdecl RemoveObjectCallback(BindRecord* record) {
  if (!record || record->magic != kBindRecordMagic || !IsLiveInstance(record->owner)) return;
  RemoveObjectRecord(static_cast<PaxtrelRunData*>(record->owner), record);
}
