// Meshes: triangle-mesh and GImpact mesh shapes over meshes the Extension owns, built
// triangle by triangle or read from an OBJ file.
#include "meshes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "aligned.h"
#include "btBulletDynamicsCommon.h"
#include "BulletCollision/Gimpact/btGImpactShape.h"
#include "BulletCollision/Gimpact/btGImpactQuantizedBvh.h"
#include "extension.h"
#include "obj_reader.h"

namespace {

// A kind's fields: triangle meshes (actions 33 to 36) or GImpact meshes (37 to 40).
struct MeshKind {
  btTriangleMesh*& pending;
  std::vector<btTriangleMesh*>& meshes;
  int32_t& room;
  bool gimpact;
};
MeshKind TriangleMeshes(Extension& e) {
  return {e.pendingTriangleMesh, e.triangleMeshes, e.pendingTriangleMeshRoom, false};
}
MeshKind GImpactMeshes(Extension& e) {
  return {e.pendingGImpactMesh, e.gimpactMeshes, e.pendingGImpactMeshRoom, true};
}

// Nine floats and three indices a triangle, each array under 2 GiB.
constexpr int64_t kMaxMeshTriangles = INT32_MAX / 36;

// Bullet grows a mesh's arrays without looking whether the memory came, and would write
// through a null block. They are grown here instead, to `triangles`, once blocks of the
// same sizes were had (and given back): false, with the mesh unchanged, when they were not.
bool MakeRoom(btTriangleMesh* mesh, int32_t& room, int64_t triangles) {
  if (triangles <= room) return true;
  if (triangles > kMaxMeshTriangles) return false;
  const size_t floats = size_t(triangles) * 9, indices = size_t(triangles) * 3;
  void* vertexBlock = aligned::Allocate(floats * sizeof(float));
  void* indexBlock = vertexBlock ? aligned::Allocate(indices * sizeof(uint32_t)) : nullptr;
  aligned::Free(vertexBlock);
  aligned::Free(indexBlock);
  if (!indexBlock) return false;
  mesh->preallocateVertices(int(floats));  // counts scalars with three-component vertices
  mesh->preallocateIndices(int(indices));
  room = int32_t(triangles);
  return true;
}

// 32-bit indices, three-component vertices.
btTriangleMesh* NewMesh() { return aligned::New<btTriangleMesh>(true, false); }

// Bullet builds a shape's tree in arrays it grows without looking whether the memory came,
// and computes their byte counts in 32 bits. Blocks of the sizes the build holds at once
// are had (and given back) first: false when they cannot be.
bool TreeRoom(int64_t triangles, bool gimpact) {
  const uint64_t n = uint64_t(triangles);
  uint64_t first, second;
  if (gimpact) {
    // The primitives' boxes, and the quantized nodes built beside them.
    first = n * sizeof(GIM_BVH_DATA);
    second = 2 * n * sizeof(BT_QUANTIZED_BVH_NODE);
  } else {
    // The leaves, grown by doubling, and the contiguous nodes made beside them.
    uint64_t leaves = 1;
    while (leaves < n) leaves *= 2;
    first = leaves * sizeof(btOptimizedBvhNode);
    second = 2 * n * sizeof(btOptimizedBvhNode);
  }
  if (first > INT32_MAX || second > INT32_MAX) return false;
  void* a = aligned::Allocate(size_t(first));
  void* b = a ? aligned::Allocate(size_t(second)) : nullptr;
  aligned::Free(a);
  aligned::Free(b);
  return b != nullptr;
}

// The kind's shape over a mesh of at least one triangle (Bullet's tree builds of both
// kinds crash on an empty one); null when memory ran out.
btCollisionShape* NewMeshShape(btTriangleMesh* mesh, bool gimpact) {
  if (!TreeRoom(mesh->getNumTriangles(), gimpact)) return nullptr;
  if (!gimpact) return aligned::New<btBvhTriangleMeshShape>(mesh, false, true);
  auto* shape = aligned::New<btGImpactMeshShape>(mesh);
  if (shape) {
    shape->setMargin(0.05f);
    shape->updateBound();
  }
  return shape;
}

void Begin(Extension& e, MeshKind kind) {
  if (e.destroying || !EnsureRoom(kind.meshes, 1)) return;
  btTriangleMesh* mesh = NewMesh();
  if (!mesh) return;
  kind.meshes.push_back(mesh);  // room made above
  kind.pending = mesh;
  kind.room = 0;
}

void AddTriangle(MeshKind kind, const btVector3& a, const btVector3& b, const btVector3& c) {
  btTriangleMesh* mesh = kind.pending;
  if (!mesh) return;
  // One corner that is not finite spoils Bullet's tree over the whole mesh: every other
  // triangle of it would collide with nothing.
  for (const btVector3* v : {&a, &b, &c})
    if (!std::isfinite(v->x()) || !std::isfinite(v->y()) || !std::isfinite(v->z())) return;
  const int64_t count = mesh->getNumTriangles();
  if (count + 1 > kind.room) {
    int64_t want = std::max<int64_t>({count + 1, 2 * int64_t(kind.room), 16});
    if (want > kMaxMeshTriangles) want = count + 1;
    if (!MakeRoom(mesh, kind.room, want)) return;
  }
  mesh->addTriangle(a, b, c, false);
}

// A mesh without triangles makes no shape and spends no id.
void End(Extension& e, MeshKind kind) {
  if (!kind.pending || kind.pending->getNumTriangles() == 0) return;
  e.RegisterShape(NewMeshShape(kind.pending, kind.gimpact));
}

// A refused file, or one without triangles, leaves everything as it was: no mesh, no
// shape, no id, the pending mesh unchanged.
void LoadObj(Extension& e, MeshKind kind, const char* path) {
  if (!path || e.destroying) return;
  ObjReader reader;
  if (!reader.ReadFile(path) || reader.triangleCount() == 0) return;
  btTriangleMesh* mesh = NewMesh();
  int32_t room = 0;
  if (!mesh || !EnsureRoom(kind.meshes, 1) ||
      !MakeRoom(mesh, room, int64_t(reader.triangleCount()))) {
    aligned::Delete(mesh);
    return;
  }
  const float* c = reader.corners().data();
  for (size_t t = 0; t < reader.triangleCount(); ++t, c += 9)
    mesh->addTriangle(btVector3(c[0], c[1], c[2]), btVector3(c[3], c[4], c[5]),
                      btVector3(c[6], c[7], c[8]), false);
  reader.Clear();
  kind.meshes.push_back(mesh);  // room made above
  if (!e.RegisterShape(NewMeshShape(mesh, kind.gimpact))) {
    kind.meshes.pop_back();
    aligned::Delete(mesh);
    return;
  }
  kind.pending = mesh;
  kind.room = room;
}

}  // namespace

