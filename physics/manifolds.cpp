// Contact manifolds: the dispatcher's manifolds and their points by index, the loops over
// them and the writes of a point's combined friction and restitution.
//
// Nothing here holds a manifold across a game event. The game's events may delete bodies
// (removing a body moves the last manifold into each freed slot), step or reset the world,
// so the loops count again and fetch by index after every event, and every reader checks
// its indices on every call: an index that names nothing gives -1 or -1.0.
#include <cmath>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dispatcher.h"
#include "extension.h"

namespace {

// Gives the game index-based access to the dispatcher's contact manifolds and their points. Each
// reader and writer goes through ManifoldAt, or through ContactAt on top of it, so a bad index
// ends as a null pointer that the small helpers turn into -1, -1.0 or no write. The two loops
// publish their position in manifoldLoopIndex and contactLoopIndex and then raise a game event;
// the loop forms of the values read those two fields, while the direct forms take the indices as
// arguments.
enum Event : int32_t { kOnPairLoop = 38, kOnContactPointLoop = 39 };

enum class PointValue {
  kPointAX, kPointAY, kPointAZ, kPointBX, kPointBY, kPointBZ,
  kNormalX, kNormalY, kNormalZ, kImpulse, kFriction, kRestitution, kDistance
};

// The sentinel is not unique: a normal component can itself be -1.0, so the number alone does not
// prove that the point is missing.
float Read(const btManifoldPoint* p, PointValue v) {
  if (!p) return -1.0f;
  switch (v) {
    case PointValue::kPointAX: return p->getPositionWorldOnA().x();
    case PointValue::kPointAY: return p->getPositionWorldOnA().y();
    case PointValue::kPointAZ: return p->getPositionWorldOnA().z();
    case PointValue::kPointBX: return p->getPositionWorldOnB().x();
    case PointValue::kPointBY: return p->getPositionWorldOnB().y();
    case PointValue::kPointBZ: return p->getPositionWorldOnB().z();
    case PointValue::kNormalX: return p->m_normalWorldOnB.x();
    case PointValue::kNormalY: return p->m_normalWorldOnB.y();
    case PointValue::kNormalZ: return p->m_normalWorldOnB.z();
    case PointValue::kImpulse: return p->getAppliedImpulse();
    case PointValue::kFriction: return p->m_combinedFriction;
    case PointValue::kRestitution: return p->m_combinedRestitution;
    case PointValue::kDistance: return p->getDistance();
  }
  return -1.0f;
}

int32_t LifeTime(const btManifoldPoint* p) { return p ? p->getLifeTime() : -1; }

// Bullet counts a manifold's bodies from 0, the game from 1: this id is handed out as Body1, and
// that of Body1Id as Body2.
int32_t Body0Id(const btPersistentManifold* m) {
  return m ? Extension::LiveBodyId(m->getBody0()) : -1;
}
int32_t Body1Id(const btPersistentManifold* m) {
  return m ? Extension::LiveBodyId(m->getBody1()) : -1;
}
// -1 means no manifold; 0 is a real answer, since a manifold can exist without points.
int32_t NumContacts(const btPersistentManifold* m) { return m ? m->getNumContacts() : -1; }

// A non-finite friction or restitution turns the bodies' poses to NaN in the next solve.
void SetFriction(btManifoldPoint* p, float value) {
  if (p && std::isfinite(value)) p->m_combinedFriction = value;
}
void SetRestitution(btManifoldPoint* p, float value) {
  if (p && std::isfinite(value)) p->m_combinedRestitution = value;
}

// What a manifold was when a loop began: the same slot may hold another one after an event.
struct ManifoldIdentity {
  // The address alone is not enough, because a new manifold can be given a freed one's memory; the
  // ids alone are not either, because two bodies can share several manifolds. The pointer is only
  // compared, never followed.
  const btPersistentManifold* manifold;
  int32_t body0, body1;
  bool operator==(const ManifoldIdentity& o) const {
    return manifold == o.manifold && body0 == o.body0 && body1 == o.body1;
  }
};
ManifoldIdentity IdentityOf(const btPersistentManifold* m) {
  return ManifoldIdentity{m, Body0Id(m), Body1Id(m)};
}

}  // namespace

// The count is read anew on each call, as the dispatcher's own accessor is not relied on to check
// the range. Use the pointer only until the next event.
btPersistentManifold* Extension::ManifoldAt(int32_t index) const {
  if (!dispatcher || index < 0 || index >= dispatcher->getNumManifolds()) return nullptr;
  return dispatcher->getManifoldByIndexInternal(index);
}

// The result points into the manifold itself, so a write through it changes the point the solver
// reads. With two contacts, points 0 and 1 are found and 2 gives null.
btManifoldPoint* Extension::ContactAt(int32_t index, int32_t point) const {
  btPersistentManifold* m = ManifoldAt(index);
  if (!m || point < 0 || point >= m->getNumContacts()) return nullptr;
  return &m->getContactPoint(point);
}

// --- loops --------------------------------------------------------------------------------

void Extension::ManifoldLoopPairs() {
  // After a reset the same indices may name new manifolds, which the index check alone would
  // accept; a changed generation ends the loop.
  const uint32_t generation = resetGeneration;
  for (int32_t i = 0; ManifoldAt(i); ++i) {
    // Set before the event, because the handlers it runs read it.
    manifoldLoopIndex = i;
    frameRuntime.GenerateEvent(kOnPairLoop);
    if (resetGeneration != generation) break;
  }
  // With both at -1, the loop forms find no manifold outside a loop and give their missing values.
  manifoldLoopIndex = contactLoopIndex = -1;
}

