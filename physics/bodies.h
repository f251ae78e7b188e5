// The record behind every rigid body's user pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "BulletCollision/BroadphaseCollision/btBroadphaseProxy.h"
#include "BulletCollision/CollisionDispatch/btCollisionObject.h"
#include "BulletDynamics/Dynamics/btRigidBody.h"
#include "LinearMath/btTransform.h"

class btRigidBody;
class btTypedConstraint;

// Refreshes of a body waiting in Extension::deferred (BodyRecord::queued), one of each.
constexpr uint8_t kQueuedReAdd = 1;
constexpr uint8_t kQueuedBounds = 2;

struct BodyRecord {
  int32_t type = 0;              // collision type, 0..63: row and column of the type table
  int32_t id = -1;               // the body's key in Extension::bodyMap (and, while it lives,
                                 // its second user index: Extension::LiveBodyId)
  void* linkedRecord = nullptr;  // the pose record linked by "Body - Link", or null
  uint32_t linkedMagic = 0;      // its kind when it was linked: a record changing kind is let go
  bool inWorld = false;          // added to the world (an add waits while a scope is open)
  bool dead = false;             // deleted: out of the maps, removal and free queued
  bool removeLater = false;      // retired by Delete All or Reset: its remove callback is due

  // Body actions (body_actions.cpp): the broadphase filter the game chose, kept when the
  // body changes kind and given to a body still waiting to be added (16-bit values,
  // sign-extended), and which of the body's refreshes wait in Extension::deferred.
  bool groupSet = false;
  bool maskSet = false;
  int32_t group = 0;
  int32_t mask = 0;
  uint8_t queued = 0;
  // The shape last given by "Set Collision Shape" while its swap waits in
  // Extension::deferred (Bullet's step was built on the old one), else null: what the
  // shape readers answer from meanwhile.
  btCollisionShape* pendingShape = nullptr;

  // Every live constraint that names the body, whatever its col (constraints.cpp).
  std::vector<btTypedConstraint*> constraints;

  // The pose write's rotation for a BindRecord (link.cpp): the basis it was computed from,
  // its nine floats as stored, and the degrees written from it. Computed again only when
  // the basis's bits change (a body at rest or asleep keeps its basis) and after every link.
  bool anglesKept = false;
  float anglesBasis[9];
  float angles[3];  // about x, y, z
};

// How Bullet files a rigid body when it is added (moving list, filter pair, gravity):
// static when its static flag is set, else kinematic when its kinematic flag is, else
// dynamic. Bullet keeps a body filed by the kind it had when it was added.
enum class BodyKind : int8_t { Dynamic = 0, Kinematic = 1, Static = 2 };
inline BodyKind KindOf(const btCollisionObject& o) {
  if (o.isStaticObject()) return BodyKind::Static;
  return o.isKinematicObject() ? BodyKind::Kinematic : BodyKind::Dynamic;
}

// The filter group (or mask) a body of that kind is added with: the game's, else Bullet's
// pair for the kind (1/-1 dynamic, 2/-3 static or kinematic).
inline int32_t AddedFilter(const BodyRecord& r, BodyKind kind, bool group) {
  if (group ? r.groupSet : r.maskSet) return group ? r.group : r.mask;
  const bool dynamic = kind == BodyKind::Dynamic;
  if (group) return dynamic ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter;
  return dynamic ? btBroadphaseProxy::AllFilter
                 : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
}

// The shape a body shows the game's shape readers: the one waiting to be swapped in, else
// the one Bullet holds.
inline const btCollisionShape* ShapeOf(const btRigidBody& body) {
  const auto* record = static_cast<const BodyRecord*>(body.getUserPointer());
  return record && record->pendingShape ? record->pendingShape : body.getCollisionShape();
}

// The pose a body shows the game's pose readers (its matrix, the point conversions): what
// its motion state reports, else its own transform.
inline btTransform MotionPose(const btRigidBody& body) {
  btTransform t;
  if (body.getMotionState())
    body.getMotionState()->getWorldTransform(t);
  else
    t = body.getWorldTransform();
  return t;
}

// The start pose of "Body - New Body": origin, then btQuaternion::setEuler of the angles in
// degrees (yaw about Y, pitch about X, roll about Z). One builder, so that a pose made
// elsewhere from the same numbers rounds the same.
btTransform BodyStartTransform(float x, float y, float z, float yaw, float pitch, float roll);
