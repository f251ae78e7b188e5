// A plain Bullet world built the way the object builds its world from a new record (tree
// broadphase, or the sweep and prune over the default box, warm starting, continuous collision on, 10 iterations, no split impulse,
// gravity -10). Bodies made in the same order and from the same numbers as the object's
// give the same poses, manifolds, contact points and joint impulses, bit for bit: the oracle
// of the twin-world tests.
#pragma once

#include <memory>
#include <vector>

#include "btBulletDynamicsCommon.h"

class TwinWorld {
 public:
  // broadphaseType as the record's: 1 the sweep and prune, anything else the tree.
  explicit TwinWorld(int broadphaseType = 0);
  ~TwinWorld();
  TwinWorld(const TwinWorld&) = delete;
  TwinWorld& operator=(const TwinWorld&) = delete;

  // The twin takes the shape over.
  btCollisionShape* Add(btCollisionShape* shape);
  // A new empty mesh the twin owns (32-bit indices, three-component vertices).
  btTriangleMesh* Mesh();
  btCollisionShape* Box(float hx, float hy, float hz) {
    return Add(new btBoxShape(btVector3(hx, hy, hz)));
  }
  btCollisionShape* Sphere(float radius) { return Add(new btSphereShape(radius)); }
  btCollisionShape* Plane(float nx, float ny, float nz, float constant) {
    return Add(new btStaticPlaneShape(btVector3(nx, ny, nz), constant));
  }
  // As "Body - New Body" (angles in degrees).
  btRigidBody* Body(btCollisionShape* shape, float x, float y, float z, float mass, float yaw = 0,
                    float pitch = 0, float roll = 0, float friction = 0.5f, float restitution = 0);
  // A step as "World - Update" makes it; the internal sub-steps it ran (counted by Bullet's
  // tick callback).
  int Step(float timeStep, int maxSubSteps);
  // The manifolds joining two bodies, in the dispatcher's order.
  std::vector<btPersistentManifold*> ManifoldsOf(const btCollisionObject* a,
                                                 const btCollisionObject* b);

  btDefaultCollisionConfiguration configuration{btDefaultCollisionConstructionInfo()};
  btCollisionDispatcher dispatcher{&configuration};
  std::unique_ptr<btBroadphaseInterface> broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  std::vector<std::unique_ptr<btRigidBody>> bodies;            // in making order
  std::vector<std::unique_ptr<btTypedConstraint>> constraints;  // added by the test, removed first

 private:
  std::vector<std::unique_ptr<btTriangleMesh>> meshes_;  // outlive the shapes over them
  std::vector<std::unique_ptr<btCollisionShape>> shapes_;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions_;
  int subSteps_ = 0;
};