void RefitGImpactShape(btCollisionShape* shape) {
  if (!shape || shape->getShapeType() != GIMPACT_SHAPE_PROXYTYPE) return;
  auto* gimpact = static_cast<btGImpactShapeInterface*>(shape);
  if (gimpact->getGImpactShapeType() != CONST_GIMPACT_TRIMESH_SHAPE) return;
  auto* mesh = static_cast<btGImpactMeshShape*>(shape);
  for (int i = 0; i < mesh->getMeshPartCount(); ++i) {
    btGImpactMeshShapePart* part = mesh->getMeshPart(i);
    part->lockChildShapes();
    // The part owns its tree; Bullet hands it out const only.
    const_cast<btGImpactBoxSet*>(part->getBoxSet())->buildSet();
    part->unlockChildShapes();
  }
  mesh->postUpdate();
  mesh->updateBound();
}

// A placeholder with a handler of its own: nothing happens.
void Extension::ShapeTriangleMeshLoadBSPDummy() {}

void Extension::ShapeTriangleMeshLoadOBJ(const char* path) { LoadObj(*this, TriangleMeshes(*this), path); }
void Extension::ShapeTriangleMeshBegin() { Begin(*this, TriangleMeshes(*this)); }
void Extension::ShapeTriangleMeshAddTriangle(float x0, float y0, float z0, float x1, float y1,
                                             float z1, float x2, float y2, float z2) {
  AddTriangle(TriangleMeshes(*this), btVector3(x0, y0, z0), btVector3(x1, y1, z1),
              btVector3(x2, y2, z2));
}
void Extension::ShapeTriangleMeshEnd() { End(*this, TriangleMeshes(*this)); }

void Extension::ShapeGImpactMeshLoadOBJ(const char* path) { LoadObj(*this, GImpactMeshes(*this), path); }
void Extension::ShapeGImpactMeshBegin() { Begin(*this, GImpactMeshes(*this)); }
void Extension::ShapeGImpactMeshAddTriangle(float x0, float y0, float z0, float x1, float y1,
                                            float z1, float x2, float y2, float z2) {
  AddTriangle(GImpactMeshes(*this), btVector3(x0, y0, z0), btVector3(x1, y1, z1),
              btVector3(x2, y2, z2));
}
void Extension::ShapeGImpactMeshEnd() { End(*this, GImpactMeshes(*this)); }
