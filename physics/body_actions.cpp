// Body actions: every one changes the selected body and does nothing without one.
//
// Bullet files a body by the kind it had when it was added (moving list, filter pair,
// gravity) and keeps its pairs, their algorithms and its bounds until told otherwise. So a
// change of kind takes the body out of the world and back where it stood (the re-add), a
// new filter refilters the body's pairs (the pairs it still allows keep their contacts), a
// new shape cleans the body's pairs, and a new pose updates its bounds. While a BusyScope
// is open these wait in Extension::deferred (a shape waits with them: the step's
// algorithms were made for the old one); every other field changes at once. None of them
// wakes the body.
//
// A float that is not finite, or a call whose result would not be, changes nothing: one
// NaN spreads through the contacts to every body that touches the body.
#include <cmath>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"
#include "finite.h"

namespace {

// a + b, each component rounded to a float, is finite (Bullet's `total += b`).
bool SumFinite(const btVector3& a, const btVector3& b) {
  for (int i = 0; i < 3; ++i) {
    volatile float term = b[i];
    if (!Finite(a[i] + term)) return false;
  }
  return true;
}

// Room in the queue for the body's refresh, asked before anything changes so that an
// action fails whole. No scope open, or the refresh already queued: nothing needed.
bool RoomFor(Extension& e, const btRigidBody* body, uint8_t work) {
  if (e.busyDepth == 0 || (Extension::RecordOf(body)->queued & work)) return true;
  return work == kQueuedReAdd ? EnsureRoom(e.deferred.bodyReAdds, 1)
                              : EnsureRoom(e.deferred.boundsUpdates, 1);
}

// The one re-add: now, or once per body at the close of the outermost scope. The first
// request of a scope knows the kind Bullet holds the body as; a body still waiting to be
// added gets its kind from the add itself.
void ReAdd(Extension& e, btRigidBody* body, BodyKind heldAs) {
  BodyRecord* record = Extension::RecordOf(body);
  if (e.busyDepth == 0) {
    e.ReAddBodyNow(body, int(heldAs));
    return;
  }
  if (record->queued & kQueuedReAdd) return;
  e.deferred.bodyReAdds.push_back({body, record->inWorld ? int(heldAs) : -1});  // room made
  record->queued |= kQueuedReAdd;
}

void UpdateBounds(Extension& e, btRigidBody* body) {
  BodyRecord* record = Extension::RecordOf(body);
  if (e.busyDepth == 0) {
    e.UpdateBoundsNow(body);
    return;
  }
  if (record->queued & kQueuedBounds) return;
  e.deferred.boundsUpdates.push_back(body);  // room made
  record->queued |= kQueuedBounds;
}

// Bullet writes the motion state of active dynamic bodies only, after each step: a
// kinematic body would be put back where its motion state says, and a static or sleeping
// one would show its old pose to its linked record and to the pose readers.
void FollowPose(btRigidBody* body) {
  btMotionState* motion = body->getMotionState();
  if (motion && (body->isStaticOrKinematicObject() || !body->isActive()))
    motion->setWorldTransform(body->getWorldTransform());
}

// The pose setters: the new pose at once, the motion state where Bullet would not write
// it, the inertia Bullet would only update when it integrates, the bounds for same-frame
// rays and queries.
void SetOrigin(Extension& e, const btVector3& origin) {
  btRigidBody* body = e.selectedBody;
  if (!body || !Finite(origin) || !RoomFor(e, body, kQueuedBounds)) return;
  body->getWorldTransform().setOrigin(origin);
  FollowPose(body);
  UpdateBounds(e, body);
}

void SetBasis(Extension& e, float yaw, float pitch, float roll) {
  btRigidBody* body = e.selectedBody;
  if (!body || !RoomFor(e, body, kQueuedBounds)) return;
  body->getWorldTransform().getBasis().setEulerYPR(yaw, pitch, roll);
  body->updateInertiaTensor();
  FollowPose(body);
  UpdateBounds(e, body);
}

// Yaw, pitch and roll of the selected body's basis (radians), as the angle setters keep them.
bool Angles(const btRigidBody* body, btScalar* ypr) {
  if (!body) return false;
  body->getWorldTransform().getBasis().getEulerYPR(ypr[0], ypr[1], ypr[2]);
  return true;
}

void SetAngle(Extension& e, int which, float degrees) {
  btScalar ypr[3];
  if (!Finite(degrees) || !Angles(e.selectedBody, ypr)) return;
  ypr[which] = Radians(degrees);
  SetBasis(e, ypr[0], ypr[1], ypr[2]);
}

// The filter the game chose, kept in the record for re-adds and for a body not yet added.
// The proxy takes it at once; the pairs follow it now or when the scope closes. The value
// the proxy already holds changes no pair.
void SetFilter(Extension& e, bool group, int32_t value) {
  btRigidBody* body = e.selectedBody;
  if (!body || !RoomFor(e, body, kQueuedReAdd)) return;
  BodyRecord* record = Extension::RecordOf(body);
  // Bullet's proxy holds ints; its filters test 16-bit values sign-extended.
  const int32_t v = int32_t(int16_t(value));
  (group ? record->group : record->mask) = v;
  (group ? record->groupSet : record->maskSet) = true;
  if (btBroadphaseProxy* proxy = body->getBroadphaseHandle()) {
    int& held = group ? proxy->m_collisionFilterGroup : proxy->m_collisionFilterMask;
    if (held == v) return;
    held = v;
  }
  ReAdd(e, body, KindOf(*body));  // no change of kind here: a refilter
}

// Pairs of `proxy` that its filter, as the pair cache tests it, now refuses.
class RefusedPairs : public btOverlapCallback {
 public:
  RefusedPairs(btBroadphaseProxy* proxy, btOverlappingPairCache* pairs)
      : proxy_(proxy), pairs_(pairs) {}
  bool processOverlap(btBroadphasePair& pair) override {
    return (pair.m_pProxy0 == proxy_ || pair.m_pProxy1 == proxy_) &&
           !pairs_->needsBroadphaseCollision(pair.m_pProxy0, pair.m_pProxy1);
  }

