// Constraints: the deletion paths every family uses (one constraint, those of a body, all).
#include <algorithm>

#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

void Extension::RetireConstraint(btTypedConstraint* c) {
  if (!c) return;
  auto it = constraintMap.find(c->getUserConstraintId());
  if (it == constraintMap.end() || it->second != c) return;  // already gone
  constraintMap.erase(it);
  --constraintCount;
  if (selectedConstraint == c) selectedConstraint = nullptr;
  auto& adds = deferred.constraintAdds;
  adds.erase(std::remove(adds.begin(), adds.end(), c), adds.end());
  BusyScope scope(*this);
  deferred.constraintRemovals.push_back(c);  // room made when the constraint was
}

// Constraints made with collisions between their bodies left on are in no body's list,
// so the map is what is walked.
void Extension::RetireConstraintsOf(const btRigidBody* body) {
  for (auto it = constraintMap.begin(); it != constraintMap.end();) {
    btTypedConstraint* c = it->second;
    ++it;  // RetireConstraint erases c's entry only
    if (&c->getRigidBodyA() == body || &c->getRigidBodyB() == body) RetireConstraint(c);
  }
}

void Extension::RetireAllConstraints() {
  BusyScope scope(*this);
  for (auto it = constraintMap.begin(); it != constraintMap.end();) {
    btTypedConstraint* c = it->second;
    ++it;
    RetireConstraint(c);
  }
  selectedConstraint = nullptr;
}
