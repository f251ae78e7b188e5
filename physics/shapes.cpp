// Shapes: the registry, the primitive, multi-sphere, compound and plane shapes, margin
// and scaling, and the shape conditions and expressions.
#include <cmath>
#include <cstdint>
#include <vector>

#include "aligned.h"
#include "btBulletDynamicsCommon.h"
#include "extension.h"
#include "finite.h"
#include "meshes.h"
#include "shapes.h"

// --- registry ---------------------------------------------------------------------------------

bool Extension::RegisterShape(btCollisionShape* shape) {
  if (!shape) return false;
  if (destroying) {
    aligned::Delete(shape);
    return false;
  }
  try {
    shapes.push_back(shape);
  } catch (...) {
    aligned::Delete(shape);
    return false;
  }
  try {
    shapeMap.emplace(nextShapeId, shape);
  } catch (...) {
    shapes.pop_back();
    aligned::Delete(shape);
    return false;
  }
  shape->setUserIndex(nextShapeId);  // the reverse lookup of FindShapeId
  ++shapeCount;
  ++nextShapeId;
  currentShape = shape;
  return true;
}

void Extension::ShapeSelect(int32_t id) {
  if (btCollisionShape* shape = FindShape(id)) currentShape = shape;
}

// --- primitives -------------------------------------------------------------------------------

// Contacts with a shape of a size that is not finite come out not finite, and Bullet's
// manifold then indexes its point cache at -1: such a shape is not made. Every finite
// value goes to Bullet as it comes.

void Extension::ShapeNewBox(float x, float y, float z) {
  if (!Finite(x, y, z)) return;
  RegisterShape(aligned::New<btBoxShape>(btVector3(x, y, z)));
}
void Extension::ShapeNewSphere(float radius) {
  if (!Finite(radius)) return;
  RegisterShape(aligned::New<btSphereShape>(radius));
}
void Extension::ShapeNewCapsule(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btCapsuleShape>(radius, height));
}
void Extension::ShapeNewCapsuleX(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btCapsuleShapeX>(radius, height));
}
void Extension::ShapeNewCapsuleZ(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btCapsuleShapeZ>(radius, height));
}
// The three values are the x, y and z half extents for every axis class.
void Extension::ShapeNewCylinder(float x, float y, float z) {
  if (!Finite(x, y, z)) return;
  RegisterShape(aligned::New<btCylinderShape>(btVector3(x, y, z)));
}
void Extension::ShapeNewCylinderX(float x, float y, float z) {
  if (!Finite(x, y, z)) return;
  RegisterShape(aligned::New<btCylinderShapeX>(btVector3(x, y, z)));
}
void Extension::ShapeNewCylinderZ(float x, float y, float z) {
  if (!Finite(x, y, z)) return;
  RegisterShape(aligned::New<btCylinderShapeZ>(btVector3(x, y, z)));
}
void Extension::ShapeNewCone(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btConeShape>(radius, height));
}
void Extension::ShapeNewConeX(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btConeShapeX>(radius, height));
}
void Extension::ShapeNewConeZ(float radius, float height) {
  if (!Finite(radius, height)) return;
  RegisterShape(aligned::New<btConeShapeZ>(radius, height));
}
void Extension::ShapeNewStaticPlane(float x, float y, float z, float constant) {
  if (!Finite(x, y, z, constant)) return;
  RegisterShape(aligned::New<btStaticPlaneShape>(btVector3(x, y, z), constant));
}
void Extension::ShapeNewCompound() { RegisterShape(aligned::New<btCompoundShape>(true)); }

// --- multi-sphere -----------------------------------------------------------------------------

namespace {
void CloseMultiSphere(Extension& e) {
  aligned::Free(e.multiSpherePositions);
  aligned::Free(e.multiSphereRadii);
  e.multiSpherePositions = nullptr;
  e.multiSphereRadii = nullptr;
  e.multiSphereCapacity = 0;
  e.multiSphereCount = 0;
}
}  // namespace

