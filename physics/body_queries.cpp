// Body expressions and conditions: bodies read by id (the selection only for
// "BodySelectedID("). An id that names no body gives 0, 0.0 or false (-1 where an id is
// the answer). Each answer takes constant time: ids are kept with the objects.
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"
#include "link.h"

namespace {

// f(body) for a body of that id, else the default.
template <class R, class F>
R Read(const Extension& e, int32_t id, R none, F f) {
  const btRigidBody* body = e.FindBody(id);
  return body ? R(f(*body)) : none;
}

float Angle(const Extension& e, int32_t id, int which) {
  return Read(e, id, 0.0f, [which](const btRigidBody& b) {
    btScalar ypr[3];
    b.getWorldTransform().getBasis().getEulerYPR(ypr[0], ypr[1], ypr[2]);
    return Degrees(ypr[which]);
  });
}

int32_t Filter(const Extension& e, int32_t id, bool group) {
  return Read(e, id, 0, [group](const btRigidBody& b) {
    const btBroadphaseProxy* p = b.getBroadphaseHandle();
    // A body not yet added has no proxy: what its add will give.
    int32_t v = !p      ? AddedFilter(*Extension::RecordOf(&b), KindOf(b), group)
                : group ? p->m_collisionFilterGroup
                        : p->m_collisionFilterMask;
    return int32_t(int16_t(v));
  });
}

float AabbCorner(const Extension& e, int32_t id, bool upper, int axis) {
  return Read(e, id, 0.0f, [upper, axis](const btRigidBody& b) {
    // btRigidBody::getAabb on the shape the body will have.
    btVector3 lo, hi;
    ShapeOf(b)->getAabb(b.getWorldTransform(), lo, hi);
    return upper ? hi[axis] : lo[axis];
  });
}

// The body's constraint references that name a constraint still in the map: a deleted one
// stays in Bullet's list until the outermost scope closes (with no scope open, every one
// is). The index-th of them, or null; `count` gets how many there are.
const btTypedConstraint* LiveConstraint(const Extension& e, const btRigidBody& b, int32_t index,
                                        int32_t* count) {
  auto& body = const_cast<btRigidBody&>(b);
  const int refs = body.getNumConstraintRefs();
  if (e.busyDepth == 0) {
    if (count) *count = refs;
    return index >= 0 && index < refs ? body.getConstraintRef(index) : nullptr;
  }
  int32_t n = 0;
  for (int i = 0; i < refs; ++i) {
    const btTypedConstraint* c = body.getConstraintRef(i);
    if (e.FindConstraint(c->getUserConstraintId()) != c) continue;
    if (n++ == index) return c;
  }
  if (count) *count = n;
  return nullptr;
}

}  // namespace

// --- body lists and ids ---------------------------------------------------------------------

int32_t Extension::BodyLastCreatedID() { return nextBodyId - 1; }

int32_t Extension::BodySelectedID() {
  BodyRecord* record = RecordOf(selectedBody);
  return record ? record->id : -1;
}

// The id kept with the object; none for a deleted body, which stays in the array until
// the outermost scope closes.
int32_t Extension::BodyIDFromIndex(int32_t index) {
  if (!world || index < 0 || index >= world->getNumCollisionObjects()) return -1;
  const BodyRecord* record = RecordOf(world->getCollisionObjectArray()[index]);
  return record && !record->dead ? record->id : -1;
}

int32_t Extension::NumBodies() { return bodyCount; }

// --- pose -----------------------------------------------------------------------------------

float Extension::BodyX(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getWorldTransform().getOrigin().x(); });
}
float Extension::BodyY(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getWorldTransform().getOrigin().y(); });
}
float Extension::BodyZ(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getWorldTransform().getOrigin().z(); });
}
float Extension::BodyYaw(int32_t id) { return Angle(*this, id, 0); }
float Extension::BodyPitch(int32_t id) { return Angle(*this, id, 1); }
float Extension::BodyRoll(int32_t id) { return Angle(*this, id, 2); }

// Column-major, from the motion state's pose.
float Extension::BodyOpenGLMatrix(int32_t id, int32_t index) {
  if (index < 0 || index > 15) return 0.0f;
  return Read(*this, id, 0.0f, [index](const btRigidBody& b) {
    btScalar m[16];
    MotionPose(b).getOpenGLMatrix(m);
    return m[index];
  });
}

// --- motion ---------------------------------------------------------------------------------

#define BODY_VECTOR(Name, getter)                                                             \
  float Extension::Name##X(int32_t id) {                                                      \
    return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getter().x(); });        \
  }                                                                                           \
  float Extension::Name##Y(int32_t id) {                                                      \
    return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getter().y(); });        \
  }                                                                                           \
  float Extension::Name##Z(int32_t id) {                                                      \
    return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getter().z(); });        \
  }

BODY_VECTOR(BodyLinearVelocity, getLinearVelocity)
BODY_VECTOR(BodyAngularVelocity, getAngularVelocity)
BODY_VECTOR(BodyLinearFactor, getLinearFactor)
BODY_VECTOR(BodyAngularFactor, getAngularFactor)
// Bullet keeps the inverses.
BODY_VECTOR(BodyInertia, getInvInertiaDiagLocal)
// The acceleration last given to the body.
BODY_VECTOR(BodyGravity, getGravity)
#undef BODY_VECTOR

// --- mass, damping and material -------------------------------------------------------------

