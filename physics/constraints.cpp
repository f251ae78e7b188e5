// Constraints: creation (actions 100-107), deletion (110-112), and the deletion paths every
// family uses (one constraint, those of a body, all).
//
// Every live constraint is in the constraint list of the record of each of its bodies
// (BodyRecord::constraints), whatever its col, so that a body's deletion finds its
// constraints without a walk over all of them; each constraint knows its places in those
// lists (Joint below), so that it leaves them without a search. Made with
// col = 1 it is also in Bullet's reference lists of its bodies, except in that of Bullet's
// fixed body, which every one-body constraint of every instance would share: body A gets
// the same reference and the same collision filter as from addConstraint. The bodies'
// lists change at once, inside a BusyScope too (they are what the game reads); the world's
// constraint list waits for the outermost scope, and changes without a search
// (DynamicsWorld).
#include "constraints.h"

#include <algorithm>
#include <utility>

#include "aligned.h"
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

btTransform ConstraintFrame(float x, float y, float z, float rotX, float rotY, float rotZ) {
  btTransform frame;
  frame.setIdentity();
  frame.getBasis().setEulerZYX(rotX, rotY, rotZ);
  frame.setOrigin(btVector3(x, y, z));
  return frame;
}

btQuaternion ConeTwistTargetFromEuler(float yaw, float pitch, float roll) {
  btQuaternion q;
  q.setEuler(Radians(yaw), Radians(pitch), Radians(roll));
  return q;
}

btQuaternion ConeTwistTargetFromAxis(float x, float y, float z, float angle) {
  btQuaternion q;
  q.setRotation(btVector3(x, y, z), Radians(angle));
  return q;
}

bool UsableAxis(const btVector3& axis) {
  const double x = axis.x(), y = axis.y(), z = axis.z();
  const double length2 = x * x + y * y + z * z;
  return length2 >= 1e-30 && length2 <= 1e30;
}

bool ServesParam(const btTypedConstraint* c, int32_t param, int32_t axis, bool reading) {
  switch (c->getConstraintType()) {
    case POINT2POINT_CONSTRAINT_TYPE:
      return axis == -1;
    case HINGE_CONSTRAINT_TYPE:
      return axis == -1 || axis == 5;
    case SLIDER_CONSTRAINT_TYPE:  // no ERP; CFM along the slider and about it
      return param == BT_CONSTRAINT_STOP_ERP || param == BT_CONSTRAINT_STOP_CFM ||
             (param == BT_CONSTRAINT_CFM && (axis == -1 || axis == 0 || axis == 3));
    case CONETWIST_CONSTRAINT_TYPE:  // axis -1 sets the angular values, reads nothing
      return !reading || axis >= 0;
    case D6_CONSTRAINT_TYPE:  // no ERP, one axis at a time
      return param != BT_CONSTRAINT_ERP && axis >= 0;
    default:
      return false;
  }
}

namespace {

// Where a constraint sits in the constraint lists of its bodies (-1 for Bullet's fixed
// body, which has no record), and whether it is in their Bullet reference lists (made
// with col = 1).
struct ConstraintSlots {
  int32_t inA = -1;
  int32_t inB = -1;
  bool referenced = false;
};

// Every constraint the object makes: one of Bullet's five classes, as Bullet makes it,
// carrying its places.
template <class T>
class Joint final : public T {
 public:
  template <class... Args>
  explicit Joint(Args&&... args) : T(std::forward<Args>(args)...) {}
  ConstraintSlots slots;
};

// The places of a constraint this object made.
ConstraintSlots& SlotsOf(btTypedConstraint* c) {
  switch (c->getConstraintType()) {
    case POINT2POINT_CONSTRAINT_TYPE:
      return static_cast<Joint<btPoint2PointConstraint>*>(c)->slots;
    case HINGE_CONSTRAINT_TYPE:
      return static_cast<Joint<btHingeConstraint>*>(c)->slots;
    case SLIDER_CONSTRAINT_TYPE:
      return static_cast<Joint<btSliderConstraint>*>(c)->slots;
    case CONETWIST_CONSTRAINT_TYPE:
      return static_cast<Joint<btConeTwistConstraint>*>(c)->slots;
    default:
      return static_cast<Joint<btGeneric6DofConstraint>*>(c)->slots;
  }
}

// What Bullet leaves unset and the object reads or steps: a hinge's motor target velocity
// and maximum impulse, a cone-twist's motor target (enabling its motor would turn the body
// to NaN).
void Prepare(btTypedConstraint*) {}
void Prepare(btHingeConstraint* c) { c->enableAngularMotor(false, 0, 0); }
void Prepare(btConeTwistConstraint* c) {
  c->setMotorTargetInConstraintSpace(btQuaternion::getIdentity());
}

// A new constraint of kind T between a and b (null: Bullet's fixed body), made from args.
template <class T, class... Args>
void Create(Extension& e, btRigidBody* a, btRigidBody* b, int32_t col, Args&&... args) {
  if (!e.ReserveConstraint(a, b)) return;
  Joint<T>* c = aligned::New<Joint<T>>(std::forward<Args>(args)...);
  if (c) Prepare(static_cast<T*>(c));
  e.EnterConstraint(c, col == 1);
}

// The two bodies of a two-body creation, the first looked up first; null when either id
// names nothing.
bool FindPair(const Extension& e, int32_t id1, int32_t id2, btRigidBody*& a, btRigidBody*& b) {
  a = e.FindBody(id1);
  b = a ? e.FindBody(id2) : nullptr;
  return b != nullptr;
}

}  // namespace

