// The broadphases of the world: Bullet's own, given each body's bounds with every axis's
// two corners in order.
//
// A shape of a negative size (a box's half extent) has bounds whose minimum lies above the
// maximum. The sweep and prune's handle update faults on such bounds, or corrupts its edge
// lists for the bodies that come after; the tree takes them as they are. Ordered here, both
// broadphases hold the same box the shape's collision uses.
#pragma once

#include <utility>

#include "BulletCollision/BroadphaseCollision/btAxisSweep3.h"
#include "BulletCollision/BroadphaseCollision/btDbvtBroadphase.h"

template <class Base>
class OrderedBoundsBroadphase : public Base {
 public:
  using Base::Base;

  btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                 void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                 btDispatcher* dispatcher) override {
    btVector3 lo = aabbMin, hi = aabbMax;
    Order(lo, hi);
    return Base::createProxy(lo, hi, shapeType, userPtr, collisionFilterGroup, collisionFilterMask,
                             dispatcher);
  }

  void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
               btDispatcher* dispatcher) override {
    btVector3 lo = aabbMin, hi = aabbMax;
    Order(lo, hi);
    Base::setAabb(proxy, lo, hi, dispatcher);
  }

 private:
  static void Order(btVector3& lo, btVector3& hi) {
    for (int i = 0; i < 3; ++i)
      if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
  }
};

using SweepAndPrune = OrderedBoundsBroadphase<btAxisSweep3>;
using AabbTree = OrderedBoundsBroadphase<btDbvtBroadphase>;