 private:
  btBroadphaseProxy* proxy_;
  btOverlappingPairCache* pairs_;
};

// Enters the pair of `proxy` and another object's proxy when the filter allows it and the
// cache does not hold it yet.
void Admit(btOverlappingPairCache* pairs, btBroadphaseProxy* proxy, btBroadphaseProxy* other) {
  if (!other || other == proxy) return;
  if (pairs->needsBroadphaseCollision(proxy, other) && !pairs->findPair(proxy, other))
    pairs->addOverlappingPair(proxy, other);
}

// The tree's candidates: leaves whose volumes meet the body's, the test the tree makes its
// pairs by. The other object comes from the leaf's client.
class TreeNeighbours : public btBroadphaseAabbCallback {
 public:
  TreeNeighbours(btBroadphaseProxy* proxy, btOverlappingPairCache* pairs)
      : proxy_(proxy), pairs_(pairs) {}
  bool process(const btBroadphaseProxy* leaf) override {
    auto* other = static_cast<btCollisionObject*>(leaf->m_clientObject);
    if (other) Admit(pairs_, proxy_, other->getBroadphaseHandle());
    return true;
  }

 private:
  btBroadphaseProxy* proxy_;
  btOverlappingPairCache* pairs_;
};

// The body's new filter: the pairs it refuses leave the pair cache with their algorithms
// and manifolds (the tracker ends them with the next update), the overlapping pairs it now
// allows enter it (their contacts come with the next step); Bullet itself tests a filter
// only when its bounds begin to overlap another's. Every other pair, and the body's
// activation, stay as they are.
void Refilter(Extension& e, btRigidBody* body, int group, int mask) {
  btBroadphaseProxy* proxy = body->getBroadphaseHandle();
  if (!proxy) return;
  proxy->m_collisionFilterGroup = group;
  proxy->m_collisionFilterMask = mask;
  const bool sweep = e.broadphaseType == 1;
  if (sweep) {
    // The sweep's copy in its ray accelerator, as Bullet's add would make it.
    if (btBroadphaseProxy* ray = static_cast<btAxisSweep3::Handle*>(proxy)->m_dbvtProxy) {
      ray->m_collisionFilterGroup = group;
      ray->m_collisionFilterMask = mask;
    }
  }
  btBroadphaseInterface* broadphase = e.world->getBroadphase();
  btOverlappingPairCache* pairs = broadphase->getOverlappingPairCache();
  RefusedPairs refused(proxy, pairs);
  pairs->processAllOverlappingPairs(&refused, e.world->getDispatcher());
  if (sweep) {
    // The sweep's own test of two handles' edges, over every object.
    auto* axes = static_cast<btAxisSweep3*>(broadphase);
    const btCollisionObjectArray& objects = e.world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
      btBroadphaseProxy* other = objects[i]->getBroadphaseHandle();
      if (other && other != proxy && axes->testAabbOverlap(proxy, other)) Admit(pairs, proxy, other);
    }
  } else {
    const btDbvtVolume& volume = static_cast<btDbvtProxy*>(proxy)->leaf->volume;
    TreeNeighbours neighbours(proxy, pairs);
    broadphase->aabbTest(volume.Mins(), volume.Maxs(), neighbours);
  }
}

}  // namespace

