// Mesh shapes through the ACEs, with the Extension and Bullet within reach: building and
// loading both kinds, the empty mesh, GImpact shapes after a margin or scaling change and
// in collisions, what a refused file or a failed allocation leaves behind, and memory.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h"
#include "BulletCollision/Gimpact/btGImpactShape.h"
#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dynamics_world.h"

namespace {

using namespace qa;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Triangle {
  float v[9];
};
const Triangle kUnit = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
const Triangle kFar = {{5, 0, 0, 6, 0, 0, 5, 1, 0}};
const std::string kOneFace = "v 1.5 -2.25 3\nv 4 5.125 -6\nv 7 8 9.75\nf 1 2 3\n";

enum class Kind { Triangle, GImpact };
const char* Name(Kind k) { return k == Kind::Triangle ? "triangle mesh" : "GImpact mesh"; }

struct KindActions {
  int32_t load, begin, add, end;
};
KindActions Actions(Kind k) {
  if (k == Kind::Triangle)
    return {action::ShapeTriangleMeshLoadOBJ, action::ShapeTriangleMeshBegin,
            action::ShapeTriangleMeshAddTriangle, action::ShapeTriangleMeshEnd};
  return {action::ShapeGImpactMeshLoadOBJ, action::ShapeGImpactMeshBegin,
          action::ShapeGImpactMeshAddTriangle, action::ShapeGImpactMeshEnd};
}

// Twelve triangles of the box [lo, hi], wound counter-clockwise seen from outside.
std::vector<Triangle> BoxTriangles(btVector3 lo, btVector3 hi) {
  auto corner = [&](int i) {
    return btVector3(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
  };
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  std::vector<Triangle> out;
  for (const auto& q : quads)
    for (int t = 0; t < 2; ++t) {
      btVector3 a = corner(q[0]), b = corner(q[1 + t]), c = corner(q[2 + t]);
      out.push_back({{a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), c.x(), c.y(), c.z()}});
    }
  return out;
}

// The mesh a shape of either kind was made over.
btTriangleMesh* MeshOf(btCollisionShape* shape) {
  btStridingMeshInterface* mesh =
      shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE
          ? static_cast<btBvhTriangleMeshShape*>(shape)->getMeshInterface()
          : static_cast<btGImpactMeshShape*>(shape)->getMeshInterface();
  return static_cast<btTriangleMesh*>(mesh);
}

// Nine floats a triangle, in the mesh's order.
std::vector<float> CornersOf(btTriangleMesh* mesh) {
  const unsigned char *vertices, *indices;
  int numVertices, vertexStride, indexStride, numFaces;
  PHY_ScalarType vertexType, indexType;
  mesh->getLockedReadOnlyVertexIndexBase(&vertices, numVertices, vertexType, vertexStride,
                                         &indices, indexStride, numFaces, indexType);
  std::vector<float> out;
  for (int f = 0; f < numFaces; ++f) {
    auto* index = reinterpret_cast<const unsigned*>(indices + f * indexStride);
    for (int k = 0; k < 3; ++k) {
      auto* v = reinterpret_cast<const float*>(vertices + index[k] * vertexStride);
      out.insert(out.end(), v, v + 3);
    }
  }
  mesh->unLockReadOnlyVertexBase(0);
  return out;
}

// Triangles the shape's tree holds: those it reports for a box around everything.
int TreeTriangles(btCollisionShape* shape) {
  auto* concave = static_cast<btConcaveShape*>(shape);
  struct Count : btTriangleCallback {
    int n = 0;
    void processTriangle(btVector3*, int, int) override { ++n; }
  } count;
  concave->processAllTriangles(&count, btVector3(-1e4f, -1e4f, -1e4f), btVector3(1e4f, 1e4f, 1e4f));
  return count.n;
}

// A downward ray through (x, y) from z = 5 to z = -5 in a world.
bool RayHits(btCollisionWorld* world, float x, float y) {
  btVector3 from(x, y, 5), to(x, y, -5);
  btCollisionWorld::ClosestRayResultCallback hit(from, to);
  world->rayTest(from, to, hit);
  return hit.hasHit();
}

class MeshTest : public QuorvelWhiteBoxTest {
 protected:
  static void Begin(const QuorvelCalls& q, Kind k) { q.Act(Actions(k).begin); }
  static void End(const QuorvelCalls& q, Kind k) { q.Act(Actions(k).end); }
  static void Add(const QuorvelCalls& q, Kind k, const Triangle& t) {
    std::vector<HostParam> p;
    for (float f : t.v) p.push_back(F(f));
    q.Act(Actions(k).add, p);
  }
  static void Load(const QuorvelCalls& q, Kind k, const std::string& path) {
    q.Act(Actions(k).load, {HostParam::Text(path)});
  }
  static int32_t LastShape(const QuorvelCalls& q) { return q.Int(expression::ShapesLastCreatedID); }
  static btTriangleMesh*& Pending(const QuorvelCalls& q, Kind k) {
    return k == Kind::Triangle ? Ext(q).pendingTriangleMesh : Ext(q).pendingGImpactMesh;
  }
  static std::vector<btTriangleMesh*>& Meshes(const QuorvelCalls& q, Kind k) {
    return k == Kind::Triangle ? Ext(q).triangleMeshes : Ext(q).gimpactMeshes;
  }
  std::string Write(const std::string& text) {
    return app->WriteFile("mesh" + std::to_string(files_++) + ".obj", text);
  }
  // Steps, one letter each: B Begin, u Add Triangle (the unit triangle), f Add Triangle (one
  // further out), E End, R World Reset, 3 action 32, and Load OBJ of L one face, N a file
  // without faces, M a missing file.
  void Run(const QuorvelCalls& q, Kind k, const char* steps) {
    if (oneFace_.empty()) {
      oneFace_ = Write(kOneFace);
      noFace_ = Write("v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    }
    for (const char* s = steps; *s; ++s) switch (*s) {
        case 'B': Begin(q, k); break;
        case 'u': Add(q, k, kUnit); break;
        case 'f': Add(q, k, kFar); break;
        case 'E': End(q, k); break;
        case 'R': q.Act(action::WorldReset); break;
        case '3': q.Act(action::ShapeTriangleMeshLoadBSPDummy); break;
        case 'L': Load(q, k, oneFace_); break;
        case 'N': Load(q, k, noFace_); break;
        case 'M': Load(q, k, app->path() + "missing.obj"); break;
      }
  }
  // A new instance with shape 0 of the kind over a pending mesh of one triangle.
  QuorvelCalls NewWithShape(Kind k) {
    QuorvelCalls q = New();
    Run(q, k, "BfE");
    return q;
  }

 private:
  int files_ = 0;
  std::string oneFace_, noFace_;
};

// The building rules, for both kinds (steps as MeshTest::Run reads them): which shapes
// come out, over which mesh, with how many triangles in their trees, and what stays pending.
TEST_F(MeshTest, BuildingRulesForBothKinds) {
  struct Case {
    const char* name;
    const char* steps;
    std::vector<int> treeTriangles;  // per shape, in id order
    std::vector<int> meshIndex;      // per shape: its mesh's place in the kind's list
    size_t meshes;                   // in the kind's list
    int pendingTriangles;            // -1: no pending mesh
  };
  const Case cases[] = {
      {"Begin, two Add Triangle, End", "BufE", {2}, {0}, 1, 2},
      {"Add Triangle and End before any Begin", "uE", {}, {}, 0, -1},
      {"Add Triangle and End after World Reset", "BuERuE", {}, {}, 0, -1},
      {"End, Add Triangle, End: two shapes over one mesh", "BuEfE", {1, 2}, {0, 0}, 1, 2},
      {"two Begins in a row", "BBuE", {1}, {1}, 2, 1},
      {"Load OBJ of one face", "L", {1}, {0}, 1, 1},
      {"Load OBJ, Add Triangle, End", "LuE", {1, 2}, {0, 0}, 1, 2},
      {"action 32", "3", {}, {}, 0, -1},
      {"End of an empty mesh: no shape (Bullet's tree builds crash on one)", "BEE", {}, {}, 1, 0},
      {"Load OBJ without faces: no shape, no mesh", "BuN", {}, {}, 1, 1},
      {"Load OBJ of a missing file, then Add Triangle, End", "BMuE", {1}, {0}, 1, 1},
  };
  for (Kind kind : {Kind::Triangle, Kind::GImpact})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << ": " << c.name);
      QuorvelCalls q = New();
      Run(q, kind, c.steps);
      const int32_t shapes = int32_t(c.treeTriangles.size());
      EXPECT_EQ(q.Int(expression::NumShapes), shapes);
      EXPECT_EQ(LastShape(q), shapes - 1);
      for (int32_t id = 0; id < shapes; ++id) {
        SCOPED_TRACE(testing::Message() << "shape " << id);
        btCollisionShape* shape = Ext(q).FindShape(id);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getShapeType(), kind == Kind::Triangle ? 21 : 25);
        EXPECT_TRUE(q.Cond(condition::ShapeIsConcave, {I(id)}));
        EXPECT_EQ(q.Cond(condition::ShapeIsNonMoving, {I(id)}), kind == Kind::Triangle);
        if (kind == Kind::GImpact) {
          EXPECT_FLOAT_EQ(q.Float(expression::ShapeMargin, {I(id)}), 0.05f);
        }
        EXPECT_EQ(TreeTriangles(shape), c.treeTriangles[size_t(id)]);
        ASSERT_LT(size_t(c.meshIndex[size_t(id)]), Meshes(q, kind).size());
        EXPECT_EQ(MeshOf(shape), Meshes(q, kind)[size_t(c.meshIndex[size_t(id)])]);
      }
      if (shapes > 0) {
        EXPECT_EQ(Ext(q).currentShape, Ext(q).FindShape(shapes - 1));
      }
      EXPECT_EQ(Meshes(q, kind).size(), c.meshes);
      btTriangleMesh* pending = Pending(q, kind);
      EXPECT_EQ(pending ? pending->getNumTriangles() : -1, c.pendingTriangles);
      if (pending) {
        EXPECT_EQ(pending, Meshes(q, kind).back());
      }
      // The other kind is untouched.
      Kind other = kind == Kind::Triangle ? Kind::GImpact : Kind::Triangle;
      EXPECT_EQ(Pending(q, other), nullptr);
      EXPECT_TRUE(Meshes(q, other).empty());
      host->DestroyInstance(q.instance());
    }
}

