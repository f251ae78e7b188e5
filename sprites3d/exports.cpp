// Paxtrel's instance exports: creation from the stored flag, the per-frame animation step
// and destruction.
#include "object_template.h"
#include "paxtrel.h"

extern "C" int32_t HX_CALL CreateRunObject(PaxtrelRunData* rd, const PaxtrelEditData* ed,
                                           const CreationRecord*) {
  rd->depthSorting = ed ? ed->depthSorting : 0;
  rd->spriteCount = 0;
  rd->firstSprite = nullptr;
  rd->selectedSprite = nullptr;
  rd->requestedTexture = 0;
  rd->passedTexture = 0;
  rd->objectCount = 0;
  rd->firstObject = nullptr;
  rd->selectedObject = nullptr;
  rd->freeRecords = nullptr;
  RegisterInstance(rd);
  return 0;
}

extern "C" int32_t HX_CALL HandleRunObject(PaxtrelRunData* rd) {
  StepAnimations(rd);
  return 0;
}

// Every bound object is unbound through its binder's callback before it is freed.
extern "C" int32_t HX_CALL DestroyRunObject(PaxtrelRunData* rd, int32_t) {
  RemoveAllObjectRecords(rd);
  FreeObjectPool(rd);
  DeleteSpriteRecords(rd);
  DeleteObjectOrder(rd);
  UnregisterInstance(rd);
  return 0;
}

extern "C" const uint16_t* HX_CALL GetDebugTree(PaxtrelRunData*) {
  static const uint16_t kEmptyTree[] = {0xFFFF};
  return kEmptyTree;
}
