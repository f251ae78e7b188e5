// A plain Bullet world built as the object builds its own from a new record (tree
// broadphase, warm starting, continuous collision, 10 iterations, no split impulse, gravity
// -10): the oracle of the twin-world tests, which build the same scene in both.
#pragma once

#include <memory>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "physics/bodies.h"

struct TwinWorld {
  btDefaultCollisionConfiguration configuration{btDefaultCollisionConstructionInfo()};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> constraints;  // in the world

  TwinWorld() {
    world.setGravity(btVector3(0, -10, 0));
    world.getSolverInfo().m_solverMode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_splitImpulse = 0;
    world.getDispatchInfo().m_useContinuous = true;
  }
  ~TwinWorld() {
    for (auto& c : constraints) world.removeConstraint(c.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  btCollisionShape* Add(btCollisionShape* s) {
    shapes.emplace_back(s);
    return s;
  }
  // As "Body - New Body" with friction 0.5 and restitution 0: the start pose from the
  // object's own builder, angles in degrees.
  btRigidBody& Body(btCollisionShape* shape, float x, float y, float z, float mass, float yaw = 0,
                    float pitch = 0, float roll = 0) {
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
    motions.emplace_back(new btDefaultMotionState(BodyStartTransform(x, y, z, yaw, pitch, roll)));
    btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
    info.m_friction = 0.5f;
    info.m_restitution = 0;
    bodies.emplace_back(new btRigidBody(info));
    world.addRigidBody(bodies.back().get());
    return *bodies.back();
  }
};