// A loaded face's corners are the file's vertex lines in order, with the values written.
TEST_F(MeshTest, LoadedFaceKeepsTheFilesCornersInOrder) {
  const std::string path = Write(kOneFace);
  for (Kind kind : {Kind::Triangle, Kind::GImpact}) {
    SCOPED_TRACE(Name(kind));
    QuorvelCalls q = New();
    Load(q, kind, path);
    ASSERT_EQ(LastShape(q), 0);
    EXPECT_EQ(CornersOf(MeshOf(Ext(q).FindShape(0))),
              (std::vector<float>{1.5f, -2.25f, 3, 4, 5.125f, -6, 7, 8, 9.75f}));
  }
}

// One corner that is not finite, added to Bullet's mesh, makes every triangle of it
// collide with nothing; Add Triangle leaves such a triangle out.
TEST_F(MeshTest, NonFiniteTriangleWouldHideTheWholeMesh) {
  const Triangle bad[] = {{{5, 0, 0, kInf, 0, 0, 5, 1, 0}},
                          {{5, 0, 0, 6, -kInf, 0, 5, 1, 0}},
                          {{5, 0, 0, 6, 0, kNaN, 5, 1, 0}}};
  for (Kind kind : {Kind::Triangle, Kind::GImpact})
    for (const Triangle& b : bad) {
      SCOPED_TRACE(Name(kind));
      QuorvelCalls q = New();
      Begin(q, kind);
      Add(q, kind, kUnit);
      Add(q, kind, b);
      Add(q, kind, {{10, 0, 0, 11, 0, 0, 10, 1, 0}});
      End(q, kind);
      EXPECT_EQ(Pending(q, kind)->getNumTriangles(), 2);
      q.Body(LastShape(q), 0, 0, 0, 0);
      EXPECT_TRUE(RayHits(Ext(q).world, 0.2f, 0.2f));
      EXPECT_TRUE(RayHits(Ext(q).world, 10.2f, 0.2f));
      host->DestroyInstance(q.instance());
    }

  // What Bullet does with the corner: a plain world with the triangle in.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  btTriangleMesh mesh(true, false);
  for (const Triangle& t : {kUnit, bad[0]})
    mesh.addTriangle(btVector3(t.v[0], t.v[1], t.v[2]), btVector3(t.v[3], t.v[4], t.v[5]),
                     btVector3(t.v[6], t.v[7], t.v[8]), false);
  btBvhTriangleMeshShape shape(&mesh, false, true);
  btCollisionObject object;
  object.setCollisionShape(&shape);
  world.addCollisionObject(&object);
  EXPECT_FALSE(RayHits(&world, 0.2f, 0.2f)) << "Bullet's mesh now hides a corner that is not finite";
  world.removeCollisionObject(&object);
}

