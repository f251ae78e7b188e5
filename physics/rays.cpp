// Ray casts: the closest-hit cast and the all-hits cast in three forms (end point,
// direction times distance, angles), filtered by the broadphase group and mask and by the
// collision-type table read with the ray's collision group; condition 40 lets the game
// leave out a candidate of a registered type; the hit list and its loop (condition 41).
//
// Condition 40 runs inside btCollisionWorld::rayTest, so its events may cast again, change
// the world or reset it. Every cast therefore opens a BusyScope (deletions wait, so every
// object Bullet still walks stays alive), skips and drops bodies deleted meanwhile, and
// turns the objects it hit into ids before the queued work runs.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "aligned.h"
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

namespace {

constexpr int kRayEvalCondition = 40;
constexpr int kRayHitLoopCondition = 41;
// A cast inside a cast's events runs; one more level would let an event that casts every
// time branch without bound, so the third does nothing.
constexpr int kMaxRunningCasts = 2;

// --- callbacks ----------------------------------------------------------------------------

// The evaluation both ways of casting share: the broadphase filter (16-bit), then the rule
// of the body's type with the ray's collision group.
struct CustomRayResultCallback : btCollisionWorld::RayResultCallback {
  explicit CustomRayResultCallback(Extension& e) : extension(&e) {
    m_collisionFilterGroup = e.rayFilterGroup & 0xFFFF;
    m_collisionFilterMask = e.rayFilterMask & 0xFFFF;
  }
  // Bullet's is const: an override that is not never runs.
  bool needsCollision(btBroadphaseProxy* proxy) const override;

  Extension* extension;
};

bool CustomRayResultCallback::needsCollision(btBroadphaseProxy* proxy) const {
  if (!(m_collisionFilterMask & proxy->m_collisionFilterGroup & 0xFFFF) ||
      !(m_collisionFilterGroup & proxy->m_collisionFilterMask & 0xFFFF))
    return false;
  BodyRecord* record = Extension::RecordOf(proxy->m_clientObject);
  if (!record) return true;
  // Deleted by an event of this cast (or of the step it runs in): still in the
  // broadphase until the queue runs, but gone for the game.
  if (record->dead) return false;
  Extension& e = *extension;
  const int t = record->type, g = e.rayCollisionGroup;
  if (t < 0 || t >= kCollisionTypes || g < 0 || g >= kCollisionTypes) return true;
  const uint16_t a = e.collisionTypeTable[t][g], b = e.collisionTypeTable[g][t];
  if (a == kRuleDisabled || b == kRuleDisabled) return false;
  if (a != kRuleRegistered && b != kRuleRegistered) return true;
  e.rayCandidateType = t;
  e.rayHitBodyId = record->id;
  e.rayIgnoreFlag = 0;
  e.frameRuntime.GenerateEvent(kRayEvalCondition);
  // The record lives until the cast's scope closes, whatever the events deleted.
  return !e.rayIgnoreFlag && !record->dead;
}

btVector3 WorldNormal(const btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) {
  return normalInWorldSpace ? r.m_hitNormalLocal
                            : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
}

struct CustomClosestRayResultCallback : CustomRayResultCallback {
  CustomClosestRayResultCallback(Extension& e, const btVector3& from, const btVector3& to)
      : CustomRayResultCallback(e), rayFrom(from), rayTo(to) {}

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    hitNormal = WorldNormal(r, normalInWorldSpace);
    hitPoint.setInterpolate3(rayFrom, rayTo, r.m_hitFraction);
    return r.m_hitFraction;
  }

  btVector3 rayFrom, rayTo;
  btVector3 hitNormal{0, 0, 0};
  btVector3 hitPoint{0, 0, 0};
};

struct CustomAllHitsRayResultCallback : CustomRayResultCallback {
  CustomAllHitsRayResultCallback(Extension& e, const btVector3& from, const btVector3& to)
      : CustomRayResultCallback(e), rayFrom(from), rayTo(to) {}

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    m_collisionObject = r.m_collisionObject;
    objects.push_back(r.m_collisionObject);
    normals.push_back(WorldNormal(r, normalInWorldSpace));
    btVector3 point;
    point.setInterpolate3(rayFrom, rayTo, r.m_hitFraction);
    points.push_back(point);
    fractions.push_back(r.m_hitFraction);
    return m_closestHitFraction;  // 1: Bullet goes on reporting every hit
  }

  btAlignedObjectArray<const btCollisionObject*> objects;
  btVector3 rayFrom, rayTo;
  btAlignedObjectArray<btVector3> normals;
  btAlignedObjectArray<btVector3> points;
  btAlignedObjectArray<btScalar> fractions;
};

