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
// Each walks the ids there were when it began, in ascending order: an element deleted by an
// event is skipped, one made by an event is not visited, and a reset ends the walk.

void Extension::EnumerationsEnumerateShapes() {
  const uint32_t generation = resetGeneration;
  for (int32_t id : SortedIds(shapeMap)) {
    btCollisionShape* shape = FindShape(id);
    if (!shape) continue;
    currentShape = shape;
    frameRuntime.GenerateEvent(kShapeCondition);
    if (resetGeneration != generation) return;
  }
}

void Extension::EnumerationsEnumerateBodies() {
  const uint32_t generation = resetGeneration;
  for (int32_t id : SortedIds(bodyMap)) {
    btRigidBody* body = FindBody(id);
    if (!body) continue;
    selectedBody = body;
    frameRuntime.GenerateEvent(kBodyCondition);
    if (resetGeneration != generation) return;
  }
}

void Extension::EnumerationsEnumerateConstraints() {
  const uint32_t generation = resetGeneration;
  for (int32_t id : SortedIds(constraintMap)) {
    btTypedConstraint* constraint = FindConstraint(id);
    if (!constraint) continue;
    selectedConstraint = constraint;
    frameRuntime.GenerateEvent(kConstraintCondition);
    if (resetGeneration != generation) return;
  }
}

// The three walks in order; a reset inside one ends them all.
void Extension::EnumerationsEnumerateAll() {
  const uint32_t generation = resetGeneration;
  EnumerationsEnumerateShapes();
  if (resetGeneration != generation) return;
  EnumerationsEnumerateBodies();
  if (resetGeneration != generation) return;
  EnumerationsEnumerateConstraints();
}