// After a margin or scaling change a GImpact shape's box is its new one, and rays find
// what lies outside the range its tree was first built for. Bullet's own refit stops at
// that range (a unit triangle scaled by 10 stays 2.05 wide).
TEST_F(MeshTest, GImpactShapeGrownPastItsFirstTreeIsRefit) {
  struct Case {
    const char* name;
    float scale, margin;  // margin 0: left alone
    float maxX;           // of the shape's box after the change
    float rayX;           // a ray through (rayX, 0.1) hits
  } cases[] = {
      {"scaled by 10", 10, 0, 10.05f, 5},
      {"margin 3", 1, 3, 4, 0.5f},
      {"scaled by 10, margin 0.5", 10, 0.5f, 10.5f, 9},
      {"scaled by 0.5", 0.5f, 0, 0.55f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuorvelCalls q = New();
    Run(q, Kind::GImpact, "BuE");
    int32_t id = LastShape(q);
    if (c.scale != 1) q.Act(action::ShapeSetLocalScaling, {F(c.scale), F(c.scale), F(c.scale)});
    if (c.margin != 0) q.Act(action::ShapeSetCollisionMargin, {F(c.margin)});
    EXPECT_NEAR(q.Float(expression::ShapeAABBMaxX, {I(id)}), c.maxX, 1e-4f);
    EXPECT_NEAR(q.Float(expression::ShapeAABBMinX, {I(id)}), -(c.margin ? c.margin : 0.05f), 1e-4f);
    q.Body(id, 0, 0, 0, 0);
    EXPECT_TRUE(RayHits(Ext(q).world, c.rayX, 0.1f));
    EXPECT_FALSE(RayHits(Ext(q).world, c.maxX + 0.5f, 0.1f));
    host->DestroyInstance(q.instance());
  }

  // Bullet's own refit, for the record.
  btTriangleMesh mesh(true, false);
  mesh.addTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), false);
  btGImpactMeshShape shape(&mesh);
  shape.setMargin(0.05f);
  shape.updateBound();
  shape.setLocalScaling(btVector3(10, 10, 10));
  shape.updateBound();
  btTransform identity;
  identity.setIdentity();
  btVector3 lo, hi;
  shape.getAabb(identity, lo, hi);
  EXPECT_LT(hi.x(), 3.0f) << "Bullet's refit now grows past the first tree's range";
}

