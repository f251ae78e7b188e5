// Body actions: every one changes the selected body and does nothing without one.
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "extension.h"

// Types are rows of the collision-type table: other values change nothing.
void Extension::BodySetCollisionGroup(int32_t type) {
  BodyRecord* record = RecordOf(selectedBody);
  if (record && type >= 0 && type < kCollisionTypes) record->type = type;
}
