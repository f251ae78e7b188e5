// Ray casts with the physics linked in: geometry of the three forms against closed forms
// and against Bullet's own callbacks on a twin world, the filters, the type table and its
// evaluation event, the hit loop, bad rays, and what the game's events may do inside a
// cast (delete, create, reset, cast again) with either broadphase.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "twin_world.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dynamics_world.h"
#include "physics/shapes.h"

namespace {

using namespace qa;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kHalfPi = 1.5707963705062866f;
constexpr int32_t kEvaluation = 30;  // "On Collision Evaluation Generic"
constexpr int32_t kRayEval = condition::OnRayCastCollisionEval;
constexpr int32_t kHitLoop = 41;

struct Single {
  int32_t id;
  btVector3 point, normal;
  float distance;
};
struct Hit {
  int32_t id;
  btVector3 point, normal;
  float fraction;
};

Single ReadSingle(const QuorvelCalls& q) {
  return {q.Int(expression::RayBodyID),
          btVector3(q.Float(expression::RayPointX), q.Float(expression::RayPointY),
                    q.Float(expression::RayPointZ)),
          btVector3(q.Float(expression::RayNormalX), q.Float(expression::RayNormalY),
                    q.Float(expression::RayNormalZ)),
          q.Float(expression::RayDistance)};
}

std::vector<Hit> ReadHits(const QuorvelCalls& q) {
  std::vector<Hit> hits;
  for (int32_t i = 0, n = q.Int(expression::RayCastNumHits); i < n; ++i)
    hits.push_back({q.Int(expression::ARayHitBodyID, {I(i)}),
                    btVector3(q.Float(expression::ARayHitPointX, {I(i)}),
                              q.Float(expression::ARayHitPointY, {I(i)}),
                              q.Float(expression::ARayHitPointZ, {I(i)})),
                    btVector3(q.Float(expression::ARayHitNormalX, {I(i)}),
                              q.Float(expression::ARayHitNormalY, {I(i)}),
                              q.Float(expression::ARayHitNormalZ, {I(i)})),
                    q.Float(expression::ARayHitDistance, {I(i)})});
  return hits;
}

std::vector<int32_t> Ids(const std::vector<Hit>& hits) {
  std::vector<int32_t> ids;
  for (const Hit& h : hits) ids.push_back(h.id);
  return ids;
}

void CastTo(const QuorvelCalls& q, bool all, const btVector3& a, const btVector3& b) {
  q.Act(all ? action::RayCastAllTo : action::RayCastSingleTo,
        {F(a.x()), F(a.y()), F(a.z()), F(b.x()), F(b.y()), F(b.z())});
}

void ExpectNear(const btVector3& got, const btVector3& want, double tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

QuorvelEditData Record(int broadphase) {
  QuorvelEditData r = QuorvelRecord();
  r.broadphase = int16_t(broadphase);
  return r;
}

// Two triangles spanning [-half, half] in x and y at height z (normal +z).
void AddQuad(btTriangleMesh& mesh, float z, float half) {
  mesh.addTriangle(btVector3(-half, -half, z), btVector3(half, -half, z), btVector3(half, half, z),
                   false);
  mesh.addTriangle(btVector3(-half, -half, z), btVector3(half, half, z), btVector3(-half, half, z),
                   false);
}

class RayTest : public QuorvelWhiteBoxTest {
 protected:
  // A triangle-mesh quad made as the mesh actions make one; the Extension owns its mesh.
  int32_t Quad(const QuorvelCalls& q, float z, float half) {
    Extension& e = Ext(q);
    auto* mesh = aligned::New<btTriangleMesh>(true, false);
    AddQuad(*mesh, z, half);
    e.triangleMeshes.push_back(mesh);
    e.RegisterShape(aligned::New<btBvhTriangleMeshShape>(mesh, false, true));
    return q.Int(expression::ShapesLastCreatedID);
  }
  // Both cells of a pair of types, as actions 200 to 202 set them.
  void SetRule(const QuorvelCalls& q, int a, int b, CollisionRule rule) {
    Ext(q).collisionTypeTable[a][b] = rule;
    Ext(q).collisionTypeTable[b][a] = rule;
  }
  void SetType(const QuorvelCalls& q, int32_t body, int32_t type) {
    q.Act(action::BodySelect, {I(body)});
    q.Act(action::BodySetCollisionGroup, {I(type)});
  }
};

// --- geometry -------------------------------------------------------------------------------

// The unit sphere at (0, 0, -5) from the origin: every form of both ways ends at (0, 0, -10).
TEST_F(RayTest, EveryFormHitsTheSphereOnTheAxis) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Body(q.Sphere(1), 0, 0, -5, 0);
  struct Form {
    const char* name;
    int32_t single, all;
    std::vector<HostParam> params;
  };
  const Form forms[] = {
      {"end point", action::RayCastSingleTo, action::RayCastAllTo,
       {F(0), F(0), F(0), F(0), F(0), F(-10)}},
      {"unit direction", action::RayCastSingleDirection, action::RayCastAllDirection,
       {F(0), F(0), F(0), F(0), F(0), F(-1), F(10)}},
      {"direction of length 2", action::RayCastSingleDirection, action::RayCastAllDirection,
       {F(0), F(0), F(0), F(0), F(0), F(-2), F(5)}},
      {"angles 0", action::RayCastSingleAngle, action::RayCastAllAngle,
       {F(0), F(0), F(0), F(0), F(0), F(0), F(10)}},
      {"roll does not turn", action::RayCastSingleAngle, action::RayCastAllAngle,
       {F(0), F(0), F(0), F(0), F(0), F(1.2f), F(10)}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    q.Act(f.single, f.params);
    Single s = ReadSingle(q);
    EXPECT_EQ(s.id, sphere);
    ExpectNear(s.point, btVector3(0, 0, -4), 1e-5, "point");
    ExpectNear(s.normal, btVector3(0, 0, 1), 1e-5, "normal");
    EXPECT_NEAR(s.distance, 4, 1e-5);
    q.Act(f.all, f.params);
    std::vector<Hit> hits = ReadHits(q);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, sphere);
    EXPECT_NEAR(hits[0].fraction, 0.4, 1e-6);
    ExpectNear(hits[0].point, btVector3(0, 0, -4), 1e-5, "record point");
    ExpectNear(hits[0].normal, btVector3(0, 0, 1), 1e-5, "record normal");
  }
}

// Angles are radians about Bullet's Euler axes; a direction is used at its own length.
TEST_F(RayTest, AnglesAndDirectionsEndWhereTheySay) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Sphere(1);
  struct Case {
    const char* name;
    int32_t action;
    std::vector<HostParam> params;
    btVector3 centre;  // of a unit sphere the ray hits
    btVector3 point;
  };
  const Case cases[] = {
      {"yaw pi/2 casts along -x", action::RayCastSingleAngle,
       {F(0), F(0), F(0), F(kHalfPi), F(0), F(0), F(10)}, btVector3(-5, 0, 0), btVector3(-4, 0, 0)},
      {"pitch pi/2 casts along +y", action::RayCastSingleAngle,
       {F(0), F(0), F(0), F(0), F(kHalfPi), F(0), F(10)}, btVector3(0, 5, 0), btVector3(0, 4, 0)},
      {"direction (0, 2, 0) x 5 reaches 10 up", action::RayCastSingleDirection,
       {F(0), F(0), F(0), F(0), F(2), F(0), F(5)}, btVector3(0, 10.5f, 0), btVector3(0, 9.5f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t body = q.Body(sphere, c.centre.x(), c.centre.y(), c.centre.z(), 0);
    q.Act(c.action, c.params);
    Single s = ReadSingle(q);
    EXPECT_EQ(s.id, body);
    ExpectNear(s.point, c.point, 1e-5, "point");
    q.Act(action::BodyDelete, {I(body)});
  }
  // Just beyond the end of (0, 2, 0) x 5 nothing is hit.
  q.Body(sphere, 0, 11.01f, 0, 0);
  q.Act(action::RayCastSingleDirection, {F(0), F(0), F(0), F(0), F(2), F(0), F(5)});
  EXPECT_EQ(q.Int(expression::RayBodyID), -1);
}

// Rays parallel to the axis of a unit sphere against the sphere's closed form: exact on the
// axis, within Bullet's convex cast off it.
TEST_F(RayTest, SphereHitsFollowTheClosedForm) {
  QuorvelCalls q = New();
  q.Body(q.Sphere(1), 0, 0, -5, 0);
  for (float r : {0.0f, 0.3f, 0.6f, 0.9f}) {
    SCOPED_TRACE(r);
    const float x = r * 0.6f, y = r * 0.8f;
    CastTo(q, false, btVector3(x, y, 0), btVector3(x, y, -10));
    Single s = ReadSingle(q);
    const double depth = std::sqrt(1.0 - double(r) * r);
    const btVector3 point(x, y, float(-5 + depth)), normal(x, y, float(depth));
    const double tolerance = r == 0 ? 1e-5 : 0.02;
    ExpectNear(s.point, point, tolerance, "point");
    ExpectNear(s.normal, normal, tolerance, "normal");
    EXPECT_NEAR(s.distance, 5 - depth, tolerance);
    EXPECT_NEAR(s.normal.length(), 1, 1e-6);
  }
}

// A quad is hit exactly, its normal facing the ray; "ARayHitDistance(" is the fraction and
// "RayDistance(" the world distance.
TEST_F(RayTest, QuadHitsExactlyWithTheNormalFacingTheRay) {
  QuorvelCalls q = New();
  const int32_t quad = q.Body(Quad(q, -5, 2), 0, 0, 0, 0);
  for (bool above : {true, false}) {
    SCOPED_TRACE(above ? "from above" : "from below");
    const btVector3 from(0.25f, 0.5f, above ? 5.0f : -15.0f), to(0.25f, 0.5f, above ? -15.0f : 5.0f);
    CastTo(q, false, from, to);
    Single s = ReadSingle(q);
    EXPECT_EQ(s.id, quad);
    EXPECT_EQ(s.point, btVector3(0.25f, 0.5f, -5));
    EXPECT_EQ(s.normal, btVector3(0, 0, above ? 1.0f : -1.0f));
    EXPECT_EQ(s.distance, 10.0f);
    CastTo(q, true, from, to);
    std::vector<Hit> hits = ReadHits(q);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].fraction, 0.5f);
    EXPECT_EQ(hits[0].normal, btVector3(0, 0, above ? 1.0f : -1.0f));
  }
}