// --- filing in Bullet ---------------------------------------------------------------------

void Extension::ReAddBodyNow(btRigidBody* body, int heldAs) {
  BodyRecord* record = RecordOf(body);
  if (!record) return;
  record->queued &= uint8_t(~kQueuedReAdd);
  if (!world || record->dead || !record->inWorld) return;
  const BodyKind now = KindOf(*body);
  const BodyKind was = heldAs < 0 ? now : BodyKind(heldAs);
  const bool dynamic = now == BodyKind::Dynamic;
  const int group = AddedFilter(*record, now, true);
  const int mask = AddedFilter(*record, now, false);
  if (now == was) {
    // Same lists: only the pairs follow the filter.
    Refilter(*this, body, group, mask);
    return;
  }
  // Velocities and the activation state survive the re-add; Bullet's add puts a static
  // body to sleep and gives a dynamic one the world's gravity, which it keeps only when
  // it had none of its own (Bullet gives static and kinematic bodies none).
  const btVector3 gravity = body->getGravity();
  world->ReAddRigidBody(body, group, mask);
  if (dynamic && !gravity.isZero()) body->setGravity(gravity);
  if (!dynamic) {
    // Bullet reads a kinematic body's pose from its motion state, and never writes a
    // static one's; from its present pose, it stands still.
    if (btMotionState* motion = body->getMotionState())
      motion->setWorldTransform(body->getWorldTransform());
    body->setInterpolationWorldTransform(body->getWorldTransform());
  }
}

void Extension::SwapShapeNow(btRigidBody* body, btCollisionShape* shape) {
  BodyRecord* record = RecordOf(body);
  if (!record || record->dead) return;
  // A body's queued swaps all run in one run of the queue, in the order asked, with none
  // of the game's code between them.
  record->pendingShape = nullptr;
  body->setCollisionShape(shape);
  btBroadphaseProxy* proxy = body->getBroadphaseHandle();
  if (!world || !record->inWorld || !proxy) return;
  // The pairs' algorithms were made for the old shape's type.
  world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
  world->updateSingleAabb(body);
}

void Extension::UpdateBoundsNow(btRigidBody* body) {
  BodyRecord* record = RecordOf(body);
  if (!record) return;
  record->queued &= uint8_t(~kQueuedBounds);
  if (world && !record->dead && record->inWorld && body->getBroadphaseHandle())
    world->updateSingleAabb(body);
}

// --- pose -----------------------------------------------------------------------------------

void Extension::BodySetPosition(float x, float y, float z) {
  SetOrigin(*this, btVector3(x, y, z));
}

void Extension::BodySetPositionX(float x) {
  if (!selectedBody) return;
  btVector3 o = selectedBody->getWorldTransform().getOrigin();
  o.setX(x);
  SetOrigin(*this, o);
}

void Extension::BodySetPositionY(float y) {
  if (!selectedBody) return;
  btVector3 o = selectedBody->getWorldTransform().getOrigin();
  o.setY(y);
  SetOrigin(*this, o);
}

void Extension::BodySetPositionZ(float z) {
  if (!selectedBody) return;
  btVector3 o = selectedBody->getWorldTransform().getOrigin();
  o.setZ(z);
  SetOrigin(*this, o);
}

void Extension::BodySetRotation(float yaw, float pitch, float roll) {
  if (!Finite(yaw, pitch, roll)) return;
  SetBasis(*this, Radians(yaw), Radians(pitch), Radians(roll));
}

