// Body expressions and conditions: bodies read by id (the selection only for
// "BodySelectedID(").
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "extension.h"

int32_t Extension::BodyLastCreatedID() { return nextBodyId - 1; }

int32_t Extension::BodySelectedID() {
  BodyRecord* record = RecordOf(selectedBody);
  return record ? record->id : -1;
}

int32_t Extension::NumBodies() { return bodyCount; }

float Extension::BodyX(int32_t id) {
  btRigidBody* body = FindBody(id);
  return body ? body->getWorldTransform().getOrigin().x() : 0.0f;
}
float Extension::BodyY(int32_t id) {
  btRigidBody* body = FindBody(id);
  return body ? body->getWorldTransform().getOrigin().y() : 0.0f;
}
float Extension::BodyZ(int32_t id) {
  btRigidBody* body = FindBody(id);
  return body ? body->getWorldTransform().getOrigin().z() : 0.0f;
}

int32_t Extension::BodyCollisionGroup(int32_t id) {
  BodyRecord* record = RecordOf(FindBody(id));
  return record ? record->type : -1;
}

bool Extension::BodyIsValid(int32_t id) { return FindBody(id) != nullptr; }