// Seeded rays through spheres, rotated boxes, a compound, a column of ten spheres over a
// quad, and the same through Bullet's ClosestRayResultCallback and AllHitsRayResultCallback
// on a twin world: the same bodies, fractions and order bit for bit; points and normals
// (the single cast's normalised) within 1e-6.
class RayTwinTest : public RayTest, public testing::WithParamInterface<int> {};

TEST_P(RayTwinTest, CastsAgreeWithBulletsCallbacksOnATwinWorld) {
  QuorvelCalls q = New(Record(GetParam()));
  TwinWorld twin(GetParam());
  std::mt19937 random(1234);
  auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };

  const int32_t sphere = q.Sphere(0.4f), box = q.Box(0.5f, 0.3f, 0.4f);
  auto* twinSphere = new btSphereShape(0.4f);
  auto* twinBox = new btBoxShape(btVector3(0.5f, 0.3f, 0.4f));
  twin.Add(twinSphere);
  twin.Add(twinBox);
  q.Act(action::ShapeNewCompound);
  const int32_t compound = q.Int(expression::ShapesLastCreatedID);
  q.Act(action::ShapeCompoundAddChild, {I(box), F(0.7f), F(0), F(0), F(0.4f), F(0), F(0)});
  q.Act(action::ShapeCompoundAddChild, {I(sphere), F(-0.7f), F(0), F(0), F(0), F(0), F(0)});
  auto* twinCompound = new btCompoundShape(true);
  twinCompound->addChildShape(CompoundChildTransform(0.7f, 0, 0, 0.4f, 0, 0), twinBox);
  twinCompound->addChildShape(CompoundChildTransform(-0.7f, 0, 0, 0, 0, 0), twinSphere);
  twin.Add(twinCompound);
  const int32_t quad = Quad(q, 0, 12);
  btTriangleMesh* twinMesh = twin.Mesh();
  AddQuad(*twinMesh, 0, 12);
  auto* twinQuad = twin.Add(new btBvhTriangleMeshShape(twinMesh, false, true));

  auto body = [&](int32_t shape, btCollisionShape* twinShape, float x, float y, float z,
                  float mass, float yaw, float pitch, float roll) {
    const int32_t id = q.Body(shape, x, y, z, mass, yaw, pitch, roll);
    twin.Body(twinShape, x, y, z, mass, yaw, pitch, roll)->setUserIndex(id);  // the module's id
  };
  body(quad, twinQuad, 0, 0, -20, 0, 0, 0, 0);
  for (int i = 0; i < 10; ++i)  // the column: dynamic and static in turn
    body(sphere, twinSphere, 0, 0, -2 - 1.5f * i, i % 2 ? 0.0f : 1.0f, 0, 0, 0);
  for (int i = 0; i < 60; ++i) {
    const float x = uniform(2, 9) * (i % 2 ? 1 : -1), y = uniform(-9, 9), z = uniform(-18, -1);
    const float yaw = uniform(-180, 180), pitch = uniform(-90, 90), roll = uniform(-180, 180);
    const int kind = i % 3;
    body(kind == 0 ? sphere : kind == 1 ? box : compound,
         kind == 0 ? static_cast<btCollisionShape*>(twinSphere)
                   : kind == 1 ? static_cast<btCollisionShape*>(twinBox) : twinCompound,
         x, y, z, i % 4 ? 0.0f : 2.0f, yaw, pitch, roll);
  }

  std::vector<std::pair<btVector3, btVector3>> rays = {
      {btVector3(0.05f, 0.1f, 2), btVector3(0.05f, 0.1f, -25)}};  // the column and the quad
  for (int i = 0; i < 300; ++i)
    rays.push_back({btVector3(uniform(-10, 10), uniform(-10, 10), uniform(-2, 2)),
                    btVector3(uniform(-10, 10), uniform(-10, 10), uniform(-25, -15))});
  for (size_t r = 0; r < rays.size(); ++r) {
    SCOPED_TRACE(testing::Message() << "ray " << r);
    const btVector3 from = rays[r].first, to = rays[r].second;

    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    twin.world.rayTest(from, to, closest);
    CastTo(q, false, from, to);
    Single s = ReadSingle(q);
    ASSERT_EQ(s.id, closest.hasHit() ? closest.m_collisionObject->getUserIndex() : -1);
    if (closest.hasHit()) {
      ExpectNear(s.point, closest.m_hitPointWorld, 1e-6, "point");
      ExpectNear(s.normal, closest.m_hitNormalWorld.normalized(), 1e-6, "normal");
    }

    btCollisionWorld::AllHitsRayResultCallback all(from, to);
    twin.world.rayTest(from, to, all);
    CastTo(q, true, from, to);
    std::vector<Hit> hits = ReadHits(q);
    ASSERT_EQ(hits.size(), size_t(all.m_collisionObjects.size()));
    for (size_t i = 0; i < hits.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "hit " << i);
      EXPECT_EQ(hits[i].id, all.m_collisionObjects[int(i)]->getUserIndex());
      EXPECT_EQ(hits[i].fraction, all.m_hitFractions[int(i)]);
      ExpectNear(hits[i].point, all.m_hitPointWorld[int(i)], 1e-6, "point");
      ExpectNear(hits[i].normal, all.m_hitNormalWorld[int(i)], 1e-6, "normal");
    }
    if (r == 0) {
      EXPECT_EQ(hits.size(), 11u) << "ten spheres and the quad";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Broadphases, RayTwinTest, testing::Values(0, 1));

