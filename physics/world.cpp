// The world family: stepping, reset, the settings and their read-back.
#include <cmath>
#include <cstring>

#include "aligned.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

namespace {

// Bullet counts its sub-steps in an int of the accumulated time over 1/60 s: a step beyond
// this (or not finite) overflows it and leaves the world's clock wedged for good.
bool IsSteppable(float timeStep) {
  return std::isfinite(timeStep) && std::fabs(double(timeStep)) < 2147483648.0 / 60.0;
}

// Moves every pointer of `from` to the end of `to`. Taking the storage over when `to` is
// empty needs no memory; should an append find none, the objects are left unfreed rather
// than freed while something may still use them.
template <class T>
void Park(std::vector<T*>& from, std::vector<T*>& to) {
  if (to.empty()) {
    to.swap(from);
  } else {
    try {
      to.insert(to.end(), from.begin(), from.end());
    } catch (...) {
    }
  }
  from.clear();
}

// Extension::defaultRulesInStep for the length of a step.
class DefaultRulesScope {
 public:
  explicit DefaultRulesScope(Extension& e) : e_(e) { e_.defaultRulesInStep = e_.AllRulesDefault(); }
  ~DefaultRulesScope() { e_.defaultRulesInStep = false; }
  DefaultRulesScope(const DefaultRulesScope&) = delete;
  DefaultRulesScope& operator=(const DefaultRulesScope&) = delete;

 private:
  Extension& e_;
};

}  // namespace

void Extension::WorldUpdate() {
  // An update asked from an event of a running step (or ray test, or deletion) would step
  // the world inside itself: it does nothing.
  if (!world || busyDepth > 0 || !IsSteppable(timeStep)) return;
  BusyScope scope(*this);
  const uint32_t generation = resetGeneration;
  {
    DefaultRulesScope rules(*this);
    world->stepSimulation(timeStep, maxSubSteps, 1.0f / 60.0f);
  }
  // An evaluation event that reset the world left nothing to report.
  if (resetGeneration == generation) TrackCollisions();
  WriteLinkedPoses();
}

// Everything that exists at the call is settled, and the counters and tables are back at
// their start, before any remove callback runs: what a callback then makes gets its ids as
// after the reset and is kept.
void Extension::WorldReset() {
  BusyScope scope(*this);
  RetireAllConstraints();
  const size_t firstRetired = RetireAllBodies();
  // Shapes and meshes wait for the bodies still using them inside a running step.
  Park(shapes, deferred.parkedShapes);
  Park(triangleMeshes, deferred.parkedMeshes);
  Park(gimpactMeshes, deferred.parkedMeshes);
  shapeMap.clear();
  ClearCollisionPairs();
  for (RayHitRecord* r : rayHits) aligned::Delete(r);
  rayHits.clear();
  if (world) world->setGravity(btVector3(resetGravity[0], resetGravity[1], resetGravity[2]));
  std::memset(collisionTypeTable, 0, sizeof collisionTypeTable);
  shapeCount = nextShapeId = 0;
  bodyCount = nextBodyId = 0;
  constraintCount = nextConstraintId = 0;
  currentShape = nullptr;
  selectedBody = nullptr;
  selectedConstraint = nullptr;
  aligned::Free(multiSpherePositions);
  aligned::Free(multiSphereRadii);
  multiSpherePositions = nullptr;
  multiSphereRadii = nullptr;
  multiSphereCapacity = multiSphereCount = 0;
  pendingTriangleMesh = nullptr;
  pendingGImpactMesh = nullptr;
  sensorFlag = 0;
  rayIgnoreFlag = 0;
  rayCollisionGroup = 0;
  pairBodyIdA = pairBodyIdB = -1;
  manifoldLoopIndex = contactLoopIndex = -1;
  rayCandidateType = -1;
  rayHitBodyId = -1;
  rayFilterGroup = 1;
  rayFilterMask = -1;
  ++resetGeneration;
  CallRemoveCallbacks(firstRetired, deferred.bodyRemovals.size());
}

void Extension::WorldSetGravity(float x, float y, float z) {
  if (world) world->setGravity(btVector3(x, y, z));
}

void Extension::WorldSetTimeStep(float value) { timeStep = value; }

void Extension::WorldSetMaxSubSteps(int32_t value) { maxSubSteps = value; }

void Extension::WorldSetNumberOfIterations(int32_t value) {
  if (!world) return;
  world->getSolverInfo().m_numIterations = value;
  numIterations = value;
}

void Extension::WorldSetCCD(int32_t value) {
  if (!world) return;
  useCCD = value == 1;
  world->getDispatchInfo().m_useContinuous = useCCD;
}

void Extension::WorldSetSplitImpulse(int32_t value) {
  if (!world) return;
  useSplitImpulse = value == 1;
  world->getSolverInfo().m_splitImpulse = useSplitImpulse ? 1 : 0;
}

void Extension::WorldSetAutoUpdate(int32_t value) { autoUpdate = value == 1; }

int32_t Extension::BindID() { return int32_t(reinterpret_cast<uintptr_t>(this)); }

int32_t Extension::WorldBroadPhase() { return broadphaseType; }

float Extension::WorldGravityX() { return world ? world->getGravity().x() : 0.0f; }
float Extension::WorldGravityY() { return world ? world->getGravity().y() : 0.0f; }
float Extension::WorldGravityZ() { return world ? world->getGravity().z() : 0.0f; }

namespace {
// Corner `upper` of the broadphase's box, axis `axis`; 0.0 unless the world uses the
// sweep and prune (the tree has no box of its own).
float Boundary(const Extension& e, bool upper, int axis) {
  if (!e.world || e.broadphaseType != 1) return 0.0f;
  btVector3 lo, hi;
  e.broadphase->getBroadphaseAabb(lo, hi);
  return upper ? hi[axis] : lo[axis];
}
}  // namespace

float Extension::WorldBoundaryMinX() { return Boundary(*this, false, 0); }
float Extension::WorldBoundaryMinY() { return Boundary(*this, false, 1); }
float Extension::WorldBoundaryMinZ() { return Boundary(*this, false, 2); }
float Extension::WorldBoundaryMaxX() { return Boundary(*this, true, 0); }
float Extension::WorldBoundaryMaxY() { return Boundary(*this, true, 1); }
float Extension::WorldBoundaryMaxZ() { return Boundary(*this, true, 2); }

float Extension::WorldTimestep() { return timeStep; }
int32_t Extension::WorldMaxSubSteps() { return maxSubSteps; }
int32_t Extension::WorldNumIterations() { return numIterations; }
int32_t Extension::WorldCCDEnabled() { return world && useCCD ? 1 : 0; }
int32_t Extension::WorldSplitImpulseEnabled() { return world && useSplitImpulse ? 1 : 0; }
int32_t Extension::WorldAutoUpdateEnabled() { return world && autoUpdate ? 1 : 0; }
int32_t Extension::WorldWarmStartEnabled() { return world && warmStarting ? 1 : 0; }