bool Extension::ReserveConstraint(btRigidBody* a, btRigidBody* b) {
  if (!world || destroying || !a || a == b) return false;
  BodyRecord* recordA = RecordOf(a);
  BodyRecord* recordB = b ? RecordOf(b) : nullptr;
  if (!recordA || (b && !recordB)) return false;
  const int32_t id = nextConstraintId;
  try {
    if (!constraintMap.emplace(id, nullptr).second) return false;
  } catch (...) {
    return false;
  }
  if (!EnsureRoom(recordA->constraints, 1) || (recordB && !EnsureRoom(recordB->constraints, 1)) ||
      !EnsureRoom(deferred.constraintRemovals, constraintMap.size()) ||
      (busyDepth > 0 && !EnsureRoom(deferred.constraintAdds, 1))) {
    constraintMap.erase(id);
    return false;
  }
  return true;
}

void Extension::EnterConstraint(btTypedConstraint* c, bool disableCollisions) {
  if (!c) {
    constraintMap.erase(nextConstraintId);
    return;
  }
  const int32_t id = nextConstraintId;
  btRigidBody* a = &c->getRigidBodyA();
  btRigidBody* b = &c->getRigidBodyB();
  BodyRecord* recordA = RecordOf(a);
  BodyRecord* recordB = RecordOf(b);  // null for the fixed body
  SlotsOf(c) = {int32_t(recordA->constraints.size()),
                recordB ? int32_t(recordB->constraints.size()) : -1, disableCollisions};

  // Nothing below can fail: room was made in every list.
  recordA->constraints.push_back(c);
  if (recordB) recordB->constraints.push_back(c);
  if (disableCollisions) {
    a->addConstraintRef(c);
    if (recordB) b->addConstraintRef(c);
  }
  if (busyDepth > 0)
    deferred.constraintAdds.push_back(c);
  else
    world->AddToConstraintList(c);
  c->setUserConstraintId(id);
  c->enableFeedback(true);
  constraintMap[id] = c;
  selectedConstraint = c;
  ++constraintCount;
  ++nextConstraintId;
}

// --- creation ---------------------------------------------------------------------------

void Extension::ConstraintNewPoint2Point(int32_t body, float x, float y, float z, int32_t col) {
  btRigidBody* a = FindBody(body);
  if (!a || !AllFinite({x, y, z})) return;
  Create<btPoint2PointConstraint>(*this, a, nullptr, col, *a, btVector3(x, y, z));
}

void Extension::ConstraintNewPoint2PointTwoBodies(int32_t body1, int32_t body2, float ax, float ay,
                                                  float az, float bx, float by, float bz,
                                                  int32_t col) {
  btRigidBody *a, *b;
  if (!FindPair(*this, body1, body2, a, b) || !AllFinite({ax, ay, az, bx, by, bz})) return;
  Create<btPoint2PointConstraint>(*this, a, b, col, *a, *b, btVector3(ax, ay, az),
                                  btVector3(bx, by, bz));
}

void Extension::ConstraintNewHinge(int32_t body, float x, float y, float z, float axisX,
                                   float axisY, float axisZ, int32_t col, int32_t refA) {
  btRigidBody* a = FindBody(body);
  const btVector3 axis(axisX, axisY, axisZ);
  if (!a || !AllFinite({x, y, z, axisX, axisY, axisZ}) || !UsableAxis(axis)) return;
  Create<btHingeConstraint>(*this, a, nullptr, col, *a, btVector3(x, y, z), axis, refA == 1);
}