// The same Bullet world as the module builds, with the GImpact algorithm or without.
struct TwinWorld {
  btDefaultCollisionConfiguration configuration{btDefaultCollisionConstructionInfo()};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btTriangleMesh>> meshes;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit TwinWorld(bool gimpact) {
    world.setGravity(btVector3(0, -10, 0));
    world.getSolverInfo().m_solverMode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_splitImpulse = 0;
    world.getDispatchInfo().m_useContinuous = true;
    if (gimpact) btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
  }
  ~TwinWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  btRigidBody* GImpactBody(const std::vector<Triangle>& triangles, float y, float mass) {
    meshes.emplace_back(new btTriangleMesh(true, false));
    for (const Triangle& t : triangles)
      meshes.back()->addTriangle(btVector3(t.v[0], t.v[1], t.v[2]),
                                 btVector3(t.v[3], t.v[4], t.v[5]),
                                 btVector3(t.v[6], t.v[7], t.v[8]), false);
    auto* shape = new btGImpactMeshShape(meshes.back().get());
    shape->setMargin(0.05f);
    shape->updateBound();
    shapes.emplace_back(shape);
    btVector3 inertia(0, 0, 0);
    if (mass != 0) shape->calculateLocalInertia(mass, inertia);
    motions.emplace_back(new btDefaultMotionState(BodyStartTransform(0, y, 0, 0, 0, 0)));
    btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
    info.m_friction = 0.5f;
    info.m_restitution = 0;
    bodies.emplace_back(new btRigidBody(info));
    world.addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
  void Update() { world.stepSimulation(0.02f, 5, 1.0f / 60.0f); }
};

// A dynamic GImpact cube dropped on a static GImpact slab comes to rest on it and sleeps,
// as in a plain Bullet world with GImpact's algorithm; without it the cube falls through.
TEST_F(MeshTest, GImpactCubeRestsOnGImpactSlabInsteadOfFallingThrough) {
  const auto cube = BoxTriangles(btVector3(-0.5f, -0.5f, -0.5f), btVector3(0.5f, 0.5f, 0.5f));
  const auto slab = BoxTriangles(btVector3(-5, -1, -5), btVector3(5, 0, 5));
  QuorvelCalls q = New();
  auto shape = [&](const std::vector<Triangle>& triangles) {
    Begin(q, Kind::GImpact);
    for (const Triangle& t : triangles) Add(q, Kind::GImpact, t);
    End(q, Kind::GImpact);
    return LastShape(q);
  };
  int32_t slabShape = shape(slab), cubeShape = shape(cube);
  q.Body(slabShape, 0, 0, 0, 0);
  int32_t body = q.Body(cubeShape, 0, 1.5f, 0, 1);

  TwinWorld with(true), without(false);
  with.GImpactBody(slab, 0, 0);
  without.GImpactBody(slab, 0, 0);
  btRigidBody* twin = with.GImpactBody(cube, 1.5f, 1);
  btRigidBody* falling = without.GImpactBody(cube, 1.5f, 1);
  for (int frame = 0; frame < 400; ++frame) {
    q.Update();
    with.Update();
    without.Update();
  }
  EXPECT_NEAR(q.BodyY(body), 0.6f, 0.01f);
  EXPECT_EQ(Ext(q).FindBody(body)->getActivationState(), ISLAND_SLEEPING);
  EXPECT_EQ(q.BodyY(body), twin->getWorldTransform().getOrigin().y());
  EXPECT_LT(falling->getWorldTransform().getOrigin().y(), -1.0f) << "fell through without the algorithm";
}

// --- refusals and failures ----------------------------------------------------------------

// A pipe the test serves: writes a good file to whoever connects.
class ServedPipe {
 public:
  explicit ServedPipe(const std::string& text)
      : name_("\\\\.\\pipe\\quorvel-mesh-" + std::to_string(GetCurrentProcessId())) {
    pipe_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             1 << 16, 1 << 16, 0, nullptr);
    server_ = std::thread([this, text] {
      if (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD wrote;
        WriteFile(pipe_, text.data(), DWORD(text.size()), &wrote, nullptr);
        FlushFileBuffers(pipe_);
        DisconnectNamedPipe(pipe_);
      }
    });
  }
  ~ServedPipe() {
    // Let a server still waiting for a client go.
    HANDLE client = CreateFileA(name_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    server_.join();
    CloseHandle(pipe_);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE pipe_;
  std::thread server_;
};

// A file of `size` bytes that starts with a good face; the rest reads as zeros (sparse).
std::string SizedFile(const std::string& path, const std::string& start, uint64_t size) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD wrote, bytes;
  WriteFile(f, start.data(), DWORD(start.size()), &wrote, nullptr);
  DeviceIoControl(f, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(size);
  EXPECT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f)) << path;
  CloseHandle(f);
  return path;
}

