#include "extension.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "aligned.h"
#include "bodies.h"
#include "broadphase.h"
#include "btBulletDynamicsCommon.h"
#include "BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h"
#include "dispatcher.h"
#include "dynamics_world.h"
#include "frame/extension_link.h"
#include "quorvel_identity.h"

// The host's record, or the defaults when it is missing or too short to hold the settings.
static QuorvelEditData SettingsFrom(const void* editData) {
  QuorvelEditData d = DefaultQuorvelEditData();
  if (editData) {
    uint32_t size = static_cast<const EditHeader*>(editData)->editSize;
    if (size >= offsetof(QuorvelEditData, editMenus))
      std::memcpy(&d, editData, offsetof(QuorvelEditData, editMenus));
  }
  return d;
}

// --- instance registry ----------------------------------------------------------------------
// Pose records hand a binder context back to the module; only a live Extension is used.

static std::vector<const void*>& LiveInstances() {
  static std::vector<const void*> live;
  return live;
}

bool Extension::IsLive(const void* extension) {
  const auto& live = LiveInstances();
  return extension && std::find(live.begin(), live.end(), extension) != live.end();
}

// --- construction ---------------------------------------------------------------------------

// The sweep-and-prune box: an axis whose bounds are not finite or not increasing would
// quantise every object to one end and silently lose collisions, so it takes the defaults.
static void WorldBox(const QuorvelEditData& s, btVector3& lo, btVector3& hi) {
  for (int i = 0; i < 3; ++i) {
    float a = s.worldMin[i], b = s.worldMax[i];
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) {
      a = -1000.0f;
      b = 1000.0f;
    }
    lo[i] = a;
    hi[i] = b;
  }
}

Extension::Extension(HostObjectHeader* rd, const void* editData, const CreationRecord*)
    : runData(rd), runHeader(rd ? rd->runHeader : nullptr), frameRuntime(rd) {
  QuorvelEditData s = SettingsFrom(editData);
  // Only 0 and 1 name a broadphase; anything else builds the tree and says so.
  broadphaseType = s.broadphase == 1 ? 1 : 0;
  timeStep = s.timeStep;
  maxSubSteps = s.maxSubSteps;
  numIterations = s.numIterations;
  warmStarting = s.warmStarting == 1;
  useCCD = s.useCCD == 1;
  useSplitImpulse = s.useSplitImpulse == 1;
  autoUpdate = s.autoUpdate == 1;
  for (int i = 0; i < 3; ++i) resetGravity[i] = s.gravity[i];

  if (broadphaseType == 1) {
    btVector3 lo, hi;
    WorldBox(s, lo, hi);
    broadphase = aligned::New<SweepAndPrune>(lo, hi, static_cast<unsigned short>(kMaxSweepHandles),
                                             nullptr, false);
  } else {
    broadphase = aligned::New<AabbTree>(nullptr);
  }
  collisionConfiguration =
      aligned::New<btDefaultCollisionConfiguration>(btDefaultCollisionConstructionInfo());
  if (collisionConfiguration) dispatcher = aligned::New<CustomCollisionDispatcher>(collisionConfiguration);
  if (dispatcher) dispatcher->SetExtension(this);
  solver = aligned::New<btSequentialImpulseConstraintSolver>();
  if (broadphase && dispatcher && solver)
    world = aligned::New<DynamicsWorld>(dispatcher, broadphase, solver, collisionConfiguration);
  if (!world) {
    // Nothing half-made: without a world the parts are of no use.
    aligned::Delete(solver);
    aligned::Delete(dispatcher);
    aligned::Delete(collisionConfiguration);
    aligned::Delete(broadphase);
    solver = nullptr;
    dispatcher = nullptr;
    collisionConfiguration = nullptr;
    broadphase = nullptr;
    return;
  }
  world->setGravity(btVector3(s.gravity[0], s.gravity[1], s.gravity[2]));
  btContactSolverInfo& info = world->getSolverInfo();
  info.m_solverMode = warmStarting ? (SOLVER_SIMD | SOLVER_USE_WARMSTARTING) : SOLVER_SIMD;
  info.m_numIterations = numIterations;
  info.m_splitImpulse = useSplitImpulse ? 1 : 0;
  world->getDispatchInfo().m_useContinuous = useCCD;
  // Without it the dispatcher has no algorithm for GImpact shapes: they collide with nothing.
  btGImpactCollisionAlgorithm::registerAlgorithm(dispatcher);
}