// --- rays and normals ---------------------------------------------------------------------

// True when float arithmetic can scale the vector: its squared length is a normal float
// (decided in double, so that excess precision cannot change the answer).
bool FloatCanScale(const btVector3& n) {
  const double l2 = double(n.x()) * n.x() + double(n.y()) * n.y() + double(n.z()) * n.z();
  return l2 >= double(FLT_MIN) && l2 <= double(FLT_MAX);
}

// Bullet normalises the ray's direction in float: a ray that is not finite, or whose
// length float cannot scale (shorter than about 1e-19 or longer than about 1.8e19), would
// give it infinities and NaNs. Such rays hit nothing.
bool IsCastable(const btVector3& from, const btVector3& to) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(from[i]) || !std::isfinite(to[i])) return false;
  return FloatCanScale(to - from);
}

// The normal in double when float cannot scale it; no direction at all when it has no
// length or is not a number.
btVector3 UnitInDouble(const btVector3& n) {
  const double x = n.x(), y = n.y(), z = n.z();
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0) || !std::isfinite(length)) return btVector3(0, 0, 0);
  return btVector3(float(x / length), float(y / length), float(z / length));
}

// The single cast's normal: each component times 1 / length.
btVector3 UnitNormal(const btVector3& n) {
  return FloatCanScale(n) ? n * (1.0f / std::sqrt(n.length2())) : UnitInDouble(n);
}

// A record keeps Bullet's normal as it is, unless float cannot scale it.
btVector3 RecordNormal(const btVector3& n) { return FloatCanScale(n) ? n : UnitInDouble(n); }

btVector3 DirectionEnd(const btVector3& start, float dx, float dy, float dz, float distance) {
  return btVector3(start.x() + dx * distance, start.y() + dy * distance, start.z() + dz * distance);
}

// (0, 0, -1) turned by Bullet's Euler quaternion (yaw about Y, pitch about X, roll about Z),
// angles in radians.
btVector3 AngleEnd(const btVector3& start, float yaw, float pitch, float roll, float distance) {
  btQuaternion q;
  q.setEuler(yaw, pitch, roll);
  const btVector3 d = quatRotate(q, btVector3(0, 0, -1));
  return DirectionEnd(start, d.x(), d.y(), d.z(), distance);
}

// --- the ray test -------------------------------------------------------------------------

// Gives the ray stack's owner access to the sweep and prune's ray accelerator.
struct SweepAccess : btAxisSweep3 {
  static btDbvtBroadphase* Accelerator(btAxisSweep3& sweep) {
    return sweep.*(&SweepAccess::m_raycastAccelerator);
  }
};

// The stack the broadphase's ray walk keeps between calls (btDbvtBroadphase::rayTest; the
// sweep and prune's walk is its accelerator's). A ray test run from inside another walk of
// the same broadphase overwrites the entries the outer walk still has to visit.
btAlignedObjectArray<const btDbvtNode*>* RayStackOf(Extension& e) {
  btDbvtBroadphase* tree = e.broadphaseType == 1
                               ? SweepAccess::Accelerator(*static_cast<btAxisSweep3*>(e.broadphase))
                               : static_cast<btDbvtBroadphase*>(e.broadphase);
  if (!tree || tree->m_rayTestStacks.size() < 1) return nullptr;
  return &tree->m_rayTestStacks[0];
}