// The prompts give pivot A, axis A, pivot B, axis B; the constructor takes both pivots
// first.
void Extension::ConstraintNewHingeTwoBodies(int32_t body1, int32_t body2, float ax, float ay,
                                            float az, float axisAX, float axisAY, float axisAZ,
                                            float bx, float by, float bz, float axisBX,
                                            float axisBY, float axisBZ, int32_t col,
                                            int32_t refA) {
  btRigidBody *a, *b;
  const btVector3 axisA(axisAX, axisAY, axisAZ), axisB(axisBX, axisBY, axisBZ);
  if (!FindPair(*this, body1, body2, a, b) ||
      !AllFinite({ax, ay, az, axisAX, axisAY, axisAZ, bx, by, bz, axisBX, axisBY, axisBZ}) ||
      !UsableAxis(axisA) || !UsableAxis(axisB))
    return;
  Create<btHingeConstraint>(*this, a, b, col, *a, *b, btVector3(ax, ay, az),
                            btVector3(bx, by, bz), axisA, axisB, refA == 1);
}

void Extension::ConstraintNewSlider(int32_t body1, int32_t body2, float ax, float ay, float az,
                                    float arx, float ary, float arz, float bx, float by, float bz,
                                    float brx, float bry, float brz, int32_t col, int32_t refA) {
  btRigidBody *a, *b;
  if (!FindPair(*this, body1, body2, a, b) ||
      !AllFinite({ax, ay, az, arx, ary, arz, bx, by, bz, brx, bry, brz}))
    return;
  Create<btSliderConstraint>(*this, a, b, col, *a, *b, ConstraintFrame(ax, ay, az, arx, ary, arz),
                             ConstraintFrame(bx, by, bz, brx, bry, brz), refA == 1);
}

void Extension::ConstraintNewConeTwist(int32_t body, float x, float y, float z, float rx,
                                       float ry, float rz, int32_t col) {
  btRigidBody* a = FindBody(body);
  if (!a || !AllFinite({x, y, z, rx, ry, rz})) return;
  Create<btConeTwistConstraint>(*this, a, nullptr, col, *a, ConstraintFrame(x, y, z, rx, ry, rz));
}

void Extension::ConstraintNewConeTwistTwoBodies(int32_t body1, int32_t body2, float ax, float ay,
                                                float az, float arx, float ary, float arz,
                                                float bx, float by, float bz, float brx,
                                                float bry, float brz, int32_t col) {
  btRigidBody *a, *b;
  if (!FindPair(*this, body1, body2, a, b) ||
      !AllFinite({ax, ay, az, arx, ary, arz, bx, by, bz, brx, bry, brz}))
    return;
  Create<btConeTwistConstraint>(*this, a, b, col, *a, *b,
                                ConstraintFrame(ax, ay, az, arx, ary, arz),
                                ConstraintFrame(bx, by, bz, brx, bry, brz));
}

void Extension::ConstraintNewGeneric6DoF(int32_t body1, int32_t body2, float ax, float ay,
                                         float az, float arx, float ary, float arz, float bx,
                                         float by, float bz, float brx, float bry, float brz,
                                         int32_t col, int32_t refA) {
  btRigidBody *a, *b;
  if (!FindPair(*this, body1, body2, a, b) ||
      !AllFinite({ax, ay, az, arx, ary, arz, bx, by, bz, brx, bry, brz}))
    return;
  Create<btGeneric6DofConstraint>(*this, a, b, col, *a, *b,
                                  ConstraintFrame(ax, ay, az, arx, ary, arz),
                                  ConstraintFrame(bx, by, bz, brx, bry, brz), refA == 1);
}

// --- deletion ---------------------------------------------------------------------------

void Extension::ConstraintDeleteByID(int32_t id) { RetireConstraint(FindConstraint(id)); }

// A body's Bullet references hold only live constraints (they change at once), so the
// loop of index -1 ends; it stops too should a reference not be one of this object's.
void Extension::ConstraintDeleteByBodyID(int32_t bodyId, int32_t index) {
  btRigidBody* body = FindBody(bodyId);
  if (!body) return;
  BusyScope scope(*this);
  if (index == -1) {
    for (int n = body->getNumConstraintRefs(); n > 0; n = body->getNumConstraintRefs()) {
      RetireConstraint(body->getConstraintRef(0));
      if (body->getNumConstraintRefs() >= n) break;
    }
  } else if (index >= 0 && index < body->getNumConstraintRefs()) {
    RetireConstraint(body->getConstraintRef(index));
  }
  selectedConstraint = nullptr;
}

