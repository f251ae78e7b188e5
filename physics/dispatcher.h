// The world's collision dispatcher. It knows its Extension (set right after construction,
// before the world exists), through which the collision rules reach the type table.
#pragma once

#include "BulletCollision/CollisionDispatch/btCollisionDispatcher.h"

class Extension;

class CustomCollisionDispatcher : public btCollisionDispatcher {
 public:
  explicit CustomCollisionDispatcher(btCollisionConfiguration* configuration)
      : btCollisionDispatcher(configuration) {}
  ~CustomCollisionDispatcher() override {}

  void SetExtension(Extension* e) { extension_ = e; }
  Extension* extension() const { return extension_; }

  // Bullet asks it, inside a step, whether a pair with a manifold gets a contact response:
  // the pair's collision rule decides (physics/collisions.cpp).
  bool needsResponse(const btCollisionObject* body0, const btCollisionObject* body1) override;

 private:
  Extension* extension_ = nullptr;
};