// world->rayTest for one cast, counted as running. A cast made while a step or another
// cast is under way (an open scope) puts back afterwards what the outer walk and the outer
// evaluation still need: the ray stack, the candidate type and the ignore flag, so that the
// outer one reports what it would alone.
void RayTest(Extension& e, bool nested, const btVector3& from, const btVector3& to,
             CustomRayResultCallback& callback) {
  btAlignedObjectArray<const btDbvtNode*>* stack = nested ? RayStackOf(e) : nullptr;
  btAlignedObjectArray<const btDbvtNode*> savedStack;
  if (stack) savedStack.copyFromArray(*stack);
  const int32_t savedType = e.rayCandidateType;
  const uint8_t savedIgnore = e.rayIgnoreFlag;
  ++e.rayCastDepth;
  e.world->rayTest(from, to, callback);
  --e.rayCastDepth;
  if (!nested) return;
  if (stack) stack->copyFromArray(savedStack);
  e.rayCandidateType = savedType;
  e.rayIgnoreFlag = savedIgnore;
}

void FreeHits(std::vector<RayHitRecord*>& hits) {
  for (RayHitRecord* r : hits) aligned::Delete(r);
  hits.clear();
}

// One more record at the end of the list; false when memory ran out.
bool AddRecord(std::vector<RayHitRecord*>& records) {
  if (!EnsureRoom(records, 1)) return false;
  RayHitRecord* record = aligned::New<RayHitRecord>();
  if (!record) return false;
  records.push_back(record);
  return true;
}

}  // namespace

// --- casts ----------------------------------------------------------------------------------