// --- results --------------------------------------------------------------------------------

TEST_F(RayTest, ResultsStartDefined) {
  QuorvelCalls q = New();
  Single s = ReadSingle(q);
  EXPECT_EQ(s.id, -1);
  EXPECT_EQ(s.point, btVector3(0, 0, 0));
  EXPECT_EQ(s.normal, btVector3(0, 0, 0));
  EXPECT_EQ(s.distance, 0.0f);
  EXPECT_EQ(q.Int(expression::RayCastLoopIndex), -1);
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 0);
  EXPECT_EQ(q.Int(expression::RayCollisionFilterGroup), 1);
  EXPECT_EQ(q.Int(expression::RayCollisionFilterMask), -1);
  EXPECT_EQ(q.Int(expression::RayCollisionGroup), 0);
}

// A miss used to keep the last hit's point and distance and normalise a normal it never
// set; now it reports -1 and zeros (and the all-hits list is empty).
TEST_F(RayTest, MissAfterAHitGivesMinusOneAndZerosNotTheLastHit) {
  QuorvelCalls q = New();
  q.Body(q.Sphere(1), 0, 0, -5, 0);
  for (bool all : {false, true}) {
    CastTo(q, all, btVector3(0, 0, 0), btVector3(0, 0, -10));
    CastTo(q, all, btVector3(5, 0, 0), btVector3(5, 0, -10));
  }
  Single s = ReadSingle(q);
  EXPECT_EQ(s.id, -1);
  EXPECT_EQ(s.point, btVector3(0, 0, 0));
  EXPECT_EQ(s.normal, btVector3(0, 0, 0));
  EXPECT_EQ(s.distance, 0.0f);
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 0);
}