void Extension::BodySetYaw(float degrees) { SetAngle(*this, 0, degrees); }
void Extension::BodySetPitch(float degrees) { SetAngle(*this, 1, degrees); }
void Extension::BodySetRoll(float degrees) { SetAngle(*this, 2, degrees); }

// The rotation becomes the identity (and Bullet's interpolation pose follows, as it does
// for this call).
void Extension::BodySetCenterOfMassTransform(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z) || !RoomFor(*this, body, kQueuedBounds)) return;
  btTransform t;
  t.setIdentity();
  t.setOrigin(btVector3(x, y, z));
  body->setCenterOfMassTransform(t);
  FollowPose(body);
  UpdateBounds(*this, body);
}

// --- motion ---------------------------------------------------------------------------------

void Extension::BodySetLinearVelocity(float x, float y, float z) {
  if (selectedBody && Finite(x, y, z)) selectedBody->setLinearVelocity(btVector3(x, y, z));
}

void Extension::BodySetAngularVelocity(float x, float y, float z) {
  if (selectedBody && Finite(x, y, z)) selectedBody->setAngularVelocity(btVector3(x, y, z));
}

// Bullet keeps the factor times the inverse mass too.
void Extension::BodySetLinearFactor(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 factor(x, y, z);
  if (!Finite(factor * body->getInvMass())) return;
  body->setLinearFactor(factor);
}

void Extension::BodySetAngularFactor(float x, float y, float z) {
  if (selectedBody && Finite(x, y, z)) selectedBody->setAngularFactor(btVector3(x, y, z));
}

// An acceleration: Bullet keeps the force it makes on the body's mass too.
void Extension::BodySetGravity(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 g(x, y, z);
  if (body->getInvMass() != 0.0f && !Finite(g * (1.0f / body->getInvMass()))) return;
  body->setGravity(g);
}

void Extension::BodyApplyCentralForce(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 force(x, y, z);
  if (!SumFinite(body->getTotalForce(), force * body->getLinearFactor())) return;
  body->applyCentralForce(force);
}

void Extension::BodyApplyCentralImpulse(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 before = body->getLinearVelocity();
  body->applyCentralImpulse(btVector3(x, y, z));
  if (!Finite(body->getLinearVelocity())) body->setLinearVelocity(before);
}

void Extension::BodyApplyForce(float x, float y, float z, float relX, float relY, float relZ) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z) || !Finite(relX, relY, relZ)) return;
  const btVector3 force(x, y, z), at(relX, relY, relZ);
  const btVector3 linear = force * body->getLinearFactor();
  if (!SumFinite(body->getTotalForce(), linear) ||
      !SumFinite(body->getTotalTorque(), at.cross(linear) * body->getAngularFactor()))
    return;
  body->applyForce(force, at);
}

void Extension::BodyApplyTorque(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 torque(x, y, z);
  if (!SumFinite(body->getTotalTorque(), torque * body->getAngularFactor())) return;
  body->applyTorque(torque);
}

void Extension::BodyApplyTorqueImpulse(float x, float y, float z) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(x, y, z)) return;
  const btVector3 before = body->getAngularVelocity();
  body->applyTorqueImpulse(btVector3(x, y, z));
  if (!Finite(body->getAngularVelocity())) body->setAngularVelocity(before);
}

// --- mass, damping and material -------------------------------------------------------------

// Bullet clamps both dampings to 0..1, but lets a NaN through.
void Extension::BodySetLinearDamping(float value) {
  if (selectedBody && Finite(value))
    selectedBody->setDamping(value, selectedBody->getAngularDamping());
}

void Extension::BodySetAngularDamping(float value) {
  if (selectedBody && Finite(value))
    selectedBody->setDamping(selectedBody->getLinearDamping(), value);
}

