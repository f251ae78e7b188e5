// Collision types and collision events: the rules of type pairs and the dispatcher's
// answer inside a step, the tracker of pairs and contact points after each step, the
// condition forms, the touching conditions and the current collision.
//
// Events are raised from copies: ids and point values are taken before the first raise,
// and after each one the walk stops when the game reset the world and skips pairs whose
// body it deleted (their End comes with the next update, once the body has left).
#include <cstring>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dispatcher.h"
#include "dynamics_world.h"
#include "extension.h"
#include "prefetch.h"

namespace {

enum Event : int32_t {
  kBegin = 0,
  kEnd = 6,
  kPointAdd = 12,
  kPointPersist = 18,
  kEvaluation = 30,
};

bool IsType(int32_t t) { return t >= 0 && t < kCollisionTypes; }

// The mark of a contact point the tracker has reported, in its m_userPersistentData.
// Bullet keeps the mark through its replace and remove shuffles and clears it, when a
// destroyed-callback is set, as the point goes: a point born again is unmarked.
char gReportedMark;
bool ForgetPointMark(void*) { return false; }

void SetRule(Extension& e, int32_t a, int32_t b, CollisionRule rule) {
  if (!IsType(a) || !IsType(b)) return;
  e.collisionTypeTable[a][b] = rule;
  e.collisionTypeTable[b][a] = rule;
}

// Whether an event took one of two bodies away since the watch began; a lookup is only
// needed once the body count or the next id moved (a deletion lowers the one, a creation
// raises the other).
class DeletionWatch {
 public:
  explicit DeletionWatch(const Extension& e) : e_(e), count_(e.bodyCount), next_(e.nextBodyId) {}
  bool operator()(int32_t a, int32_t b) const {
    return (e_.bodyCount != count_ || e_.nextBodyId != next_) &&
           (!e_.FindBody(a) || !e_.FindBody(b));
  }

 private:
  const Extension& e_;
  int32_t count_, next_;
};

// Raises the six forms of one event for the pair (a, b), storing it as the current pair
// before each, and counts them in `raised`. Stops when `deleted` says an event took one of
// the two bodies. False when an event reset the world: nothing more may be raised.
template <class Deleted>
bool RaiseForms(Extension& e, int32_t first, int32_t a, int32_t b, uint32_t generation,
                Deleted deleted, int& raised) {
  for (raised = 0; raised < 6; ++raised) {
    if (deleted(a, b)) return true;
    e.pairBodyIdA = a;
    e.pairBodyIdB = b;
    e.frameRuntime.GenerateEvent(first + raised);
    if (e.resetGeneration != generation) return false;
  }
  return true;
}

void SetCurrentContact(Extension& e, const Extension::TrackedPoint& p) {
  e.contactPointA.setValue(p.pointA[0], p.pointA[1], p.pointA[2]);
  e.contactPointB.setValue(p.pointB[0], p.pointB[1], p.pointB[2]);
  e.contactNormalB.setValue(p.normalB[0], p.normalB[1], p.normalB[2]);
  e.contactImpulse = p.impulse;
  e.contactFriction = p.friction;
  e.contactRestitution = p.restitution;
}

void Copy(const btVector3& v, float out[3]) {
  out[0] = v.x();
  out[1] = v.y();
  out[2] = v.z();
}

}  // namespace

// --- rules --------------------------------------------------------------------------------

void Extension::CollisionsRegister(int32_t a, int32_t b) { SetRule(*this, a, b, kRuleRegistered); }
void Extension::CollisionsDisable(int32_t a, int32_t b) { SetRule(*this, a, b, kRuleDisabled); }
void Extension::CollisionsReset(int32_t a, int32_t b) { SetRule(*this, a, b, kRuleDefault); }

void Extension::SensorCurrentCollision() { sensorFlag = 1; }

CollisionRule Extension::RuleOf(int32_t a, int32_t b) const {
  if (!IsType(a) || !IsType(b)) return kRuleDefault;
  const uint16_t ab = collisionTypeTable[a][b], ba = collisionTypeTable[b][a];
  if (ab == kRuleDisabled || ba == kRuleDisabled) return kRuleDisabled;
  if (ab == kRuleRegistered || ba == kRuleRegistered) return kRuleRegistered;
  return kRuleDefault;
}