// manifoldLoopIndex is left as it is: the loop forms of the point values belong to this manifold
// only while `index` equals it. contactLoopIndex keeps its last value when the loop ends.
void Extension::ManifoldLoopContactPointsForPair(int32_t index) {
  const btPersistentManifold* m = ManifoldAt(index);
  if (!m) return;
  const ManifoldIdentity start = IdentityOf(m);
  const uint32_t generation = resetGeneration;
  for (int32_t j = 0;; ++j) {
    // Fetched before anything is read through it, since the last event may have freed the old one.
    // If slot 2 held bodies 4 and 7 and now holds 2 and 9, the identities differ and the loop
    // stops.
    m = ManifoldAt(index);
    if (!m || !(IdentityOf(m) == start) || j >= m->getNumContacts()) break;
    contactLoopIndex = j;
    frameRuntime.GenerateEvent(kOnContactPointLoop);
    if (resetGeneration != generation) break;
  }
}

void Extension::ManifoldSetLoopCPFriction(float value) {
  SetFriction(ContactAt(manifoldLoopIndex, contactLoopIndex), value);
}
void Extension::ManifoldSetLoopCPRestitution(float value) {
  SetRestitution(ContactAt(manifoldLoopIndex, contactLoopIndex), value);
}
void Extension::ManifoldSetDirectFriction(int32_t index, int32_t point, float value) {
  SetFriction(ContactAt(index, point), value);
}
void Extension::ManifoldSetDirectRestitution(int32_t index, int32_t point, float value) {
  SetRestitution(ContactAt(index, point), value);
}

// --- counts -------------------------------------------------------------------------------

int32_t Extension::StatNumPairs() { return dispatcher ? dispatcher->getNumManifolds() : 0; }

// Unlike the per-manifold count, this gives 0 when there is no dispatcher: the first ManifoldAt is
// null and nothing is added.
int32_t Extension::StatNumContacts() {
  int32_t sum = 0;
  for (int32_t i = 0; const btPersistentManifold* m = ManifoldAt(i); ++i)
    sum += m->getNumContacts();
  return sum;
}

// --- loop values --------------------------------------------------------------------------

int32_t Extension::ManifoldLoopIndex() { return manifoldLoopIndex; }
int32_t Extension::ManifoldLoopBody1ID() { return Body0Id(ManifoldAt(manifoldLoopIndex)); }
int32_t Extension::ManifoldLoopBody2ID() { return Body1Id(ManifoldAt(manifoldLoopIndex)); }
int32_t Extension::ManifoldLoopNumContacts() { return NumContacts(ManifoldAt(manifoldLoopIndex)); }
int32_t Extension::ManifoldContactPointLoopIndex() { return contactLoopIndex; }

// --- direct values ------------------------------------------------------------------------

int32_t Extension::ManifoldDirectBody1ID(int32_t index) { return Body0Id(ManifoldAt(index)); }
int32_t Extension::ManifoldDirectBody2ID(int32_t index) { return Body1Id(ManifoldAt(index)); }
int32_t Extension::ManifoldDirectNumContacts(int32_t index) {
  return NumContacts(ManifoldAt(index));
}

// --- point values: the loop form (the point at the loop indices) and the direct one ---------

#define QUORVEL_POINT_VALUE(LoopName, DirectName, value)                            \
  float Extension::LoopName() {                                                     \
    return Read(ContactAt(manifoldLoopIndex, contactLoopIndex), PointValue::value); \
  }                                                                                 \
  float Extension::DirectName(int32_t index, int32_t point) {                       \
    return Read(ContactAt(index, point), PointValue::value);                        \
  }
// Each row defines a loop and a direct method from one PointValue, so a new value needs an
// enumerator, a case in Read and a row here.
QUORVEL_POINT_VALUE(CPLoopPointAX, CPDirectPointAX, kPointAX)
QUORVEL_POINT_VALUE(CPLoopPointAY, CPDirectPointAY, kPointAY)
QUORVEL_POINT_VALUE(CPLoopPointAZ, CPDirectPointAZ, kPointAZ)
QUORVEL_POINT_VALUE(CPLoopPointBX, CPDirectPointBX, kPointBX)
QUORVEL_POINT_VALUE(CPLoopPointBY, CPDirectPointBY, kPointBY)
QUORVEL_POINT_VALUE(CPLoopPointBZ, CPDirectPointBZ, kPointBZ)
QUORVEL_POINT_VALUE(CPLoopNormalX, CPDirectNormalX, kNormalX)
QUORVEL_POINT_VALUE(CPLoopNormalY, CPDirectNormalY, kNormalY)
QUORVEL_POINT_VALUE(CPLoopNormalZ, CPDirectNormalZ, kNormalZ)
QUORVEL_POINT_VALUE(CPLoopAppliedImpulse, CPDirectAppliedImpulse, kImpulse)
QUORVEL_POINT_VALUE(CPLoopCombinedFriction, CPDirectCombinedFriction, kFriction)
QUORVEL_POINT_VALUE(CPLoopCombinedRestitution, CPDirectCombinedRestitution, kRestitution)
QUORVEL_POINT_VALUE(CPLoopDistance, CPDirectDistance, kDistance)
#undef QUORVEL_POINT_VALUE

int32_t Extension::CPLoopLifeTime() {
  return LifeTime(ContactAt(manifoldLoopIndex, contactLoopIndex));
}
int32_t Extension::CPDirectLifeTime(int32_t index, int32_t point) {
  return LifeTime(ContactAt(index, point));
}