// The per-frame reset clears the hit id only; the point, the distance and the hit list last.
TEST_F(RayTest, HitIdLastsTheFrameTheRestLonger) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Body(q.Sphere(1), 0, 0, -5, 0);
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -10));
  CastTo(q, false, btVector3(0, 0, 0), btVector3(0, 0, -10));
  EXPECT_EQ(q.Int(expression::RayBodyID), sphere);
  host->RunFrame();
  EXPECT_EQ(q.Int(expression::RayBodyID), -1);
  EXPECT_NEAR(q.Float(expression::RayPointZ), -4, 1e-5);
  EXPECT_NEAR(q.Float(expression::RayDistance), 4, 1e-5);
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 1);
}

// A normal float cannot scale is normalised in double, in the single result and in a
// record: here a body basis scaled up by 1e25 (no game can make one) turns the quad's unit
// normal into (0, 0, 1e25), whose squared length overflows float (1 / its float length
// would give (0, 0, 0)).
TEST_F(RayTest, NormalFloatCannotScaleIsNormalisedInDouble) {
  QuorvelCalls q = New();
  const int32_t quad = q.Body(Quad(q, 0, 2), 0, 0, 0, 0);
  btRigidBody* body = Ext(q).FindBody(quad);
  body->getWorldTransform().setBasis(btMatrix3x3::getIdentity().scaled(btVector3(1e25f, 1e25f, 1e25f)));
  Ext(q).world->updateAabbs();
  // Bullet takes the ray into the body by the transposed basis: z = +-1e-18 becomes +-1e7.
  const btVector3 from(1e-26f, 2e-26f, 1e-18f), to(1e-26f, 2e-26f, -1e-18f);
  CastTo(q, false, from, to);
  Single s = ReadSingle(q);
  ASSERT_EQ(s.id, quad) << "the scaled quad is hit";
  ExpectNear(s.normal, btVector3(0, 0, 1), 1e-6, "normal");
  CastTo(q, true, from, to);
  std::vector<Hit> hits = ReadHits(q);
  ASSERT_EQ(hits.size(), 1u);
  ExpectNear(hits[0].normal, btVector3(0, 0, 1), 1e-6, "record normal");
}

// An all-hits cast that cannot have memory for its records leaves the list empty, not
// short; it uses the records of the last cast again before asking for more.
TEST_F(RayTest, AllHitsCastWithoutMemoryForItsRecordsLeavesTheListEmpty) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Sphere(1);
  for (int i = 0; i < 3; ++i) q.Body(sphere, 0, 0, -3.0f * (i + 1), 0);
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -3));  // one record
  ASSERT_EQ(q.Int(expression::RayCastNumHits), 1);
  aligned::gGate = [](size_t) { return false; };
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -3));
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 1) << "the record is used again";
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -20));
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 0);
  aligned::gGate = nullptr;
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -20));
  EXPECT_EQ(q.Int(expression::RayCastNumHits), 3);
}

// --- filters --------------------------------------------------------------------------------

// A dynamic body (group 1, mask -1) and a static one (group 2, mask ~2) on one ray; the
// ray's group and mask count with their low 16 bits.
TEST_F(RayTest, FilterGroupAndMaskPickTheBodies) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Sphere(1);
  const int32_t dynamicBody = q.Body(sphere, 0, 0, -5, 1);
  const int32_t staticBody = q.Body(sphere, 0, 0, -10, 0);
  struct Case {
    int32_t group, mask;
    std::vector<int32_t> hit;
  };
  const Case cases[] = {
      {1, -1, {dynamicBody, staticBody}}, {1, 0, {}},           {1, 1, {dynamicBody}},
      {1, 2, {staticBody}},               {2, -1, {dynamicBody}}, {0x10000, -1, {}},
      {1, 0x10002, {staticBody}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " mask " << c.mask);
    q.Act(action::RayCastSetRayCollisionFilterGroup, {I(c.group)});
    q.Act(action::RayCastSetRayCollisionFilterMask, {I(c.mask)});
    EXPECT_EQ(q.Int(expression::RayCollisionFilterGroup), c.group) << "all 32 bits kept";
    EXPECT_EQ(q.Int(expression::RayCollisionFilterMask), c.mask);
    CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -20));
    std::vector<int32_t> ids = Ids(ReadHits(q));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.hit);
    CastTo(q, false, btVector3(0, 0, 0), btVector3(0, 0, -20));
    EXPECT_EQ(q.Int(expression::RayBodyID), c.hit.empty() ? -1 : c.hit.front());
  }
}

// --- the type table and condition 40 --------------------------------------------------------

TEST_F(RayTest, RayCollisionGroupTakesTypesOnly) {
  QuorvelCalls q = New();
  q.Act(action::RayCastSetRayCollisionGroup, {I(63)});
  for (int32_t bad : {64, -1, INT_MAX, INT_MIN}) {
    q.Act(action::RayCastSetRayCollisionGroup, {I(bad)});
    EXPECT_EQ(q.Int(expression::RayCollisionGroup), 63) << bad;
  }
}

