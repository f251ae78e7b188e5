/*
 * Builds and steps a plain Bullet world whose settings are fixed in the constructor. Shapes,
 * meshes, motion states and bodies are held by the twin, while the world sees raw pointers to
 * them. Step counts sub-steps through a tick callback that reaches the counter by the world's user
 * info.
 */
#include "twin_world.h"

#include "physics/bodies.h"

namespace {
// Bullet calls this once for each internal sub-step; the user info is the address of subSteps_,
// given in the constructor.
void CountSubStep(btDynamicsWorld* world, btScalar) {
  ++*static_cast<int*>(world->getWorldUserInfo());
}
}  // namespace

static btBroadphaseInterface* NewBroadphase(int type) {
  if (type == 1)
    return new btAxisSweep3(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), 16384,
                            nullptr, false);
  return new btDbvtBroadphase();
}

TwinWorld::TwinWorld(int broadphaseType)
    : broadphase(NewBroadphase(broadphaseType)),
      world(&dispatcher, broadphase.get(), &solver, &configuration) {
  world.setInternalTickCallback(CountSubStep, &subSteps_);
  world.setGravity(btVector3(0, -10, 0));
  world.getSolverInfo().m_solverMode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;
  world.getSolverInfo().m_numIterations = 10;
  world.getSolverInfo().m_splitImpulse = 0;
  world.getDispatchInfo().m_useContinuous = true;
}

// The vectors are declared after world and so destroyed before it; world must let go of their
// pointers here. Constraints leave first because they refer to the bodies.
TwinWorld::~TwinWorld() {
  for (auto& c : constraints) world.removeConstraint(c.get());
  for (auto& b : bodies) world.removeRigidBody(b.get());
}

btCollisionShape* TwinWorld::Add(btCollisionShape* shape) {
  shapes_.emplace_back(shape);
  return shape;
}

btTriangleMesh* TwinWorld::Mesh() {
  meshes_.emplace_back(new btTriangleMesh(true, false));
  return meshes_.back().get();
}

btRigidBody* TwinWorld::Body(btCollisionShape* shape, float x, float y, float z, float mass,
                             float yaw, float pitch, float roll, float friction,
                             float restitution) {
  btVector3 inertia(0, 0, 0);
  // Bullet treats mass 0 as static, so the inertia stays zero and the shape is not asked for one.
  if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
  motions_.emplace_back(new btDefaultMotionState(BodyStartTransform(x, y, z, yaw, pitch, roll)));
  btRigidBody::btRigidBodyConstructionInfo info(mass, motions_.back().get(), shape, inertia);
  info.m_friction = friction;
  info.m_restitution = restitution;
  bodies.emplace_back(new btRigidBody(info));
  world.addRigidBody(bodies.back().get());
  return bodies.back().get();
}

int TwinWorld::Step(float timeStep, int maxSubSteps) {
  subSteps_ = 0;
  // Sub-steps are 1/60 s and Bullet carries the remainder over: on a new world 0.04 s runs 2 of
  // them, or 1 when maxSubSteps is 1.
  world.stepSimulation(timeStep, maxSubSteps, 1.0f / 60.0f);
  return subSteps_;
}

std::vector<btPersistentManifold*> TwinWorld::ManifoldsOf(const btCollisionObject* a,
                                                          const btCollisionObject* b) {
  std::vector<btPersistentManifold*> found;
  for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    // The dispatcher may hold the pair in either order, so both are matched.
    if ((m->getBody0() == a && m->getBody1() == b) || (m->getBody0() == b && m->getBody1() == a))
      found.push_back(m);
  }
  return found;
}