bool Extension::TypeOfBody(int32_t id, int32_t& type) const {
  const BodyRecord* record = RecordOf(FindBody(id));
  if (!record) return false;
  type = record->type;
  return true;
}

// The body keeps its id in its second user index while it lives, -1 once deleted (bodies.cpp).
int32_t Extension::LiveBodyId(const btCollisionObject* object) {
  return object ? object->getUserIndex2() : -1;
}

// Asked for every manifold of every step: with no rule anywhere the records are not read.
bool CustomCollisionDispatcher::needsResponse(const btCollisionObject* body0,
                                              const btCollisionObject* body1) {
  const bool bullet = btCollisionDispatcher::needsResponse(body0, body1);
  if (!extension_ || extension_->defaultRulesInStep) return bullet;
  return extension_->ResponseOf(body0, body1, bullet);
}

bool Extension::AllRulesDefault() const {
  static_assert(kRuleDefault == 0, "the default rule is the zero cell");
  uint16_t any = 0;
  for (const auto& row : collisionTypeTable)
    for (uint16_t cell : row) any |= cell;
  return any == 0;
}

// A registered pair is answered with Bullet's own rule as well: the game's events may turn
// a response into a sensor contact, never give one to a body that has none.
bool Extension::ResponseOf(const btCollisionObject* body0, const btCollisionObject* body1,
                           bool bulletAnswer) {
  const BodyRecord* a = RecordOf(body0);
  const BodyRecord* b = RecordOf(body1);
  if (!a || !b) return bulletAnswer;
  const CollisionRule rule = RuleOf(a->type, b->type);
  if (rule == kRuleDisabled) return false;
  if (rule == kRuleDefault) return bulletAnswer;
  // Events only while a scope holds back what the game deletes: Bullet is mid-walk.
  if (busyDepth == 0 || a->dead || b->dead) return bulletAnswer;
  sensorFlag = 0;
  int raised;
  RaiseForms(*this, kEvaluation, a->id, b->id, resetGeneration, DeletionWatch(*this), raised);
  return bulletAnswer && sensorFlag == 0;
}

// --- tracker ------------------------------------------------------------------------------

void Extension::ClearCollisionPairs() { collisionPairs.Clear(); }

namespace {

// The id of a body the walk meets, also of one deleted during the step (its user index says
// -1 then, its record still knows); false for an object that is no body.
bool BodyIdOf(const btCollisionObject* object, int32_t& id, bool& live) {
  id = object->getUserIndex2();
  live = id >= 0;
  if (live) return true;
  const BodyRecord* record = Extension::RecordOf(object);
  if (!record) return false;
  id = record->id;
  return true;
}

// The manifolds lie far apart (880 bytes each, in Bullet's pool or on the heap) and most have
// no contacts: their counts and bodies are asked for well ahead, and the points and the pair
// slot of one with contacts once its count is known.
constexpr int kCountsAhead = 32;
constexpr int kPointsAhead = 10;

void PrefetchCount(const btPersistentManifold* m) {
  const char* near = reinterpret_cast<const char*>(&m->m_companionIdA);
  Prefetch(near - 20);  // the bodies and the count lie just before
  Prefetch(near);
}

void PrefetchPoints(const btPersistentManifold* m, const CollisionPairList& pairs) {
  const int n = m->getNumContacts();
  if (n == 0) return;
  for (int j = 0; j < n; ++j) {
    // The distance, the mark and the values copied: bytes 32 to 128 of the point.
    const char* p = reinterpret_cast<const char*>(&m->getContactPoint(j));
    Prefetch(p + 32);
    Prefetch(p + 80);
    Prefetch(p + 127);
  }
  if (const CollisionPairRecord* r = pairs.RememberedPlace(m)) Prefetch(r);
}

}  // namespace