float Extension::BodyLinearDamping(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getLinearDamping(); });
}
float Extension::BodyAngularDamping(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getAngularDamping(); });
}
// The inverse mass, as Bullet keeps it (0 for a static body).
float Extension::BodyMass(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getInvMass(); });
}
float Extension::BodyFriction(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getFriction(); });
}
float Extension::BodyRestitution(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getRestitution(); });
}

// --- sleeping, flags, shape and filtering ---------------------------------------------------

int32_t Extension::BodyFlags(int32_t id) {
  return Read(*this, id, 0, [](const btRigidBody& b) { return b.getFlags(); });
}
float Extension::BodyDeactivationTime(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getDeactivationTime(); });
}
float Extension::BodyLinearSleepingThresholds(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getLinearSleepingThreshold(); });
}
float Extension::BodyAngularSleepingThresholds(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getAngularSleepingThreshold(); });
}
int32_t Extension::BodyActivationState(int32_t id) {
  return Read(*this, id, 0, [](const btRigidBody& b) { return b.getActivationState(); });
}
// The shape's id is kept in its user index.
int32_t Extension::BodyCollisionShape(int32_t id) {
  return Read(*this, id, -1, [this](const btRigidBody& b) { return FindShapeId(ShapeOf(b)); });
}
int32_t Extension::BodyCollisionFlags(int32_t id) {
  return Read(*this, id, 0, [](const btRigidBody& b) { return b.getCollisionFlags(); });
}
int32_t Extension::BodyInternalCollisionGroup(int32_t id) { return Filter(*this, id, true); }
int32_t Extension::BodyInternalCollisionMask(int32_t id) { return Filter(*this, id, false); }

int32_t Extension::BodyCollisionGroup(int32_t id) {
  BodyRecord* record = RecordOf(FindBody(id));
  return record ? record->type : -1;
}

// --- bounding box ---------------------------------------------------------------------------

float Extension::BodyAABBMinX(int32_t id) { return AabbCorner(*this, id, false, 0); }
float Extension::BodyAABBMinY(int32_t id) { return AabbCorner(*this, id, false, 1); }
float Extension::BodyAABBMinZ(int32_t id) { return AabbCorner(*this, id, false, 2); }
float Extension::BodyAABBMaxX(int32_t id) { return AabbCorner(*this, id, true, 0); }
float Extension::BodyAABBMaxY(int32_t id) { return AabbCorner(*this, id, true, 1); }
float Extension::BodyAABBMaxZ(int32_t id) { return AabbCorner(*this, id, true, 2); }

// --- constraint references, link, continuous collision --------------------------------------

// Bullet lists a constraint on its bodies only when it was added with collisions between
// them disabled.
int32_t Extension::BodyNumConstraints(int32_t id) {
  return Read(*this, id, 0, [this](const btRigidBody& b) {
    int32_t count = 0;
    LiveConstraint(*this, b, -1, &count);
    return count;
  });
}

int32_t Extension::BodyConstraintID(int32_t id, int32_t index) {
  if (index < 0) return 0;
  return Read(*this, id, 0, [this, index](const btRigidBody& b) {
    const btTypedConstraint* c = LiveConstraint(*this, b, index, nullptr);
    return c ? c->getUserConstraintId() : 0;
  });
}

// The record is read only once it is known to be still live, bound and ours.
int32_t Extension::BodyBoundState(int32_t id) {
  const BodyRecord* record = RecordOf(FindBody(id));
  if (!record || !record->linkedRecord) return 0;
  return IsHeldBy(static_cast<const BindRecord*>(record->linkedRecord), record->linkedMagic, this)
             ? 1
             : 0;
}

float Extension::BodyCcdMotionThreshold(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getCcdMotionThreshold(); });
}
float Extension::BodyCcdSweptSphereRadius(int32_t id) {
  return Read(*this, id, 0.0f, [](const btRigidBody& b) { return b.getCcdSweptSphereRadius(); });
}

// --- point conversion results ---------------------------------------------------------------

float Extension::BodyWorldToLocalX() { return worldToLocalResult.x(); }
float Extension::BodyWorldToLocalY() { return worldToLocalResult.y(); }
float Extension::BodyWorldToLocalZ() { return worldToLocalResult.z(); }
float Extension::BodyLocalToWorldX() { return localToWorldResult.x(); }
float Extension::BodyLocalToWorldY() { return localToWorldResult.y(); }
float Extension::BodyLocalToWorldZ() { return localToWorldResult.z(); }

// --- conditions -----------------------------------------------------------------------------

bool Extension::BodyIsValid(int32_t id) { return FindBody(id) != nullptr; }

bool Extension::BodyIsStatic(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) { return b.isStaticObject(); });
}
bool Extension::BodyIsKinematic(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) { return b.isKinematicObject(); });
}
bool Extension::BodyIsDynamic(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) {
    return !b.isStaticOrKinematicObject() && b.getInvMass() != 0.0f;
  });
}
// Bullet's test: not sleeping, not disabled (nor a fixed multibody base).
bool Extension::BodyIsActive(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) { return b.isActive(); });
}
bool Extension::BodyIsSleeping(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) { return b.getActivationState() == ISLAND_SLEEPING; });
}
// With Bullet's global deactivation settings, which this object never changes.
bool Extension::BodyWantsSleeping(int32_t id) {
  btRigidBody* body = FindBody(id);
  return body && body->wantsSleeping();
}
bool Extension::BodyIsAllowedToSleep(int32_t id) {
  return Read(*this, id, false, [](const btRigidBody& b) { return b.getActivationState() != DISABLE_DEACTIVATION; });
}