// A count that cannot be allocated (negative, or a size past the address space) leaves
// the collection closed. Zero opens one that takes no sphere.
void Extension::ShapeMultiSphereBegin(int32_t count) {
  CloseMultiSphere(*this);
  if (count < 0 || uint64_t(count) * sizeof(btVector3) > uint64_t(INT32_MAX)) return;
  size_t n = count > 0 ? size_t(count) : 1;
  multiSpherePositions = static_cast<btVector3*>(aligned::Allocate(n * sizeof(btVector3)));
  multiSphereRadii = static_cast<float*>(aligned::Allocate(n * sizeof(float)));
  if (!multiSpherePositions || !multiSphereRadii) {
    CloseMultiSphere(*this);
    return;
  }
  multiSphereCapacity = count;
}

// A sphere that is not finite is dropped, as a shape of that size would not be made.
void Extension::ShapeMultiSphereAdd(float x, float y, float z, float radius) {
  if (!Finite(x, y, z, radius)) return;
  if (!multiSpherePositions || !multiSphereRadii || multiSphereCount >= multiSphereCapacity) return;
  multiSpherePositions[multiSphereCount] = btVector3(x, y, z);  // w is 0
  multiSphereRadii[multiSphereCount] = radius;
  ++multiSphereCount;
}

// Bullet copies the spheres. Without one there is no shape to make: nothing is made and
// no id spent. Should the shape not be made, the collection stays open as it was.
void Extension::ShapeMultiSphereEnd() {
  if (!multiSpherePositions || !multiSphereRadii) return;
  if (multiSphereCount == 0) {
    CloseMultiSphere(*this);
    return;
  }
  auto* shape = aligned::New<btMultiSphereShape>(multiSpherePositions, multiSphereRadii,
                                                 int(multiSphereCount));
  if (shape && RegisterShape(shape)) CloseMultiSphere(*this);
}

// --- compound ---------------------------------------------------------------------------------

namespace {
// True when `shape` is `target` or holds it at any depth. Each compound is looked into
// once, so shared children do not multiply the walk.
bool Holds(btCollisionShape* shape, const btCollisionShape* target) {
  std::vector<btCollisionShape*> open{shape}, seen;
  while (!open.empty()) {
    btCollisionShape* s = open.back();
    open.pop_back();
    if (s == target) return true;
    if (!s->isCompound()) continue;
    bool visited = false;
    for (btCollisionShape* v : seen) visited = visited || v == s;
    if (visited) continue;
    seen.push_back(s);
    auto* compound = static_cast<btCompoundShape*>(s);
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      open.push_back(compound->getChildShape(i));
  }
  return false;
}
}  // namespace

btTransform CompoundChildTransform(float x, float y, float z, float yaw, float pitch, float roll) {
  btTransform t;
  t.setIdentity();
  t.setOrigin(btVector3(x, y, z));
  btQuaternion q;
  q.setEuler(yaw, pitch, roll);
  t.getBasis().setRotation(q);
  return t;
}