// A pair goes on while any of its manifolds (one per compound child, a predictive one beside
// the regular one) has contacts. The lists grow as the walk needs them: their storage is
// kept from update to update, so they are short only while the scene grows.
bool Extension::WalkManifolds(uint32_t stamp) {
  // A body deleted during the step waits among the removals, its manifolds still there.
  const bool anyDeleted = !deferred.bodyRemovals.empty();
  btPersistentManifold** all = dispatcher->getInternalManifoldPointer();
  const int manifolds = dispatcher->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    if (i + kCountsAhead < manifolds) PrefetchCount(all[i + kCountsAhead]);
    if (i + kPointsAhead < manifolds) PrefetchPoints(all[i + kPointsAhead], collisionPairs);
    btPersistentManifold* m = all[i];
    const int n = m->getNumContacts();
    if (n == 0) continue;
    const btCollisionObject* body0 = m->getBody0();
    const btCollisionObject* body1 = m->getBody1();
    int32_t idA, idB;
    bool live = true;  // deleted during the step: nothing begins, no points
    int32_t slot = collisionPairs.Remembered(m);
    if (slot >= 0) {
      const CollisionPairRecord& r = collisionPairs.Slot(slot);
      const bool asBegun = r.objectA == body0;
      idA = asBegun ? r.bodyIdA : r.bodyIdB;
      idB = asBegun ? r.bodyIdB : r.bodyIdA;
      if (anyDeleted) live = body0->getUserIndex2() >= 0 && body1->getUserIndex2() >= 0;
    } else {
      bool liveA, liveB;
      if (!BodyIdOf(body0, idA, liveA) || !BodyIdOf(body1, idB, liveB)) continue;
      live = liveA && liveB;
      slot = collisionPairs.Find(idA, idB);
      if (slot < 0 && live) {
        if (!EnsureRoom(trackedBegins, 1)) return false;
        slot = collisionPairs.Add(CollisionPairRecord{body0, body1, idA, idB, stamp, true});
        if (slot < 0) return false;
        trackedBegins.push_back(TrackedPair{idA, idB});
      }
      if (slot >= 0) CollisionPairList::Remember(m, slot);
    }
    if (slot >= 0) collisionPairs.Slot(slot).seen = stamp;
    if (!live) continue;
    if (!EnsureRoom(trackedPoints, size_t(n))) return false;
    for (int j = 0; j < n; ++j) {
      btManifoldPoint& p = m->getContactPoint(j);
      if (!(p.getDistance() < 0.0f)) continue;
      trackedPoints.emplace_back();
      TrackedPoint& t = trackedPoints.back();
      t.idA = idA;
      t.idB = idB;
      t.added = p.m_userPersistentData != &gReportedMark;
      p.m_userPersistentData = &gReportedMark;
      Copy(p.getPositionWorldOnA(), t.pointA);
      Copy(p.getPositionWorldOnB(), t.pointB);
      Copy(p.m_normalWorldOnB, t.normalB);
      t.impulse = p.getAppliedImpulse();
      t.friction = p.m_combinedFriction;
      t.restitution = p.m_combinedRestitution;
      t.source = &p;
    }
  }
  return true;
}

void Extension::TrackCollisions() {
  if (!world || !dispatcher) return;
  gContactDestroyedCallback = ForgetPointMark;
  trackedBegins.clear();
  trackedEnds.clear();
  trackedPoints.clear();
  // Only pairs stored before this update can end in it.
  if (!EnsureRoom(trackedEnds, collisionPairs.size())) return;

  // Begins and points in manifold order. When memory runs out half-way, the update reports
  // nothing, as if it had not been walked: the pairs it began go, its points lose their marks.
  const size_t stored = collisionPairs.size();
  const uint32_t stamp = ++trackedUpdates;
  if (!WalkManifolds(stamp)) {
    collisionPairs.DropFrom(stored);
    for (const TrackedPoint& p : trackedPoints)
      if (p.added) p.source->m_userPersistentData = nullptr;
    trackedBegins.clear();
    trackedPoints.clear();
    return;
  }

  // Ends in list order; the pairs behind an ended one move up.
  collisionPairs.DropIf([&](const CollisionPairRecord& r) {
    if (r.seen == stamp) return false;
    if (r.begun) trackedEnds.push_back(TrackedPair{r.bodyIdA, r.bodyIdB});  // room made above
    return true;
  });

  // Raise: all Begins, all Ends, all points.
  const uint32_t generation = resetGeneration;
  const DeletionWatch deleted(*this);
  auto never = [](int32_t, int32_t) { return false; };  // an End may name a deleted body
  int raised;
  for (const TrackedPair& p : trackedBegins) {
    if (!RaiseForms(*this, kBegin, p.idA, p.idB, generation, deleted, raised)) return;
    if (raised == 0) {  // the game never heard of it: no End either
      const int32_t slot = collisionPairs.Find(p.idA, p.idB);
      if (slot >= 0) collisionPairs.Slot(slot).begun = false;
    }
  }
  for (const TrackedPair& p : trackedEnds)
    if (!RaiseForms(*this, kEnd, p.idA, p.idB, generation, never, raised)) return;
  for (const TrackedPoint& p : trackedPoints) {
    if (deleted(p.idA, p.idB)) continue;
    SetCurrentContact(*this, p);
    if (!RaiseForms(*this, p.added ? kPointAdd : kPointPersist, p.idA, p.idB, generation, deleted,
                    raised))
      return;
  }
}