// Bodies of type 5 under the ray's group 3, by the rule of the pair and what condition 40's
// events do; a body of type 0 behind them is always hit.
TEST_F(RayTest, TypeRuleDecidesEvaluationAndHit) {
  struct Case {
    const char* name;
    CollisionRule rule;
    std::vector<int32_t> actionsInEvent;
    bool evaluated, hit;
  };
  const Case cases[] = {
      {"default", kRuleDefault, {}, false, true},
      {"disabled: never hit, no event", kRuleDisabled, {}, false, false},
      {"registered", kRuleRegistered, {}, true, true},
      {"registered, ignored", kRuleRegistered, {action::RayCastIgnoreBody}, true, false},
      {"registered, ignored then continued", kRuleRegistered,
       {action::RayCastIgnoreBody, action::RayCastContinue}, true, true},
  };
  for (const Case& c : cases)
    for (bool all : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (all ? ", all hits" : ", single"));
      QuorvelCalls q = New();
      const int32_t sphere = q.Sphere(1);
      const int32_t a = q.Body(sphere, 0, 0, -5, 0), b = q.Body(sphere, 0, 0, -10, 0);
      const int32_t behind = q.Body(sphere, 0, 0, -15, 0);
      SetType(q, a, 5);
      SetType(q, b, 5);
      q.Act(action::RayCastSetRayCollisionGroup, {I(3)});
      SetRule(q, 5, 3, c.rule);
      CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -20));  // a list to empty
      std::vector<int32_t> candidates;
      host->OnEvent(q.instance(), kRayEval, [&] {
        candidates.push_back(q.Int(expression::RayBodyID));
        EXPECT_TRUE(q.Cond(kRayEval, {I(5)}));
        EXPECT_FALSE(q.Cond(kRayEval, {I(3)}));
        if (all) {
          EXPECT_EQ(q.Int(expression::RayCastNumHits), 0) << "the list is empty meanwhile";
        }
        for (int32_t n : c.actionsInEvent) q.Act(n);
      });
      CastTo(q, all, btVector3(0, 0, 0), btVector3(0, 0, -20));
      std::sort(candidates.begin(), candidates.end());
      const std::vector<int32_t> evaluated = c.evaluated ? std::vector<int32_t>{a, b}
                                                         : std::vector<int32_t>{};
      EXPECT_EQ(candidates, evaluated) << "once per candidate";
      if (all) {
        std::vector<int32_t> ids = Ids(ReadHits(q));
        std::sort(ids.begin(), ids.end());
        const std::vector<int32_t> hit = c.hit ? std::vector<int32_t>{a, b, behind}
                                               : std::vector<int32_t>{behind};
        EXPECT_EQ(ids, hit);
      } else {
        EXPECT_EQ(q.Int(expression::RayBodyID), c.hit ? a : behind);
      }
      host->DestroyInstance(q.instance());
      host->ClearEventHandlers();
    }
}

// A candidate is any body whose box the ray crosses: the event comes for a sphere the ray
// then misses.
TEST_F(RayTest, EvaluationComesForABoxCrossedAndTheSphereMissed) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Body(q.Sphere(1), 0, 0, -5, 0);
  SetType(q, sphere, 1);
  SetRule(q, 1, 0, kRuleRegistered);
  int events = 0;
  host->OnEvent(q.instance(), kRayEval, [&] {
    ++events;
    EXPECT_EQ(q.Int(expression::RayBodyID), sphere);
  });
  CastTo(q, false, btVector3(-5, 0.9f, -4.1f), btVector3(5, 0.9f, -4.1f));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(q.Int(expression::RayBodyID), -1);
}

// --- the hit loop ---------------------------------------------------------------------------

TEST_F(RayTest, HitLoopWalksTheListAsItStandsAfterEachEvent) {
  enum class Inside { Nothing, Reset, OneHitCast };
  for (Inside inside : {Inside::Nothing, Inside::Reset, Inside::OneHitCast}) {
    SCOPED_TRACE(int(inside));
    host->ClearEvents();
    QuorvelCalls q = New();
    q.Act(action::RayCastLoopHitResults);
    EXPECT_EQ(host->CountEvents(q.instance(), kHitLoop), 0) << "an empty list raises nothing";
    const int32_t sphere = q.Sphere(1);
    for (int i = 0; i < 3; ++i) q.Body(sphere, 0, 0, -3.0f * (i + 1), 0);
    q.Body(sphere, 10, 0, -3, 0);
    CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -20));
    std::vector<int32_t> indices;
    host->OnEvent(q.instance(), kHitLoop, [&] {
      indices.push_back(q.Int(expression::RayCastLoopIndex));
      if (inside == Inside::Reset) q.Act(action::WorldReset);
      if (inside == Inside::OneHitCast) CastTo(q, true, btVector3(10, 0, 0), btVector3(10, 0, -20));
    });
    q.Act(action::RayCastLoopHitResults);
    const std::vector<int32_t> walked = inside == Inside::Nothing ? std::vector<int32_t>{0, 1, 2}
                                                                  : std::vector<int32_t>{0};
    EXPECT_EQ(indices, walked);
    EXPECT_EQ(q.Int(expression::RayCastLoopIndex), indices.back()) << "the last index stays";
    host->DestroyInstance(q.instance());
    host->ClearEventHandlers();
  }
}

// --- bad input ------------------------------------------------------------------------------