// Paths and files that Load OBJ refuses, for both kinds: no shape, no id, and the pending
// mesh stays as it was. The same face in an ordinary file loads, and so do files of any
// size or triangle count that fit in memory.
TEST_F(MeshTest, RefusedPathsAndSizesLeaveTheMeshesAlone) {
  const std::string face = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const std::string good = Write(face);
  const std::string folder = app->MakeFolder("folder.obj");
  const uint64_t MiB = 1 << 20;
  const std::string sparse22 = SizedFile(app->path() + "2.2g.obj", face, 2252 * MiB);
  const std::string sparse3 = SizedFile(app->path() + "3g.obj", face, 3072 * MiB);
  const std::string sparse4 = SizedFile(app->path() + "4g.obj", face, 4096 * MiB + face.size());
  const std::string big = SizedFile(app->path() + "65m.obj", face, 65 * MiB);
  const std::string largest = SizedFile(app->path() + "64m.obj", face, 64 * MiB);
  // One triangle more than the reader once took (both forms read as many more in
  // tests/physics_obj_reader_test.cpp).
  std::string corners = face.substr(0, 24) + "f 1";
  for (int i = 0; i < 1000002; ++i) corners += i % 2 ? " 3" : " 2";
  const std::string manyCorners = Write(corners + "\n");

  // A file another program holds open without sharing.
  const std::string locked = Write(face);
  HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Files another program holds open with every sharing: an editor writing one, a tool
  // about to rename the other.
  const std::string written = Write(face), renamed = Write(face);
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE writer = CreateFileA(written.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE renamer = CreateFileA(renamed.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(renamer, INVALID_HANDLE_VALUE);

  struct Case {
    const char* name;
    std::function<HostParam()> path;
    int triangles;  // loaded, each the face's triangle; 0: refused
  };
  std::unique_ptr<ServedPipe> pipe;
  const Case cases[] = {
      {"an ordinary file", [&] { return HostParam::Text(good); }, 1},
      {"a file held open for writing", [&] { return HostParam::Text(written); }, 1},
      {"a file held open for deleting", [&] { return HostParam::Text(renamed); }, 1},
      {"a file of 64 MiB", [&] { return HostParam::Text(largest); }, 1},
      {"a file of 65 MiB", [&] { return HostParam::Text(big); }, 1},
      {"a face of 1,000,003 corners", [&] { return HostParam::Text(manyCorners); }, 1000001},
      {"null", [] { return HostParam::Address(nullptr); }, 0},
      {"\"\"", [] { return HostParam::Text(""); }, 0},
      {"a folder", [&] { return HostParam::Text(folder); }, 0},
      {"a folder, no backslash", [&] { return HostParam::Text(folder.substr(0, folder.size() - 1)); },
       0},
      {"NUL", [] { return HostParam::Text("NUL"); }, 0},
      {"CON", [] { return HostParam::Text("CON"); }, 0},
      {"CONIN$", [] { return HostParam::Text("CONIN$"); }, 0},
      {"a pipe the test serves",
       [&] {
         pipe = std::make_unique<ServedPipe>(face);
         return HostParam::Text(pipe->name());
       },
       0},
      {"a locked file", [&] { return HostParam::Text(locked); }, 0},
      {"a missing file", [&] { return HostParam::Text(app->path() + "none.obj"); }, 0},
      // More than this process's memory holds.
      {"a sparse file of 2.2 GiB", [&] { return HostParam::Text(sparse22); }, 0},
      {"a sparse file of 3 GiB", [&] { return HostParam::Text(sparse3); }, 0},
      {"a sparse file of 4 GiB and a face", [&] { return HostParam::Text(sparse4); }, 0},
  };
  for (Kind kind : {Kind::Triangle, Kind::GImpact})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << ": " << c.name);
      QuorvelCalls q = NewWithShape(kind);
      btTriangleMesh* before = Pending(q, kind);
      q.Act(Actions(kind).load, {c.path()});
      pipe.reset();
      const bool loads = c.triangles > 0;
      EXPECT_EQ(LastShape(q), loads ? 1 : 0);
      EXPECT_EQ(Meshes(q, kind).size(), loads ? 2u : 1u);
      if (loads) {
        btCollisionShape* shape = Ext(q).FindShape(1);
        ASSERT_NE(shape, nullptr);
        btTriangleMesh* mesh = MeshOf(shape);
        ASSERT_EQ(mesh->getNumTriangles(), c.triangles);
        const std::vector<float> corners = CornersOf(mesh);
        EXPECT_EQ(std::vector<float>(corners.begin(), corners.begin() + 9),
                  (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
      } else {
        EXPECT_EQ(Pending(q, kind), before);
        EXPECT_EQ(before->getNumTriangles(), 1);
      }
      host->DestroyInstance(q.instance());
    }
  CloseHandle(holder);
  CloseHandle(writer);
  CloseHandle(renamer);
  for (const std::string& f : {sparse22, sparse3, sparse4, big, largest}) DeleteFileA(f.c_str());
}

// Lets this many more allocations through, then refuses every one.
int gAllowed = 0;
bool AllowSome(size_t) { return gAllowed-- > 0; }

// A failed allocation fails the action whole: nothing half-made, nothing lost, and the
// mesh goes on taking triangles.
TEST_F(MeshTest, FailedAllocationLeavesNothingHalfMade) {
  struct Case {
    const char* name;
    int allowed;        // allocations that succeed while the last steps run
    const char* steps;  // as MeshTest::Run reads them
    int shapes;            // in all; one was made before the last steps
    size_t meshes;         // of the kind
    int pendingTriangles;  // of the pending mesh after the last steps
  };
  const Case cases[] = {
      {"Begin: the mesh", 0, "B", 1, 1, 1},
      {"Add Triangle: the mesh's arrays grow", 0, "uuuuuuuuuuuuuuuuuuuu", 1, 1, 16},
      {"End: the tree", 0, "E", 1, 1, 1},
      {"End: the tree's second block", 1, "E", 1, 1, 1},
      {"End: the shape", 2, "E", 1, 1, 1},
      {"Load OBJ: the mesh", 0, "L", 1, 1, 1},
      {"Load OBJ: the mesh's arrays", 1, "L", 1, 1, 1},
      {"Load OBJ: the tree", 3, "L", 1, 1, 1},
      {"Load OBJ: the tree's second block", 4, "L", 1, 1, 1},
      {"Load OBJ: the shape", 5, "L", 1, 1, 1},
      {"Load OBJ: nothing refused", 6, "L", 2, 2, 1},
  };
  for (Kind kind : {Kind::Triangle, Kind::GImpact})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << ": " << c.name);
      QuorvelCalls q = NewWithShape(kind);
      btTriangleMesh* before = Pending(q, kind);
      gAllowed = c.allowed;
      aligned::gGate = AllowSome;
      Run(q, kind, c.steps);
      aligned::gGate = nullptr;
      EXPECT_EQ(q.Int(expression::NumShapes), c.shapes);
      EXPECT_EQ(LastShape(q), c.shapes - 1);
      EXPECT_EQ(Meshes(q, kind).size(), c.meshes);
      if (c.meshes == 1) {
        EXPECT_EQ(Pending(q, kind), before);
      }
      EXPECT_EQ(Pending(q, kind)->getNumTriangles(), c.pendingTriangles);
      Run(q, kind, "uE");
      EXPECT_EQ(LastShape(q), c.shapes);
      EXPECT_EQ(TreeTriangles(Ext(q).FindShape(c.shapes)), c.pendingTriangles + 1);
      host->DestroyInstance(q.instance());
    }
}