// --- condition forms ----------------------------------------------------------------------

bool Extension::OnCollisionGeneric() { return true; }

bool Extension::OnCollisionBody(int32_t id) { return id == pairBodyIdA || id == pairBodyIdB; }

bool Extension::OnCollisionBodyPair(int32_t id1, int32_t id2) {
  return (id1 == pairBodyIdA && id2 == pairBodyIdB) || (id1 == pairBodyIdB && id2 == pairBodyIdA);
}

// A side whose id names no body (the End of a pair whose body was deleted) has no type.
bool Extension::OnCollisionType(int32_t type) {
  int32_t a, b;
  return (TypeOfBody(pairBodyIdA, a) && a == type) || (TypeOfBody(pairBodyIdB, b) && b == type);
}

bool Extension::OnCollisionTypePair(int32_t type1, int32_t type2) {
  int32_t a, b;
  if (!TypeOfBody(pairBodyIdA, a) || !TypeOfBody(pairBodyIdB, b)) return false;
  return (type1 == a && type2 == b) || (type1 == b && type2 == a);
}

bool Extension::OnCollisionBodyType(int32_t id, int32_t type) {
  int32_t a, b;
  return (id == pairBodyIdA && TypeOfBody(pairBodyIdB, b) && b == type) ||
         (id == pairBodyIdB && TypeOfBody(pairBodyIdA, a) && a == type);
}

// --- touching -----------------------------------------------------------------------------

namespace {

// The first manifold with contacts between two live bodies for which match(body0, body1)
// holds, in index order.
template <class Match>
bool AnyTouching(const Extension& e, Match match) {
  if (!e.dispatcher) return false;
  for (int i = 0, n = e.dispatcher->getNumManifolds(); i < n; ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const BodyRecord* a = Extension::RecordOf(m->getBody0());
    const BodyRecord* b = Extension::RecordOf(m->getBody1());
    if (a && b && !a->dead && !b->dead && match(*a, *b)) return true;
  }
  return false;
}

}  // namespace

bool Extension::BodyTouchingBody(int32_t id1, int32_t id2) {
  return AnyTouching(*this, [&](const BodyRecord& a, const BodyRecord& b) {
    return (a.id == id1 && b.id == id2) || (a.id == id2 && b.id == id1);
  });
}

bool Extension::BodyTouchingType(int32_t id, int32_t type) {
  return AnyTouching(*this, [&](const BodyRecord& a, const BodyRecord& b) {
    return (a.id == id && b.type == type) || (b.id == id && a.type == type);
  });
}

// --- current collision --------------------------------------------------------------------

int32_t Extension::ColBody1ID() { return pairBodyIdA; }
int32_t Extension::ColBody2ID() { return pairBodyIdB; }
float Extension::ColPointAX() { return contactPointA.x(); }
float Extension::ColPointAY() { return contactPointA.y(); }
float Extension::ColPointAZ() { return contactPointA.z(); }
float Extension::ColPointBX() { return contactPointB.x(); }
float Extension::ColPointBY() { return contactPointB.y(); }
float Extension::ColPointBZ() { return contactPointB.z(); }
float Extension::ColNormalX() { return contactNormalB.x(); }
float Extension::ColNormalY() { return contactNormalB.y(); }
float Extension::ColNormalZ() { return contactNormalB.z(); }
float Extension::ColImpulse() { return contactImpulse; }
float Extension::ColFriction() { return contactFriction; }
float Extension::ColRestitution() { return contactRestitution; }