// A mass of 0 makes the body static, any other mass dynamic: the kind may change. Negative
// masses and inertias blow the solver up; so do reciprocals and forces that overflow.
void Extension::BodySetMassData(float mass, float ix, float iy, float iz) {
  btRigidBody* body = selectedBody;
  if (!body || !Finite(mass, ix, iy, iz) || mass < 0 || ix < 0 || iy < 0 || iz < 0) return;
  const btVector3 inertia(ix, iy, iz);
  const float inverse = mass != 0.0f ? 1.0f / mass : 0.0f;
  btVector3 inverseInertia(0, 0, 0);
  for (int i = 0; i < 3; ++i)
    if (inertia[i] != 0.0f) inverseInertia[i] = 1.0f / inertia[i];
  const btMatrix3x3& basis = body->getWorldTransform().getBasis();
  if (!Finite(inverse) || !Finite(inverseInertia) || !Finite(body->getGravity() * mass) ||
      !Finite(body->getLinearFactor() * inverse) ||
      !Finite(basis.scaled(inverseInertia) * basis.transpose()))
    return;
  if (!RoomFor(*this, body, kQueuedReAdd)) return;
  const BodyKind was = KindOf(*body);
  body->setMassProps(mass, inertia);
  body->updateInertiaTensor();
  if (KindOf(*body) != was) ReAdd(*this, body, was);
}

void Extension::BodySetFriction(float value) {
  if (selectedBody && Finite(value)) selectedBody->setFriction(value);
}

void Extension::BodySetRestitution(float value) {
  if (selectedBody && Finite(value)) selectedBody->setRestitution(value);
}

// --- sleeping, flags, shape and filtering ---------------------------------------------------

void Extension::BodySetFlags(int32_t flags) {
  if (selectedBody) selectedBody->setFlags(flags);
}

void Extension::BodySetDeactivationTime(float value) {
  if (selectedBody && Finite(value)) selectedBody->setDeactivationTime(value);
}

void Extension::BodySetLinearSleepingThresholds(float value) {
  if (selectedBody && Finite(value))
    selectedBody->setSleepingThresholds(value, selectedBody->getAngularSleepingThreshold());
}

void Extension::BodySetAngularSleepingThresholds(float value) {
  if (selectedBody && Finite(value))
    selectedBody->setSleepingThresholds(selectedBody->getLinearSleepingThreshold(), value);
}

// Any integer, whatever the state is.
void Extension::BodySetActivationState(int32_t state) {
  if (selectedBody) selectedBody->forceActivationState(state);
}

void Extension::BodySetCollisionShape(int32_t shapeId) {
  btRigidBody* body = selectedBody;
  btCollisionShape* shape = FindShape(shapeId);
  if (!body || !shape) return;
  if (busyDepth == 0) {
    SwapShapeNow(body, shape);
  } else if (EnsureRoom(deferred.shapeSwaps, 1)) {
    deferred.shapeSwaps.push_back({body, shape});
    RecordOf(body)->pendingShape = shape;  // the game reads the new shape at once
  }
}

// The static and kinematic flags are here: the kind may change.
void Extension::BodySetCollisionFlags(int32_t flags) {
  btRigidBody* body = selectedBody;
  if (!body || !RoomFor(*this, body, kQueuedReAdd)) return;
  const BodyKind was = KindOf(*body);
  body->setCollisionFlags(flags);
  if (KindOf(*body) != was) ReAdd(*this, body, was);
}

void Extension::BodySetInternalCollisionGroup(int32_t value) { SetFilter(*this, true, value); }
void Extension::BodySetInternalCollisionMask(int32_t value) { SetFilter(*this, false, value); }

// Types are rows of the collision-type table: other values change nothing.
void Extension::BodySetCollisionGroup(int32_t type) {
  BodyRecord* record = RecordOf(selectedBody);
  if (record && type >= 0 && type < kCollisionTypes) record->type = type;
}

// --- continuous collision and point conversion ----------------------------------------------

void Extension::BodySetCcdMotionThreshold(float value) {
  if (selectedBody && Finite(value)) selectedBody->setCcdMotionThreshold(value);
}

void Extension::BodySetCcdSweptSphereRadius(float value) {
  if (selectedBody && Finite(value)) selectedBody->setCcdSweptSphereRadius(value);
}

void Extension::BodyConvertWorldToLocalPoint(float x, float y, float z) {
  if (!selectedBody) return;
  const btVector3 p = MotionPose(*selectedBody).inverse()(btVector3(x, y, z));
  worldToLocalResult.setValue(p.x(), p.y(), p.z());
}

void Extension::BodyConvertLocalToWorldPoint(float x, float y, float z) {
  if (!selectedBody) return;
  const btVector3 p = MotionPose(*selectedBody)(btVector3(x, y, z));
  localToWorldResult.setValue(p.x(), p.y(), p.z());
}
