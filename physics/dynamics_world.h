// The object's dynamics world: Bullet's discrete world with the few protected operations
// the object needs.
#pragma once

#include "btBulletDynamicsCommon.h"

class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  // Predictive (continuous-collision) manifolds name their bodies until the next sub-step
  // releases them; a body must not leave the world while one names it.
  void ReleasePredictiveContacts() { releasePredictiveContacts(); }
};