// NaN or an infinity in any parameter, or a ray whose length float cannot scale, hits
// nothing and raises no evaluation, in both ways and every form. The registered sphere at
// (0, 0, -3) is a candidate of each of these rays were Bullet to test them.
TEST_F(RayTest, RayThatIsNotFiniteOrHasNoLengthHitsNothing) {
  QuorvelCalls q = New();
  const int32_t sphere = q.Body(q.Sphere(1), 0, 0, -3, 0);
  SetType(q, sphere, 1);
  SetRule(q, 1, 0, kRuleRegistered);
  const int32_t single[3] = {action::RayCastSingleTo, action::RayCastSingleDirection,
                             action::RayCastSingleAngle};
  const int32_t all[3] = {action::RayCastAllTo, action::RayCastAllDirection,
                          action::RayCastAllAngle};
  const std::vector<float> good[3] = {
      {0, 0, 0, 0, 0, -5}, {0, 0, 0, 0, 0, -1, 5}, {0, 0, 0, 0, 0, 0, 5}};
  auto params = [](const std::vector<float>& v) {
    std::vector<HostParam> p;
    for (float f : v) p.push_back(F(f));
    return p;
  };
  auto expectNothing = [&](int form, const std::vector<float>& v) {
    CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -5));
    CastTo(q, false, btVector3(0, 0, 0), btVector3(0, 0, -5));
    ASSERT_EQ(q.Int(expression::RayBodyID), sphere);
    host->ClearEvents();
    q.Act(single[form], params(v));
    q.Act(all[form], params(v));
    Single s = ReadSingle(q);
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.point, btVector3(0, 0, 0));
    EXPECT_EQ(s.normal, btVector3(0, 0, 0));
    EXPECT_EQ(s.distance, 0.0f);
    EXPECT_EQ(q.Int(expression::RayCastNumHits), 0);
    EXPECT_EQ(host->CountEvents(q.instance(), kRayEval), 0);
  };
  for (int form = 0; form < 3; ++form) {
    q.Act(single[form], params(good[form]));
    EXPECT_EQ(q.Int(expression::RayBodyID), sphere) << "the good ray of form " << form;
    for (size_t i = 0; i < good[form].size(); ++i)
      for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "form " << form << " parameter " << i << " " << bad);
        std::vector<float> v = good[form];
        v[i] = bad;
        expectNothing(form, v);
      }
  }
  const struct {
    const char* name;
    int form;
    std::vector<float> params;
  } lengths[] = {
      {"no length", 0, {0, 0, -3, 0, 0, -3}},
      {"shorter than float can scale", 0, {0, 1e-20f, -3, 0, 0, -3}},
      {"longer than float can scale", 0, {0, 0, 2e19f, 0, 0, -2e19f}},
      {"longer than float can hold", 0, {0, 0, 3e38f, 0, 0, -3e38f}},
      {"direction 0", 1, {0, 0, -3, 0, 0, 0, 1}},
      {"distance 0", 1, {0, 0, -3, 0, 0, -1, 0}},
      {"angle form at distance 0", 2, {0, 0, -3, 0, 0, 0, 0}},
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.name);
    expectNothing(c.form, c.params);
  }
}

TEST_F(RayTest, HitExpressionsOutOfRangeGiveMinusOne) {
  QuorvelCalls q = New();
  q.Body(q.Sphere(1), 0, 0, -5, 0);
  CastTo(q, true, btVector3(0, 0, 0), btVector3(0, 0, -10));
  ASSERT_EQ(q.Int(expression::RayCastNumHits), 1);
  for (int32_t index : {-1, 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(q.Int(expression::ARayHitBodyID, {I(index)}), -1);
    for (int32_t n : {expression::ARayHitPointX, expression::ARayHitPointY,
                      expression::ARayHitPointZ, expression::ARayHitNormalX,
                      expression::ARayHitNormalY, expression::ARayHitNormalZ,
                      expression::ARayHitDistance})
      EXPECT_EQ(q.Float(n, {I(index)}), -1.0f) << n;
  }
}

// --- the game's events inside a cast, with either broadphase ---------------------------------

std::vector<int32_t> Without(std::vector<int32_t> ids, int32_t id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  return ids;
}

class RayEventTest : public RayTest, public testing::WithParamInterface<int> {
 protected:
  // Registered unit spheres (type 1 under the ray's group 0) at z = -3, -6, ... and a
  // default one at z = -15; the ray goes from the origin to (0, 0, -20).
  struct Scene {
    QuorvelCalls q;
    int32_t sphere;
    std::vector<int32_t> registered;
    int32_t plain;
    int32_t aside;  // with `withAside`: type 4, registered too, at (5, 0, -4) off the ray
  };
  Scene MakeScene(int registeredCount = 4, bool withAside = false) {
    Scene s{New(Record(GetParam())), -1, {}, -1, -1};
    s.sphere = s.q.Sphere(1);
    for (int i = 0; i < registeredCount; ++i) {
      s.registered.push_back(s.q.Body(s.sphere, 0, 0, -3.0f * (i + 1), 0));
      SetType(s.q, s.registered.back(), 1);
    }
    s.plain = s.q.Body(s.sphere, 0, 0, -15, 0);
    SetRule(s.q, 1, 0, kRuleRegistered);
    if (withAside) {
      s.aside = s.q.Body(s.sphere, 5, 0, -4, 0);
      SetType(s.q, s.aside, 4);
      SetRule(s.q, 4, 0, kRuleRegistered);
    }
    return s;
  }
  static void Cast(const Scene& s, bool all) {
    CastTo(s.q, all, btVector3(0, 0, 0), btVector3(0, 0, -20));
  }
  void OnEval(const Scene& s, std::function<void()> f) {
    host->OnEvent(s.q.instance(), kRayEval, std::move(f));
  }
  // What an all-hits cast over the same scene hits with no event doing anything, and the
  // candidates in the order Bullet evaluates them.
  std::vector<int32_t> Alone(int registeredCount, std::vector<int32_t>* candidates = nullptr,
                             bool withAside = false) {
    Scene s = MakeScene(registeredCount, withAside);
    if (candidates) OnEval(s, [&] { candidates->push_back(s.q.Int(expression::RayBodyID)); });
    Cast(s, true);
    return Ids(ReadHits(s.q));
  }
};

TEST_P(RayEventTest, CandidateDeletedInItsEventIsNotHit) {
  const std::vector<int32_t> alone = Alone(4);
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all" : "single");
    Scene s = MakeScene();
    const int32_t nearest = s.registered[0];
    OnEval(s, [&] {
      if (s.q.Int(expression::RayBodyID) == nearest) s.q.Act(action::BodyDelete, {I(nearest)});
    });
    Cast(s, all);
    if (all)
      EXPECT_EQ(Ids(ReadHits(s.q)), Without(alone, nearest));
    else
      EXPECT_EQ(s.q.Int(expression::RayBodyID), s.registered[1]);
    EXPECT_FALSE(s.q.Cond(condition::BodyIsValid, {I(nearest)}));
  }
}