Extension::~Extension() {
  destroying = true;
  if (world) {
    {
      BusyScope scope(*this);
      RetireAllConstraints();
      BodyDeleteAll();
    }
    while (!deferred.Empty()) RunDeferredWork(*this);
  }
  // Shapes after the bodies that used them, meshes after the shapes over them.
  for (btCollisionShape* shape : shapes) aligned::Delete(shape);
  for (btTriangleMesh* mesh : triangleMeshes) aligned::Delete(mesh);
  for (btTriangleMesh* mesh : gimpactMeshes) aligned::Delete(mesh);
  ClearCollisionPairs();
  for (RayHitRecord* r : rayHits) aligned::Delete(r);
  aligned::Free(multiSpherePositions);
  aligned::Free(multiSphereRadii);
  aligned::Delete(world);
  aligned::Delete(solver);
  aligned::Delete(dispatcher);
  aligned::Delete(collisionConfiguration);
  aligned::Delete(broadphase);
  auto& live = LiveInstances();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void* Extension::operator new(size_t size, const std::nothrow_t&) noexcept {
  return aligned::Allocate(size);
}
void Extension::operator delete(void* p) noexcept { aligned::Free(p); }
void Extension::operator delete(void* p, const std::nothrow_t&) noexcept { aligned::Free(p); }

// --- per frame ------------------------------------------------------------------------------

int32_t Extension::Handle() {
  if (world && autoUpdate) WorldUpdate();
  sensorFlag = 0;
  pairBodyIdA = pairBodyIdB = -1;
  manifoldLoopIndex = contactLoopIndex = -1;
  rayCandidateType = -1;
  rayIgnoreFlag = 0;
  rayHitBodyId = -1;
  queryResults.clear();
  queryLoopIndex = queryLoopBodyId = -1;
  return 0;
}

// --- lookups --------------------------------------------------------------------------------

btCollisionShape* Extension::FindShape(int32_t id) const {
  auto it = shapeMap.find(id);
  return it == shapeMap.end() ? nullptr : it->second;
}

btRigidBody* Extension::FindBody(int32_t id) const {
  auto it = bodyMap.find(id);
  return it == bodyMap.end() ? nullptr : it->second;
}

btTypedConstraint* Extension::FindConstraint(int32_t id) const {
  auto it = constraintMap.find(id);
  return it == constraintMap.end() ? nullptr : it->second;
}

// Shape i is element i of `shapes` (no shape goes before "World - Reset" empties both): the
// check needs no hashing.
int32_t Extension::FindShapeId(const btCollisionShape* shape) const {
  if (!shape) return -1;
  int32_t id = shape->getUserIndex();
  return id >= 0 && size_t(id) < shapes.size() && shapes[size_t(id)] == shape ? id : -1;
}

BodyRecord* Extension::RecordOf(const void* collisionObject) {
  auto* object = static_cast<const btCollisionObject*>(collisionObject);
  return object ? static_cast<BodyRecord*>(object->getUserPointer()) : nullptr;
}

// --- the frame's side -----------------------------------------------------------------------

Extension* NewExtension(HostObjectHeader* rd, void* editData, CreationRecord* creation) {
  Extension* e = nullptr;
  try {
    auto& live = LiveInstances();
    live.reserve(live.size() + 1);
    e = new (std::nothrow) Extension(rd, editData, creation);
    if (e) live.push_back(e);
  } catch (...) {
    delete e;
    e = nullptr;
  }
  return e;
}

void DeleteExtension(Extension* e) { delete e; }

int32_t HandleExtension(Extension* e) { return e->Handle(); }

const ExtensionModuleInfo& ExtensionInfo() { return kQuorvelModuleInfo; }
