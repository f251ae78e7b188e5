// Frame animation of placed objects, advanced once per host frame.
#include "object_template.h"
#include "paxtrel.h"
#include "paxtrel_aces.h"

void StartAnimation(PaxtrelRunData* rd, float start, float end, float speed, int32_t loops) {
  BindRecord* r = rd->selectedObject;
  if (!r) return;
  r->animating = 1;
  r->loopsLeft = loops;
  r->animStart = start < 0 ? r->frame : start;
  r->animEnd = end < 0 && r->sprite ? float(r->sprite->framesPerDirection) : end;
  r->frame = r->animStart;
  r->speed = speed < 0 ? 0.0f : speed;
}

// One step of one object; true when it finished and the finished event was raised. The walk
// takes the object's successor first, so the game may remove the object inside the event.
static bool StepAnimation(PaxtrelRunData* rd, BindRecord* r, ObjectWalk* walk) {
  if (r->animating != 1) return false;
  r->frame = r->frame + r->speed;
  if (!(r->frame >= r->animEnd)) return false;
  if (r->loopsLeft == 0) {
    r->animating = 0;
    rd->selectedObject = r;
    walk->next = r->next;
    RaiseCondition(&rd->header, paxtrel_ace::kOnAnimationFinished);
    return true;
  }
  r->frame = float(double(r->frame) - (double(r->animEnd) - double(r->animStart)));
  if (r->loopsLeft > 0) r->loopsLeft -= 1;
  return false;
}

// The fields of a step, +76 to +99.
static void PrefetchAnimationFields(const BindRecord* r) {
  const char* p = reinterpret_cast<const char*>(r);
  PrefetchLine(p + offsetof(BindRecord, animating));
  PrefetchLine(p + offsetof(BindRecord, speed) + 3);
}

// The end is exclusive: reaching it ends a pass. The walk runs over the order beside the list
// while the list stays as it is; once a finished event changed the list it goes on along the
// list with the successor it took, so removals never make it visit a removed record.
void StepAnimations(PaxtrelRunData* rd) {
  ObjectWalk walk;
  BeginObjectWalk(&walk, nullptr);
  BindRecord* rest = rd->firstObject;
  if (const ObjectOrder* o = CurrentObjectOrder(rd)) {
    rest = nullptr;
    const uint32_t changes = o->changes;
    for (int32_t i = 0; i < o->count; ++i) {
      if (i + kPrefetchAhead < o->count)
        PrefetchAnimationFields(o->entries[i + kPrefetchAhead].record);
      if (StepAnimation(rd, o->entries[i].record, &walk) && o->changes != changes) {
        rest = walk.next;
        break;
      }
    }
  }
  walk.next = rest;
  while (BindRecord* r = TakeNextObject(&walk)) StepAnimation(rd, r, &walk);
  EndObjectWalk(&walk);
}