// Bullet's aligned allocator, refusing every block above this many bytes (0: none
// refused). Its blocks are laid out as Bullet's own (the start of the allocation just
// before the block), so either frees the other's.
size_t gLargestBlock = 0;
void* SmallBlocks(size_t size) {
  if (gLargestBlock && size > gLargestBlock) return nullptr;
  return std::malloc(size);
}
void FreeBlock(void* p) { std::free(p); }

// A mesh whose tree Bullet cannot have the memory for makes no shape, for both kinds: a
// file is refused whole (no mesh, the pending mesh as it was), and End over a mesh made
// triangle by triangle spends no id. With the memory the same meshes make their shapes.
TEST_F(MeshTest, ATreeWithoutMemoryRefusesTheMesh) {
  // 40,000 triangles: a loaded mesh's arrays fit in 1.5 MB blocks, each kind's tree does not.
  std::string grid;
  const int side = 200, rows = 100;
  for (int z = 0; z <= rows; ++z)
    for (int x = 0; x <= side; ++x) grid += "v " + std::to_string(x) + " 0 " + std::to_string(z) + "\n";
  for (int z = 0; z < rows; ++z)
    for (int x = 0; x < side; ++x) {
      const int a = z * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
      grid += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + " " +
              std::to_string(c) + "\n";
    }
  const std::string file = Write(grid);
  for (Kind kind : {Kind::Triangle, Kind::GImpact}) {
    SCOPED_TRACE(Name(kind));
    QuorvelCalls q = NewWithShape(kind);
    btTriangleMesh* before = Pending(q, kind);
    aligned::SetRawAllocator(SmallBlocks, FreeBlock);
    gLargestBlock = 1500000;
    Load(q, kind, file);
    gLargestBlock = 0;
    EXPECT_EQ(LastShape(q), 0);
    EXPECT_EQ(Meshes(q, kind).size(), 1u);
    EXPECT_EQ(Pending(q, kind), before);
    Begin(q, kind);
    btTriangleMesh* built = Pending(q, kind);
    ASSERT_NE(built, before);
    const int32_t id = q.Int(expression::NumShapes);
    for (int t = 0; t < 2 * side * rows; ++t) {
      const float x = float(t % side), z = float(t / side % rows);
      Add(q, kind, Triangle{{x, 0, z, x + 1, 0, z, x, 0, z + 1}});
    }
    gLargestBlock = 1500000;
    End(q, kind);
    gLargestBlock = 0;
    EXPECT_EQ(built->getNumTriangles(), 2 * side * rows);
    EXPECT_EQ(q.Int(expression::NumShapes), id) << "no shape over the mesh";
    End(q, kind);
    EXPECT_EQ(q.Int(expression::NumShapes), id + 1);
    Load(q, kind, file);
    EXPECT_EQ(q.Int(expression::NumShapes), id + 2);
    EXPECT_EQ(Pending(q, kind)->getNumTriangles(), 2 * side * rows);
    host->DestroyInstance(q.instance());
    aligned::SetRawAllocator(nullptr, nullptr);
  }
}

