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

 private:
  Extension* extension_ = nullptr;
};
