// Queries and enumerations: the bodies touching a body or a type, read from the contact
// manifolds the last step left, with a loop over the results (condition 45); and a walk of
// every shape, body and constraint (conditions 42, 43, 44).
//
// The events of these walks may delete, create or reset anything. The walks hold no
// pointer across an event: the enumerations copy the ids first and look each up again
// before making it current, the result loop counts the results again after every event.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

namespace {

constexpr int kShapeCondition = 42;
constexpr int kBodyCondition = 43;
constexpr int kConstraintCondition = 44;
constexpr int kResultLoopCondition = 45;

// The map's ids in ascending order.
template <class Map>
std::vector<int32_t> SortedIds(const Map& map) {
  std::vector<int32_t> ids;
  ids.reserve(map.size());
  for (const auto& entry : map) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The ids of the bodies that touch a body `matches` accepts, in manifold order: for every
// manifold with contacts, body 1 when body 0 matches, then body 0 when body 1 matches.
// Manifolds that name a body deleted meanwhile (still in Bullet's lists while a scope is
// open) are left out.
template <class Matches>
std::vector<int32_t> Touching(const Extension& e, Matches matches) {
  std::vector<int32_t> found;
  if (!e.world) return found;
  btDispatcher* dispatcher = e.world->getDispatcher();
  const int count = dispatcher->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() <= 0) continue;
    const BodyRecord* a = Extension::RecordOf(m->getBody0());
    const BodyRecord* b = Extension::RecordOf(m->getBody1());
    if (!a || !b || a->dead || b->dead) continue;
    if (matches(*a)) found.push_back(b->id);
    if (matches(*b)) found.push_back(a->id);
  }
  return found;
}

}  // namespace

// --- queries --------------------------------------------------------------------------------

void Extension::QueriesCollectBodiesTouchingBody(int32_t id) {
  queryResults.clear();
  std::vector<int32_t> found = Touching(*this, [id](const BodyRecord& r) { return r.id == id; });
  queryResults.swap(found);
}

void Extension::QueriesCollectBodiesTouchingType(int32_t type) {
  queryResults.clear();
  std::vector<int32_t> found =
      Touching(*this, [type](const BodyRecord& r) { return r.type == type; });
  queryResults.swap(found);
}

// By position, counted again after every event (the events may collect anew). A reset ends
// the loop: the remaining ids named bodies of the old world, and new bodies take them again.
void Extension::QueriesLoopResults() {
  if (queryResults.empty()) return;
  const uint32_t generation = resetGeneration;
  for (size_t i = 0; i < queryResults.size(); ++i) {
    queryLoopIndex = int32_t(i);
    queryLoopBodyId = queryResults[i];
    selectedBody = FindBody(queryLoopBodyId);
    frameRuntime.GenerateEvent(kResultLoopCondition);
    if (resetGeneration != generation) break;
  }
  queryLoopIndex = queryLoopBodyId = -1;
}

int32_t Extension::QueriesNumResults() { return int32_t(queryResults.size()); }
int32_t Extension::QueriesLoopIndex() { return queryLoopIndex; }
int32_t Extension::QueriesLoopBodyID() { return queryLoopBodyId; }
int32_t Extension::QueriesDirectBodyID(int32_t index) {
  return index >= 0 && size_t(index) < queryResults.size() ? queryResults[size_t(index)] : -1;
}

// --- enumerations ---------------------------------------------------------------------------

namespace {

// Raises `condition` for each id the map had when the walk began, in ascending order, with
// the element made current by `select` first: an element deleted by an event is skipped,
// one made by an event is not visited. False when a reset inside ended the walk.
template <class Map, class Select>
bool Walk(Extension& e, const Map& map, int condition, Select select) {
  const uint32_t generation = e.resetGeneration;
  for (int32_t id : SortedIds(map)) {
    const auto it = map.find(id);
    if (it == map.end() || !it->second) continue;
    select(it->second);
    e.frameRuntime.GenerateEvent(condition);
    if (e.resetGeneration != generation) return false;
  }
  return true;
}

bool WalkShapes(Extension& e) {
  return Walk(e, e.shapeMap, kShapeCondition, [&e](btCollisionShape* s) { e.currentShape = s; });
}
bool WalkBodies(Extension& e) {
  return Walk(e, e.bodyMap, kBodyCondition, [&e](btRigidBody* b) { e.selectedBody = b; });
}
bool WalkConstraints(Extension& e) {
  return Walk(e, e.constraintMap, kConstraintCondition,
              [&e](btTypedConstraint* c) { e.selectedConstraint = c; });
}

}  // namespace

void Extension::EnumerationsEnumerateShapes() { WalkShapes(*this); }
void Extension::EnumerationsEnumerateBodies() { WalkBodies(*this); }
void Extension::EnumerationsEnumerateConstraints() { WalkConstraints(*this); }
// The three walks in order; a reset inside one ends them all.
void Extension::EnumerationsEnumerateAll() {
  WalkShapes(*this) && WalkBodies(*this) && WalkConstraints(*this);
}
