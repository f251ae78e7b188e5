#include "deferral.h"

#include "aligned.h"
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

BusyScope::BusyScope(Extension& e) : e_(e) { ++e_.busyDepth; }

BusyScope::~BusyScope() {
  if (e_.busyDepth == 1) {
    // Still counted as busy while the queue runs: nothing it does may start another run.
    while (!e_.deferred.Empty()) RunDeferredWork(e_);
  }
  --e_.busyDepth;
}

static void FreeBody(btRigidBody* body) {
  delete body->getMotionState();  // btDefaultMotionState: Bullet's aligned operator delete
  BodyRecord* record = Extension::RecordOf(body);
  body->setUserPointer(nullptr);
  aligned::Delete(record);
  aligned::Delete(body);
}

// Nothing here raises an event or calls the game, so the lists do not change under the
// loops; they keep their storage for the next run.
void RunDeferredWork(Extension& e) {
  DeferredWork& work = e.deferred;
  DynamicsWorld* world = e.world;

  for (btTypedConstraint* c : work.constraintRemovals) {
    if (world) world->RemoveFromConstraintList(c);
    aligned::Delete(c);
  }
  work.constraintRemovals.clear();
  if (world && !work.bodyRemovals.empty()) world->ReleasePredictiveContacts();
  for (btRigidBody* body : work.bodyRemovals) {
    BodyRecord* record = Extension::RecordOf(body);
    if (world && record && record->inWorld) world->removeRigidBody(body);
    FreeBody(body);
  }
  work.bodyRemovals.clear();
  for (btCollisionShape* shape : work.parkedShapes) aligned::Delete(shape);
  work.parkedShapes.clear();
  for (btTriangleMesh* mesh : work.parkedMeshes) aligned::Delete(mesh);
  work.parkedMeshes.clear();
  for (btRigidBody* body : work.bodyAdds) {
    BodyRecord* record = Extension::RecordOf(body);
    if (!world || !record || record->inWorld) continue;
    world->addRigidBody(body);
    record->inWorld = true;
  }
  work.bodyAdds.clear();
  for (btTypedConstraint* c : work.constraintAdds)
    if (world) world->AddToConstraintList(c);
  work.constraintAdds.clear();
}
