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

// The end is exclusive: reaching it ends a pass. The game may remove objects inside the
// finished event; the walk goes on with the ones still in the list.
void StepAnimations(PaxtrelRunData* rd) {
  ObjectWalk walk;
  BeginObjectWalk(&walk, rd->firstObject);
  while (BindRecord* r = TakeNextObject(&walk)) {
    if (r->animating != 1) continue;
    r->frame = r->frame + r->speed;
    if (!(r->frame >= r->animEnd)) continue;
    if (r->loopsLeft == 0) {
      r->animating = 0;
      rd->selectedObject = r;
      RaiseCondition(&rd->header, paxtrel_ace::kOnAnimationFinished);
    } else {
      r->frame = float(double(r->frame) - (double(r->animEnd) - double(r->animStart)));
      if (r->loopsLeft > 0) r->loopsLeft -= 1;
    }
  }
  EndObjectWalk(&walk);
}