// A body already hit and then deleted by a later candidate's event is dropped: the
// all-hits cast leaves it out, the single cast reports none unless the later candidate is
// the nearer one.
TEST_P(RayEventTest, HitDeletedByALaterEventIsDropped) {
  std::vector<int32_t> order;
  const std::vector<int32_t> alone = Alone(2, &order);
  ASSERT_EQ(order.size(), 2u);
  const int32_t first = order[0], second = order[1];
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all" : "single");
    Scene s = MakeScene(2);
    OnEval(s, [&] {
      if (s.q.Int(expression::RayBodyID) == second) s.q.Act(action::BodyDelete, {I(first)});
    });
    Cast(s, all);
    if (all)
      EXPECT_EQ(Ids(ReadHits(s.q)), Without(alone, first));
    else
      EXPECT_EQ(s.q.Int(expression::RayBodyID), second == s.registered[0] ? second : -1);
  }
}

// Deleting every body or resetting the world in the first event ends the cast's hits; the
// world goes on afterwards.
TEST_P(RayEventTest, DeleteAllOrResetInsideLeavesNoHits) {
  for (int32_t inside : {action::BodyDeleteAll, action::WorldReset})
    for (bool all : {false, true}) {
      SCOPED_TRACE(testing::Message() << "action " << inside << (all ? " all" : " single"));
      Scene s = MakeScene();
      int events = 0;
      OnEval(s, [&] {
        ++events;
        s.q.Act(inside);
      });
      Cast(s, all);
      EXPECT_EQ(events, 1);
      if (!all) {
        EXPECT_EQ(s.q.Int(expression::RayBodyID), -1);
      }
      EXPECT_EQ(s.q.Int(expression::RayCastNumHits), 0);
      EXPECT_EQ(s.q.Int(expression::NumBodies), 0);
      s.q.Update();
      const int32_t shape = inside == action::WorldReset ? s.q.Sphere(1) : s.sphere;
      const int32_t body = s.q.Body(shape, 0, 0, -5, 0);
      Cast(s, all);
      EXPECT_EQ(all ? s.q.Int(expression::ARayHitBodyID, {I(0)}) : s.q.Int(expression::RayBodyID),
                body);
    }
}

TEST_P(RayEventTest, BodyMadeInsideIsHitByTheNextCast) {
  Scene s = MakeScene();
  int32_t made = -1;
  OnEval(s, [&] {
    if (made < 0) made = s.q.Body(s.sphere, 0, 0, -1.5f, 0);  // nearer than all
    EXPECT_EQ(s.q.Int(expression::BodyLastCreatedID), made) << "its id at once";
  });
  Cast(s, false);
  EXPECT_EQ(s.q.Int(expression::RayBodyID), s.registered[0]);
  Cast(s, false);
  EXPECT_EQ(s.q.Int(expression::RayBodyID), made);
}

// A single or all-hits cast inside the evaluation of a single or all-hits cast: the inner
// one reports its own hits and raises its own evaluation; the outer one gets back its
// candidate type and ignore flag and reports what it reports alone.
TEST_P(RayEventTest, NestedCastIsRightAndLeavesTheOuterAsAlone) {
  const std::vector<int32_t> alone = Alone(4, nullptr, true);
  for (bool outerAll : {false, true})
    for (bool innerAll : {false, true}) {
      SCOPED_TRACE(testing::Message() << (innerAll ? "all" : "single") << " in "
                                      << (outerAll ? "all" : "single"));
      Scene s = MakeScene(4, true);
      const int32_t aside = s.aside;
      int inner = 0;
      OnEval(s, [&] {
        const int32_t candidate = s.q.Int(expression::RayBodyID);
        if (candidate == aside) {  // the inner cast's evaluation
          EXPECT_TRUE(s.q.Cond(kRayEval, {I(4)}));
          s.q.Act(action::RayCastContinue);
          return;
        }
        if (candidate != s.registered[1]) return;
        s.q.Act(action::RayCastIgnoreBody);
        CastTo(s.q, innerAll, btVector3(5, 0, 0), btVector3(5, 0, -10));
        ++inner;
        if (innerAll)
          EXPECT_EQ(Ids(ReadHits(s.q)), std::vector<int32_t>{aside});
        else
          EXPECT_EQ(s.q.Int(expression::RayBodyID), aside);
        EXPECT_TRUE(s.q.Cond(kRayEval, {I(1)})) << "the outer candidate's type is back";
      });
      Cast(s, outerAll);
      EXPECT_EQ(inner, 1);
      if (outerAll)
        EXPECT_EQ(Ids(ReadHits(s.q)), Without(alone, s.registered[1])) << "the ignore flag held";
      else
        EXPECT_EQ(s.q.Int(expression::RayBodyID), s.registered[0]);
    }
}

// An event that casts the same ray every time: the second level runs, the third does
// nothing, and the outer cast still reports what it would alone.
TEST_P(RayEventTest, RecastingEveryTimeStopsAtTheSecondLevel) {
  const std::vector<int32_t> alone = Alone(4);
  Scene s = MakeScene();
  int events = 0;
  OnEval(s, [&] {
    ++events;
    Cast(s, true);
  });
  Cast(s, true);
  EXPECT_EQ(events, 4 + 4 * 4) << "four candidates, and four for each of their casts";
  EXPECT_EQ(Ids(ReadHits(s.q)), alone);
}

INSTANTIATE_TEST_SUITE_P(Broadphases, RayEventTest, testing::Values(0, 1));

// A cast in every evaluation of an all-hits cast over 1,200 spheres overwrote the ray stack
// the outer walk shares with it, and the outer cast never ended.
class RayStackTest : public RayTest, public testing::WithParamInterface<int> {};

