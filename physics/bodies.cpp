// Bodies: creation, selection, deletion, and the one path every deletion takes.
#include "bodies.h"

#include <algorithm>

#include "aligned.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

btTransform BodyStartTransform(float x, float y, float z, float yaw, float pitch, float roll) {
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(x, y, z));
  btQuaternion rotation;
  rotation.setEuler(Radians(yaw), Radians(pitch), Radians(roll));
  start.setRotation(rotation);
  return start;
}

void Extension::BodyNew(int32_t shapeId, float x, float y, float z, float yaw, float pitch,
                        float roll, float mass, float friction, float restitution) {
  if (!world || destroying) return;
  btCollisionShape* shape = FindShape(shapeId);
  if (!shape) return;
  // Bodies waiting to be added count: the sweep-and-prune arrays hold kMaxSweepHandles.
  if (broadphaseType == 1 &&
      world->getNumCollisionObjects() + int(deferred.bodyAdds.size()) >= kMaxSweepHandles)
    return;

  // Room first in every list the body may enter, so that nothing below fails half-way
  // and no later deletion needs memory.
  const int32_t id = nextBodyId;
  try {
    bodyMap.emplace(id, nullptr);
  } catch (...) {
    return;
  }
  auto unmap = [&] { bodyMap.erase(id); };
  if (!EnsureRoom(deferred.bodyRemovals, bodyMap.size()) ||
      (busyDepth > 0 && !EnsureRoom(deferred.bodyAdds, 1))) {
    unmap();
    return;
  }

  const btTransform start = BodyStartTransform(x, y, z, yaw, pitch, roll);
  btVector3 inertia(0, 0, 0);
  if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);

  auto* motion = aligned::New<btDefaultMotionState>(start);
  auto* record = aligned::New<BodyRecord>();
  btRigidBody* body = nullptr;
  if (motion && record) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    info.m_friction = friction;
    info.m_restitution = restitution;
    body = aligned::New<btRigidBody>(info);
  }
  if (!body) {
    aligned::Delete(motion);
    aligned::Delete(record);
    unmap();
    return;
  }

  record->id = id;
  body->setUserPointer(record);
  body->setUserIndex2(id);  // the id as the manifold walks read it, -1 once deleted
  bodyMap[id] = body;
  if (busyDepth == 0) {
    world->addRigidBody(body);
    record->inWorld = true;
  } else {
    deferred.bodyAdds.push_back(body);  // room made above
  }
  selectedBody = body;
  ++bodyCount;
  ++nextBodyId;
}

void Extension::BodySelect(int32_t id) { selectedBody = FindBody(id); }

void Extension::BodyDelete(int32_t id) {
  btRigidBody* body = FindBody(id);
  if (!body) return;
  BusyScope scope(*this);
  RetireBody(body, LinkStep::CallRemove);
}

void Extension::BodyDeleteAll() {
  BusyScope scope(*this);
  const size_t first = RetireAllBodies();
  selectedBody = nullptr;
  CallRemoveCallbacks(first, deferred.bodyRemovals.size());
}

// Every body there is now: the world's objects from the last to the first (the array
// cannot shrink while the scope is open), then the bodies still waiting to be added. Nothing
// here calls the game, so nothing is made meanwhile.
size_t Extension::RetireAllBodies() {
  const size_t first = deferred.bodyRemovals.size();
  if (!world) return first;
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int i = objects.size() - 1; i >= 0; --i) {
    BodyRecord* record = RecordOf(objects[i]);
    if (record && !record->dead) RetireBody(btRigidBody::upcast(objects[i]), LinkStep::Later);
  }
  while (!deferred.bodyAdds.empty()) {
    btRigidBody* body = deferred.bodyAdds.back();
    const size_t n = deferred.bodyAdds.size();
    RetireBody(body, LinkStep::Later);
    if (deferred.bodyAdds.size() == n) deferred.bodyAdds.pop_back();  // not a live body's
  }
  return first;
}

// The remove callbacks of the bodies retired at [first, end) of the removals list, in the
// order they were retired. They run once everything is settled: what a callback makes is
// kept, and a Reset or Delete All it calls takes only what exists at that call. The list
// does not shrink before the outermost scope closes; a record its owner removed meanwhile
// is no longer waiting.
void Extension::CallRemoveCallbacks(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    BodyRecord* record = RecordOf(deferred.bodyRemovals[i]);
    if (record && record->linkedRecord && record->removeLater) {
      record->removeLater = false;
      DropLink(record, true);
    }
  }
}

void Extension::RetireBody(btRigidBody* body, LinkStep link) {
  BodyRecord* record = RecordOf(body);
  if (!record || record->dead) return;
  BusyScope scope(*this);
  RetireConstraintsOf(body);
  record->dead = true;
  body->setUserIndex2(-1);
  bodyMap.erase(record->id);
  --bodyCount;
  if (selectedBody == body) selectedBody = nullptr;
  if (record->linkedRecord) {
    if (link == LinkStep::Later)
      record->removeLater = true;
    else
      DropLink(record, link == LinkStep::CallRemove);
  }
  if (!record->inWorld) {
    auto& adds = deferred.bodyAdds;
    adds.erase(std::remove(adds.begin(), adds.end(), body), adds.end());
  }
  deferred.bodyRemovals.push_back(body);  // room made when the body was
}