void Extension::CastSingle(const btVector3& from, const btVector3& to) {
  if (rayCastDepth >= kMaxRunningCasts) return;
  const bool nested = busyDepth > 0;
  BusyScope scope(*this);
  // A miss reports -1 and zeros (condition 40 wrote its candidates' ids meanwhile).
  int32_t id = -1;
  btVector3 point(0, 0, 0), normal(0, 0, 0);
  float distance = 0;
  if (world && IsCastable(from, to)) {
    CustomClosestRayResultCallback callback(*this, from, to);
    RayTest(*this, nested, from, to, callback);
    // A body hit and then deleted by a later candidate's event is no hit: the closest
    // callback has no other, so the cast reports none.
    const BodyRecord* record = RecordOf(callback.m_collisionObject);
    if (callback.hasHit() && !(record && record->dead)) {
      id = record ? record->id : -1;
      point = callback.hitPoint;
      normal = UnitNormal(callback.hitNormal);
      const double dx = double(point.x()) - from.x(), dy = double(point.y()) - from.y(),
                   dz = double(point.z()) - from.z();
      distance = float(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  }
  rayHitBodyId = id;
  rayHitPoint = point;
  rayHitNormal = normal;
  rayHitDistance = distance;
}

void Extension::CastAll(const btVector3& from, const btVector3& to) {
  if (rayCastDepth >= kMaxRunningCasts) return;
  const bool nested = busyDepth > 0;
  BusyScope scope(*this);
  // The list is empty during the cast's events; its records wait here to be used again.
  std::vector<RayHitRecord*> records;
  records.swap(rayHits);
  size_t used = 0;
  if (world && IsCastable(from, to)) {
    CustomAllHitsRayResultCallback callback(*this, from, to);
    RayTest(*this, nested, from, to, callback);
    // A record for each hit on a body that is still there; a failed allocation leaves the
    // list empty rather than short.
    for (int i = 0; i < callback.objects.size(); ++i) {
      const BodyRecord* record = RecordOf(callback.objects[i]);
      if (record && record->dead) continue;
      if (used == records.size() && !AddRecord(records)) {
        FreeHits(records);
        used = 0;
        break;
      }
      RayHitRecord* hit = records[used++];
      hit->bodyId = record ? record->id : -1;
      hit->point = callback.points[i];
      hit->normal = RecordNormal(callback.normals[i]);
      hit->fraction = callback.fractions[i];
    }
  }
  for (size_t i = used; i < records.size(); ++i) aligned::Delete(records[i]);
  records.resize(used);
  FreeHits(rayHits);  // what a cast in this one's events left
  rayHits.swap(records);
}

void Extension::RayCastSingleTo(float sx, float sy, float sz, float ex, float ey, float ez) {
  CastSingle(btVector3(sx, sy, sz), btVector3(ex, ey, ez));
}
void Extension::RayCastSingleDirection(float sx, float sy, float sz, float dx, float dy, float dz,
                                       float distance) {
  const btVector3 start(sx, sy, sz);
  CastSingle(start, DirectionEnd(start, dx, dy, dz, distance));
}
void Extension::RayCastSingleAngle(float sx, float sy, float sz, float yaw, float pitch,
                                   float roll, float distance) {
  const btVector3 start(sx, sy, sz);
  CastSingle(start, AngleEnd(start, yaw, pitch, roll, distance));
}
void Extension::RayCastAllTo(float sx, float sy, float sz, float ex, float ey, float ez) {
  CastAll(btVector3(sx, sy, sz), btVector3(ex, ey, ez));
}
void Extension::RayCastAllDirection(float sx, float sy, float sz, float dx, float dy, float dz,
                                    float distance) {
  const btVector3 start(sx, sy, sz);
  CastAll(start, DirectionEnd(start, dx, dy, dz, distance));
}
void Extension::RayCastAllAngle(float sx, float sy, float sz, float yaw, float pitch, float roll,
                                float distance) {
  const btVector3 start(sx, sy, sz);
  CastAll(start, AngleEnd(start, yaw, pitch, roll, distance));
}

// --- settings and the evaluation ------------------------------------------------------------

void Extension::RayCastSetRayCollisionFilterGroup(int32_t value) { rayFilterGroup = value; }
void Extension::RayCastSetRayCollisionFilterMask(int32_t value) { rayFilterMask = value; }
// The group addresses a row and a column of the type table: other values change nothing.
void Extension::RayCastSetRayCollisionGroup(int32_t value) {
  if (value >= 0 && value < kCollisionTypes) rayCollisionGroup = value;
}
void Extension::RayCastIgnoreBody() { rayIgnoreFlag = 1; }
void Extension::RayCastContinue() { rayIgnoreFlag = 0; }

bool Extension::OnRayCastCollisionEval(int32_t type) { return type == rayCandidateType; }

// By position, counted again after every event: the events may cast again or reset.
void Extension::RayCastLoopHitResults() {
  for (size_t i = 0; i < rayHits.size(); ++i) {
    rayHitLoopIndex = int32_t(i);
    frameRuntime.GenerateEvent(kRayHitLoopCondition);
  }
}

// --- expressions ----------------------------------------------------------------------------

int32_t Extension::RayBodyID() { return rayHitBodyId; }
float Extension::RayPointX() { return rayHitPoint.x(); }
float Extension::RayPointY() { return rayHitPoint.y(); }
float Extension::RayPointZ() { return rayHitPoint.z(); }
float Extension::RayNormalX() { return rayHitNormal.x(); }
float Extension::RayNormalY() { return rayHitNormal.y(); }
float Extension::RayNormalZ() { return rayHitNormal.z(); }
float Extension::RayDistance() { return rayHitDistance; }

int32_t Extension::RayCollisionFilterGroup() { return rayFilterGroup; }
int32_t Extension::RayCollisionFilterMask() { return rayFilterMask; }
int32_t Extension::RayCollisionGroup() { return rayCollisionGroup; }
int32_t Extension::RayCastNumHits() { return int32_t(rayHits.size()); }
int32_t Extension::RayCastLoopIndex() { return rayHitLoopIndex; }

const RayHitRecord* Extension::RayHit(int32_t index) const {
  return index >= 0 && size_t(index) < rayHits.size() ? rayHits[size_t(index)] : nullptr;
}

namespace {
// A value of record `index`, or -1 for an index out of range.
template <class Read>
auto FieldOf(const RayHitRecord* hit, Read read) -> decltype(read(*hit)) {
  return hit ? read(*hit) : decltype(read(*hit))(-1);
}
}  // namespace

int32_t Extension::ARayHitBodyID(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.bodyId; });
}
float Extension::ARayHitPointX(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.point.x(); });
}
float Extension::ARayHitPointY(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.point.y(); });
}
float Extension::ARayHitPointZ(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.point.z(); });
}
float Extension::ARayHitNormalX(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.normal.x(); });
}
float Extension::ARayHitNormalY(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.normal.y(); });
}
float Extension::ARayHitNormalZ(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.normal.z(); });
}
float Extension::ARayHitDistance(int32_t i) {
  return FieldOf(RayHit(i), [](const RayHitRecord& h) { return h.fraction; });
}