void Extension::ConstraintDeleteAll() { RetireAllConstraints(); }

namespace {

// Takes c out of slot `slot` of a body's constraint list, the last entry moving into it.
// Returns the moved constraint (null when none moved), `slot` the place it moved to.
btTypedConstraint* DropSlot(BodyRecord* record, int32_t& slot, const btTypedConstraint* c) {
  if (!record) return nullptr;
  auto& list = record->constraints;
  if (slot < 0 || size_t(slot) >= list.size() || list[slot] != c) {
    // Not where it was said to be: find it (never expected).
    auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return nullptr;
    slot = int32_t(it - list.begin());
  }
  btTypedConstraint* moved = list.back();
  list[slot] = moved;
  list.pop_back();
  return moved != c ? moved : nullptr;
}

}  // namespace

void Extension::RetireConstraint(btTypedConstraint* c) {
  if (!c) return;
  auto it = constraintMap.find(c->getUserConstraintId());
  if (it == constraintMap.end() || it->second != c) return;  // already gone
  BusyScope scope(*this);
  constraintMap.erase(it);
  --constraintCount;
  if (selectedConstraint == c) selectedConstraint = nullptr;
  // A running step may go on with it in its lists: it acts no more.
  c->setEnabled(false);

  btRigidBody& a = c->getRigidBodyA();
  btRigidBody& b = c->getRigidBodyB();
  const ConstraintSlots slots = SlotsOf(c);
  if (slots.referenced) {
    a.removeConstraintRef(c);
    if (slots.inB >= 0) b.removeConstraintRef(c);
  }
  // A constraint moved into a freed slot gets its new place.
  int32_t places[2] = {slots.inA, slots.inB};
  btRigidBody* bodies[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    if (btTypedConstraint* moved = DropSlot(RecordOf(bodies[k]), places[k], c)) {
      ConstraintSlots& m = SlotsOf(moved);
      (&moved->getRigidBodyA() == bodies[k] ? m.inA : m.inB) = places[k];
    }
  }

  if (!DynamicsWorld::InConstraintList(c)) {
    // Made inside the open scope: its add is still queued.
    auto& adds = deferred.constraintAdds;
    auto pending = std::find(adds.rbegin(), adds.rend(), c);
    if (pending != adds.rend()) adds.erase(std::next(pending).base());
  }
  deferred.constraintRemovals.push_back(c);  // room made when the constraint was
}

// Bullet's references of the body first, always the front one: each is then found at once
// in the body's reference list; then the rest (made with col other than 1).
void Extension::RetireConstraintsOf(const btRigidBody* body) {
  BodyRecord* record = RecordOf(body);
  if (!record) return;
  auto* self = const_cast<btRigidBody*>(body);
  BusyScope scope(*this);
  for (int n = self->getNumConstraintRefs(); n > 0; n = self->getNumConstraintRefs()) {
    RetireConstraint(self->getConstraintRef(0));
    if (self->getNumConstraintRefs() >= n) break;  // not one of this object's
  }
  auto& list = record->constraints;
  while (!list.empty()) {
    const size_t n = list.size();
    RetireConstraint(list.back());
    if (list.size() >= n) list.pop_back();  // no longer live: only forgotten
  }
}

// Body by body, the one with more references first, so that every removal from a
// reference list finds its entry at the front.
void Extension::RetireAllConstraints() {
  BusyScope scope(*this);
  while (!constraintMap.empty()) {
    const size_t n = constraintMap.size();
    btTypedConstraint* c = constraintMap.begin()->second;
    if (c) {
      btRigidBody* a = &c->getRigidBodyA();
      btRigidBody* b = &c->getRigidBodyB();
      RetireConstraintsOf(RecordOf(b) && b->getNumConstraintRefs() > a->getNumConstraintRefs() ? b : a);
      if (constraintMap.size() >= n) RetireConstraint(c);  // in neither body's list (never expected)
    }
    if (constraintMap.size() >= n) constraintMap.erase(constraintMap.begin());
  }
  constraintCount = 0;
  selectedConstraint = nullptr;
}
