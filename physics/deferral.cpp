#include "deferral.h"

#include <algorithm>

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

static bool IsDead(const btRigidBody* body) {
  const BodyRecord* record = Extension::RecordOf(body);
  return !record || record->dead;
}

// Refreshes of bodies deleted meanwhile go before the bodies are freed.
template <class Item, class Body>
static void DropDead(std::vector<Item>& items, Body body) {
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const Item& item) { return IsDead(body(item)); }),
              items.end());
}

// Nothing here raises an event or calls the game, so the lists do not change under the
// loops; they keep their storage for the next run.
void RunDeferredWork(Extension& e) {
  DeferredWork& work = e.deferred;
  DynamicsWorld* world = e.world;

  DropDead(work.shapeSwaps, [](const PendingShape& p) { return p.body; });
  DropDead(work.bodyReAdds, [](const PendingReAdd& p) { return p.body; });
  DropDead(work.boundsUpdates, [](btRigidBody* body) { return body; });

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
  // After the adds, so that a body made inside the scope is in the world to be refreshed.
  for (const PendingShape& p : work.shapeSwaps) e.SwapShapeNow(p.body, p.shape);
  work.shapeSwaps.clear();
  for (const PendingReAdd& p : work.bodyReAdds) e.ReAddBodyNow(p.body, p.heldAs);
  work.bodyReAdds.clear();
  for (btRigidBody* body : work.boundsUpdates) e.UpdateBoundsNow(body);
  work.boundsUpdates.clear();
  for (btTypedConstraint* c : work.constraintAdds)
    if (world) world->AddToConstraintList(c);
  work.constraintAdds.clear();
}