// Angles in radians, Bullet's convention (yaw about Y, pitch about X, roll about Z). A
// compound never holds itself: scaling and collision would recurse without end.
void Extension::ShapeCompoundAddChild(int32_t childId, float x, float y, float z, float yaw,
                                      float pitch, float roll) {
  if (!currentShape || currentShape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return;
  btCollisionShape* child = FindShape(childId);
  if (!child || Holds(child, currentShape)) return;
  static_cast<btCompoundShape*>(currentShape)
      ->addChildShape(CompoundChildTransform(x, y, z, yaw, pitch, roll), child);
}

// --- margin and scaling -----------------------------------------------------------------------

// A margin that is not finite spoils contacts as a size that is not finite does.
void Extension::ShapeSetCollisionMargin(float margin) {
  if (!currentShape || !Finite(margin)) return;
  currentShape->setMargin(margin);
  RefitGImpactShape(currentShape);
}

// Box, cylinder, capsule and compound divide by the old scaling: a zero or non-finite
// component would poison the shape for good.
void Extension::ShapeSetLocalScaling(float x, float y, float z) {
  if (!currentShape) return;
  for (float v : {x, y, z})
    if (!std::isfinite(v) || v == 0.0f) return;
  currentShape->setLocalScaling(btVector3(x, y, z));
  RefitGImpactShape(currentShape);
}

// --- conditions -------------------------------------------------------------------------------

namespace {
// The shape's Bullet type, or -1 when the id names no shape.
int TypeOf(const Extension& e, int32_t id) {
  btCollisionShape* shape = e.FindShape(id);
  return shape ? shape->getShapeType() : -1;
}
}  // namespace

bool Extension::ShapeIsValid(int32_t id) { return FindShape(id) != nullptr; }
bool Extension::ShapeIsCompound(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isCompound(t);
}
bool Extension::ShapeIsConcave(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isConcave(t);
}
bool Extension::ShapeIsConvex(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isConvex(t);
}
bool Extension::ShapeIsConvex2d(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isConvex2d(t);
}
bool Extension::ShapeIsInfinite(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isInfinite(t);
}
bool Extension::ShapeIsNonMoving(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isNonMoving(t);
}
bool Extension::ShapeIsPolyhedral(int32_t id) {
  int t = TypeOf(*this, id);
  return t >= 0 && btBroadphaseProxy::isPolyhedral(t);
}

// --- expressions ------------------------------------------------------------------------------

int32_t Extension::ShapesLastCreatedID() { return nextShapeId - 1; }

int32_t Extension::ShapesIDFromIndex(int32_t index) {
  if (index < 0 || index >= shapeCount || size_t(index) >= shapes.size()) return -1;
  return FindShapeId(shapes[size_t(index)]);
}

int32_t Extension::NumShapes() { return shapeCount; }

namespace {
// Corner `upper` of the shape's own box (identity transform), axis `axis`; 0.0 for an id
// that names no shape.
float AabbCorner(const Extension& e, int32_t id, bool upper, int axis) {
  btCollisionShape* shape = e.FindShape(id);
  if (!shape) return 0.0f;
  btTransform identity;
  identity.setIdentity();
  btVector3 lo, hi;
  shape->getAabb(identity, lo, hi);
  return upper ? hi[axis] : lo[axis];
}
}  // namespace

float Extension::ShapeAABBMinX(int32_t id) { return AabbCorner(*this, id, false, 0); }
float Extension::ShapeAABBMinY(int32_t id) { return AabbCorner(*this, id, false, 1); }
float Extension::ShapeAABBMinZ(int32_t id) { return AabbCorner(*this, id, false, 2); }
float Extension::ShapeAABBMaxX(int32_t id) { return AabbCorner(*this, id, true, 0); }
float Extension::ShapeAABBMaxY(int32_t id) { return AabbCorner(*this, id, true, 1); }
float Extension::ShapeAABBMaxZ(int32_t id) { return AabbCorner(*this, id, true, 2); }

float Extension::ShapeBoundingSphere(int32_t id) {
  btCollisionShape* shape = FindShape(id);
  if (!shape) return 0.0f;
  btVector3 centre;
  btScalar radius;
  shape->getBoundingSphere(centre, radius);
  return radius;
}

float Extension::ShapeMargin(int32_t id) {
  btCollisionShape* shape = FindShape(id);
  return shape ? shape->getMargin() : 0.0f;
}

float Extension::ShapeLocalScalingX(int32_t id) {
  btCollisionShape* shape = FindShape(id);
  return shape ? shape->getLocalScaling().x() : 0.0f;
}
float Extension::ShapeLocalScalingY(int32_t id) {
  btCollisionShape* shape = FindShape(id);
  return shape ? shape->getLocalScaling().y() : 0.0f;
}
float Extension::ShapeLocalScalingZ(int32_t id) {
  btCollisionShape* shape = FindShape(id);
  return shape ? shape->getLocalScaling().z() : 0.0f;
}