TEST_P(RayStackTest, NestedCastPerCandidateNoLongerHangsAnAllCastOver1200Spheres) {
  QuorvelCalls q = New(Record(GetParam()));
  const int32_t sphere = q.Sphere(0.4f);
  for (int i = 0; i < 1200; ++i) {
    const int32_t body = q.Body(sphere, float(i % 3) * 0.2f, 0, -1.0f - i, 0);
    SetType(q, body, 1);
  }
  SetRule(q, 1, 0, kRuleRegistered);
  const btVector3 from(0, 0, 0), to(0, 0, -1201);
  CastTo(q, true, from, to);
  const std::vector<Hit> alone = ReadHits(q);
  ASSERT_EQ(alone.size(), 1200u);
  int nested = 0;
  host->OnEvent(q.instance(), kRayEval, [&] {
    if (Ext(q).rayCastDepth > 1) return;
    CastTo(q, false, btVector3(3, 0, -1), btVector3(-3, 0, -1));  // across the first sphere
    ++nested;
  });
  CastTo(q, true, from, to);
  EXPECT_EQ(nested, 1200);
  std::vector<Hit> hits = ReadHits(q);
  ASSERT_EQ(hits.size(), alone.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].id, alone[i].id) << i;
    EXPECT_EQ(hits[i].fraction, alone[i].fraction) << i;
  }
}

// What a continuous-collision sweep does inside a step: it walks the world's broadphase
// with a callback of its own, whose evaluation events may cast. The walk visits what it
// visits alone.
TEST_P(RayStackTest, CastInsideAWalkOfTheSameBroadphaseLeavesTheWalkAsAlone) {
  QuorvelCalls q = New(Record(GetParam()));
  const int32_t sphere = q.Sphere(0.4f);
  for (int i = 0; i < 400; ++i) q.Body(sphere, float(i % 20), float(i / 20), 0, 0);
  struct Walk : btBroadphaseRayCallback {
    Walk(const btVector3& from, const btVector3& to) {
      btVector3 d = (to - from).normalized();
      for (int i = 0; i < 3; ++i) {
        m_rayDirectionInverse[i] = d[i] == 0 ? BT_LARGE_FLOAT : 1 / d[i];
        m_signs[i] = m_rayDirectionInverse[i] < 0;
      }
      m_lambda_max = d.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override {
      visited.push_back(proxy->m_clientObject);
      if (inside) inside();
      return true;
    }
    std::vector<void*> visited;
    std::function<void()> inside;
  };
  const btVector3 from(-0.5f, -0.5f, 0), to(19.5f, 19.5f, 0);  // the diagonal
  Walk alone(from, to);
  Ext(q).broadphase->rayTest(from, to, alone);
  ASSERT_GE(alone.visited.size(), 20u);

  Walk walk(from, to);
  int casts = 0;
  walk.inside = [&] {
    CastTo(q, casts % 2 == 1, btVector3(19, 0, 1), btVector3(19, 0, -1));  // a far corner
    ++casts;
  };
  {
    BusyScope step(Ext(q));  // as a step holds it
    Ext(q).broadphase->rayTest(from, to, walk);
  }
  EXPECT_EQ(casts, int(alone.visited.size()));
  EXPECT_EQ(walk.visited, alone.visited);
}

// The same through a real sweep: a fast sphere with continuous collision towards three thin
// walls of a registered pair, past small spheres that are candidates of the sweep but not
// in the way, casting elsewhere in every evaluation event (which the dispatcher raises
// while the sweep walks the broadphase). The sphere stops at the first wall as it does
// without the casts, bit for bit.
TEST_P(RayStackTest, CastFromAnEvaluationEventInAContinuousSweepLeavesTheSweepAsAlone) {
  auto run = [&](bool cast, int* evaluations) {
    QuorvelCalls q = New(Record(GetParam()));
    q.Act(action::WorldSetGravity, {F(0), F(0), F(0)});
    const int32_t wallShape = q.Box(5, 5, 0.05f);
    for (float z : {-10.0f, -12.0f, -14.0f}) SetType(q, q.Body(wallShape, 0, 0, z, 0), 2);
    const int32_t small = q.Sphere(0.05f);
    for (int i = 0; i < 80; ++i)
      q.Body(small, i % 2 ? 0.12f : -0.12f, i % 4 < 2 ? 0.12f : -0.12f, -0.5f - float(i / 4), 0);
    for (int i = 0; i < 40; ++i) q.Body(small, 3 + float(i % 4), float(i / 4) - 5, -10, 0);
    const int32_t ball = q.Body(q.Sphere(0.1f), 0, 0, 0, 1);
    SetType(q, ball, 3);
    SetRule(q, 2, 3, kRuleRegistered);
    btRigidBody* body = Ext(q).FindBody(ball);
    body->setCcdMotionThreshold(0.01f);
    body->setCcdSweptSphereRadius(0.1f);
    body->setLinearVelocity(btVector3(0, 0, -1000));
    host->OnEvent(q.instance(), kEvaluation, [&, cast] {
      ++*evaluations;
      if (cast) CastTo(q, true, btVector3(3, -5, -9), btVector3(7, 5, -11));
    });
    q.Update(3);
    host->ClearEventHandlers();
    const float z = q.BodyZ(ball);
    host->DestroyInstance(q.instance());
    return z;
  };
  int quiet = 0, casting = 0;
  const float alone = run(false, &quiet);
  ASSERT_GT(quiet, 0) << "the ball's sweeps raise evaluation events";
  EXPECT_GT(alone, -10.0f) << "the sweep stopped the ball at the first wall";
  EXPECT_EQ(run(true, &casting), alone);
  EXPECT_EQ(casting, quiet);
}

INSTANTIATE_TEST_SUITE_P(Broadphases, RayStackTest, testing::Values(0, 1));

}  // namespace