// Live blocks of Bullet's allocator.
long gLiveBlocks = 0;
void* CountedAlloc(size_t size) {
  void* p = std::malloc(size);
  if (p) ++gLiveBlocks;
  return p;
}
void CountedFree(void* p) {
  if (p) --gLiveBlocks;
  std::free(p);
}

// Meshes, their shapes and bodies go with World Reset and with the instance: Bullet's
// live blocks come back to where they were.
TEST_F(MeshTest, ResetAndDestructionGiveEveryBlockBack) {
  const std::string face = Write(kOneFace);
  const auto cube = BoxTriangles(btVector3(-0.5f, -0.5f, -0.5f), btVector3(0.5f, 0.5f, 0.5f));
  aligned::SetRawAllocator(CountedAlloc, CountedFree);
  const long start = gLiveBlocks;
  QuorvelCalls q = New();
  auto scene = [&] {
    for (Kind kind : {Kind::Triangle, Kind::GImpact}) {
      Begin(q, kind);
      for (const Triangle& t : BoxTriangles(btVector3(-5, -1, -5), btVector3(5, 0, 5))) Add(q, kind, t);
      End(q, kind);
      q.Body(LastShape(q), 0, 0, 0, 0);
      Add(q, kind, kUnit);
      End(q, kind);
      Load(q, kind, face);
      Load(q, kind, app->path() + "none.obj");
      Begin(q, kind);
      End(q, kind);
    }
    Begin(q, Kind::GImpact);
    for (const Triangle& t : cube) Add(q, Kind::GImpact, t);
    End(q, Kind::GImpact);
    q.Act(action::ShapeSetLocalScaling, {F(0.5f), F(0.5f), F(0.5f)});
    q.Body(LastShape(q), 0, 1, 0, 1);
    q.Update(30);
  };
  scene();
  EXPECT_GT(gLiveBlocks, start + 50) << "the count sees the meshes";
  q.Act(action::WorldReset);
  const long afterReset = gLiveBlocks;
  scene();
  q.Act(action::WorldReset);
  EXPECT_EQ(gLiveBlocks, afterReset);
  scene();
  host->DestroyInstance(q.instance());
  EXPECT_EQ(gLiveBlocks, start);
  aligned::SetRawAllocator(nullptr, nullptr);
}

}  // namespace
