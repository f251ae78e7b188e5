// The shape family: the registry and its ids, every creation action against the Bullet
// shape it should build, the multi-sphere and compound protocols, margin and scaling, the
// shape conditions by kind, and the constant expressions. Behaviour through the built
// module; what only the objects show (classes, children, spheres) through the linked
// physics.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/dynamics_world.h"

namespace {

using namespace qa;
// Both constants feed the table of refused scalings, where a NaN or an infinity in one component
// has to block the whole call.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the shape expressions report of one id.
struct Readout {
  // Lowest and highest corner of the axis-aligned bounding box, indexed x, y, z.
  float lo[3], hi[3];
  float sphere, margin;
  float scale[3];
};

// Every value is asked for by id, so reading does not depend on which shape is current and does
// not change it. An id that names no shape gives zeros in all fields, which the first registry
// test relies on.
Readout Read(const QuorvelCalls& q, int32_t id) {
  Readout r;
  // The three tables share one index: 0 is x, 1 is y, 2 is z, so a single loop fills the corners
  // and the scaling.
  const int32_t lo[3] = {expression::ShapeAABBMinX, expression::ShapeAABBMinY,
                         expression::ShapeAABBMinZ};
  const int32_t hi[3] = {expression::ShapeAABBMaxX, expression::ShapeAABBMaxY,
                         expression::ShapeAABBMaxZ};
  const int32_t scale[3] = {expression::ShapeLocalScalingX, expression::ShapeLocalScalingY,
                            expression::ShapeLocalScalingZ};
  for (int i = 0; i < 3; ++i) {
    r.lo[i] = q.Float(lo[i], {I(id)});
    r.hi[i] = q.Float(hi[i], {I(id)});
    r.scale[i] = q.Float(scale[i], {I(id)});
  }
  r.sphere = q.Float(expression::ShapeBoundingSphere, {I(id)});
  r.margin = q.Float(expression::ShapeMargin, {I(id)});
  return r;
}

// Equal to float rounding (NaN never is).
void ExpectSame(const Readout& a, const Readout& b) {
  for (int i = 0; i < 3; ++i) {
    // EXPECT_FLOAT_EQ allows four units in the last place, so a value Bullet recomputed still
    // passes. A NaN on either side fails, which is how a spoiled scaling shows up.
    EXPECT_FLOAT_EQ(a.lo[i], b.lo[i]) << "min " << i;
    EXPECT_FLOAT_EQ(a.hi[i], b.hi[i]) << "max " << i;
    EXPECT_FLOAT_EQ(a.scale[i], b.scale[i]) << "scaling " << i;
  }
  EXPECT_FLOAT_EQ(a.sphere, b.sphere) << "bounding sphere";
  EXPECT_FLOAT_EQ(a.margin, b.margin) << "margin";
}

// Gives -1 before the first shape. An action that creates nothing leaves the old id in place, so a
// caller that must know a shape was made compares the id or the count with the value from before.
int32_t Last(const QuorvelCalls& q) { return q.Int(expression::ShapesLastCreatedID); }

// The new compound is also the current shape, so AddChild calls that follow directly go into it.
int32_t NewCompound(const QuorvelCalls& q) {
  q.Act(action::ShapeNewCompound);
  return Last(q);
}

// The parent is not a parameter: the child goes into whatever shape is current, so the compound
// must be newly made or selected first. The angles are radians in the order yaw, pitch, roll.
void AddChild(const QuorvelCalls& q, int32_t child, float x = 0, float y = 0, float z = 0,
              float yaw = 0, float pitch = 0, float roll = 0) {
  q.Act(action::ShapeCompoundAddChild, {I(child), F(x), F(y), F(z), F(yaw), F(pitch), F(roll)});
}

// The order must match the columns of Kinds, because EachKindAnswersAsBulletsTypeTestsSay pairs
// the two arrays by index.
const int32_t kKindConditions[] = {condition::ShapeIsCompound, condition::ShapeIsConcave,
                                   condition::ShapeIsConvex, condition::ShapeIsConvex2d,
                                   condition::ShapeIsInfinite, condition::ShapeIsNonMoving,
                                   condition::ShapeIsPolyhedral};

// --- the registry ---------------------------------------------------------------------

class ShapeRegistry : public QuorvelTest {};

// Queries on an empty registry must give fixed answers: -1 where an id is expected, 0 for counts
// and measurements, false for conditions.
TEST_F(ShapeRegistry, BeforeTheFirstShapeEveryQueryAnswersNothing) {
  QuorvelCalls q = New();
  EXPECT_EQ(q.Int(expression::ShapesLastCreatedID), -1);
  EXPECT_EQ(q.Int(expression::NumShapes), 0);
  // This expression is called by its number and must agree with NumShapes, here and again once
  // shapes exist.
  EXPECT_EQ(q.Int(225), 0) << "StatNumShapes(";
  for (int32_t index : {-1, 0, 1, INT32_MAX}) EXPECT_EQ(q.Int(expression::ShapesIDFromIndex, {I(index)}), -1);
  // 0 is the id the first shape will get, so it must still be unknown here. The negative values
  // check that an id is not used as an index without a lower bound.
  for (int32_t id : {-1, 0, 1, INT32_MIN}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(q.Cond(condition::ShapeIsValid, {I(id)}));
    for (int32_t c : kKindConditions) EXPECT_FALSE(q.Cond(c, {I(id)})) << "condition " << c;
    Readout r = Read(q, id);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.lo[i], 0.0f);
      EXPECT_EQ(r.hi[i], 0.0f);
      EXPECT_EQ(r.scale[i], 0.0f);
    }
    EXPECT_EQ(r.sphere, 0.0f);
    EXPECT_EQ(r.margin, 0.0f);
  }
}

// An id equals the number of shapes made before it, whatever their kind: box 0, sphere 1, box 2.
TEST_F(ShapeRegistry, IdsCountFromZeroAndTheNewestIsCurrent) {
  QuorvelCalls q = New();
  EXPECT_EQ(q.Box(1, 1, 1), 0);
  EXPECT_EQ(q.Sphere(1), 1);
  EXPECT_EQ(q.Box(1, 1, 1), 2);
  EXPECT_EQ(q.Int(expression::NumShapes), 3);
  EXPECT_EQ(q.Int(225), 3);
  EXPECT_EQ(q.Int(expression::ShapesIDFromIndex, {I(1)}), 1);
  // With three shapes the valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(q.Int(expression::ShapesIDFromIndex, {I(3)}), -1);
  EXPECT_EQ(q.Int(expression::ShapesIDFromIndex, {I(-1)}), -1);
  // Setting the margin writes to the current shape, which makes it a probe for which shape that
  // is. 0.25 has an exact float form, so it can be compared with EXPECT_EQ.
  q.Act(action::ShapeSetCollisionMargin, {F(0.25f)});
  EXPECT_EQ(q.Float(expression::ShapeMargin, {I(2)}), 0.25f) << "the third shape is current";
  EXPECT_NE(q.Float(expression::ShapeMargin, {I(0)}), 0.25f);
}

// After b is made b is current, so a is selected first. If an unknown id cleared the selection the
// margin of a would not change, and if it fell back to the newest shape the margin of b would.
TEST_F(ShapeRegistry, SelectingAnUnknownIdKeepsTheCurrentShape) {
  QuorvelCalls q = New();
  int32_t a = q.Box(1, 1, 1);
  int32_t b = q.Box(1, 1, 1);
  q.Act(action::ShapeSelect, {I(a)});
  // 2 is the id that the next shape would get, the closest unknown value above the two in use.
  for (int32_t unknown : {-1, 2, 99}) q.Act(action::ShapeSelect, {I(unknown)});
  q.Act(action::ShapeSetCollisionMargin, {F(0.125f)});
  EXPECT_EQ(q.Float(expression::ShapeMargin, {I(a)}), 0.125f);
  EXPECT_NE(q.Float(expression::ShapeMargin, {I(b)}), 0.125f);
}

// The reset has to clear the shapes, the last id and the current shape together. A current shape
// left behind would be a pointer to an object that is no longer registered.
TEST_F(ShapeRegistry, AfterResetIdsStartAgainAndOldIdsNameNothing) {
  QuorvelCalls q = New();
  q.Box(1, 1, 1);
  q.Sphere(2);
  q.Act(action::WorldReset);
  EXPECT_EQ(q.Int(expression::ShapesLastCreatedID), -1);
  EXPECT_EQ(q.Int(expression::NumShapes), 0);
  EXPECT_FALSE(q.Cond(condition::ShapeIsValid, {I(0)}));
  q.Act(action::ShapeSetCollisionMargin, {F(0.5f)});  // no current shape: nothing happens
  // The new shape gets id 0, which named a box of half extent 1 before the reset. The upper bound
  // of 3 below can only come from the new sphere.
  EXPECT_EQ(q.Sphere(3), 0);
  EXPECT_EQ(q.Int(expression::ShapesLastCreatedID), 0);
  EXPECT_EQ(q.Float(expression::ShapeAABBMaxX, {I(0)}), 3.0f) << "id 0 names the new shape";
  // Id 1 was the old sphere. Only one shape has been made since the reset, so it must still be
  // unknown.
  EXPECT_FALSE(q.Cond(condition::ShapeIsValid, {I(1)}));
}

// The three sizes are half extents, so Box(1, 2, 3) reaches from (-1, -2, -3) to (1, 2, 3). The
// bounding sphere goes through the corners: 1 + 4 + 9 = 14, hence a radius of sqrt(14).
TEST_F(ShapeRegistry, ABoxReportsItsHalfExtentsAsCornersAndItsBoundingSphere) {
  QuorvelCalls q = New();
  Readout r = Read(q, q.Box(1, 2, 3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(r.lo[i], -float(i + 1));
    EXPECT_FLOAT_EQ(r.hi[i], float(i + 1));
    EXPECT_EQ(r.scale[i], 1.0f);
  }
  EXPECT_FLOAT_EQ(r.sphere, std::sqrt(14.0f));
}

// --- creation actions against the Bullet shapes they name ----------------------------

struct CreationCase {
  const char* what;
  int32_t action;
  // Passed to the action as floats in this order. Empty for an action that takes none.
  std::vector<float> params;
  // What getName() returns. It tells apart the axis variants, which share one shape type: CapsuleX
  // and CapsuleZ are both CAPSULE_SHAPE_PROXYTYPE.
  const char* bulletName;
  int shapeType;
  std::function<btCollisionShape*()> oracle;  // the same shape built here
};

class ShapeCreation : public QuorvelWhiteBoxTest {};

// Each case runs the action in the module and builds the same shape directly with Bullet, then
// compares name, type, bounds, bounding sphere and margin. Expected numbers come from Bullet
// itself, so its own treatment of margins and odd sizes needs no copy here.
TEST_F(ShapeCreation, EachActionBuildsItsBulletShapeFromItsParametersInOrder) {
  // Distinct values, so that a swapped parameter shows in the box.
  const CreationCase cases[] = {
      {"box", action::ShapeNewBox, {0.5f, 1.5f, 2.5f}, "Box", BOX_SHAPE_PROXYTYPE,
       [] { return new btBoxShape(btVector3(0.5f, 1.5f, 2.5f)); }},
      {"sphere", action::ShapeNewSphere, {1.25f}, "SPHERE", SPHERE_SHAPE_PROXYTYPE,
       [] { return new btSphereShape(1.25f); }},
      {"capsule", action::ShapeNewCapsule, {0.5f, 2.0f}, "CapsuleShape", CAPSULE_SHAPE_PROXYTYPE,
       [] { return new btCapsuleShape(0.5f, 2.0f); }},
      {"capsule x", action::ShapeNewCapsuleX, {0.5f, 2.0f}, "CapsuleX", CAPSULE_SHAPE_PROXYTYPE,
       [] { return new btCapsuleShapeX(0.5f, 2.0f); }},
      {"capsule z", action::ShapeNewCapsuleZ, {0.5f, 2.0f}, "CapsuleZ", CAPSULE_SHAPE_PROXYTYPE,
       [] { return new btCapsuleShapeZ(0.5f, 2.0f); }},
      {"cylinder", action::ShapeNewCylinder, {0.5f, 1.5f, 2.5f}, "CylinderY",
       CYLINDER_SHAPE_PROXYTYPE, [] { return new btCylinderShape(btVector3(0.5f, 1.5f, 2.5f)); }},
      {"cylinder x", action::ShapeNewCylinderX, {0.5f, 1.5f, 2.5f}, "CylinderX",
       CYLINDER_SHAPE_PROXYTYPE, [] { return new btCylinderShapeX(btVector3(0.5f, 1.5f, 2.5f)); }},
      {"cylinder z", action::ShapeNewCylinderZ, {0.5f, 1.5f, 2.5f}, "CylinderZ",
       CYLINDER_SHAPE_PROXYTYPE, [] { return new btCylinderShapeZ(btVector3(0.5f, 1.5f, 2.5f)); }},
      {"cone", action::ShapeNewCone, {0.5f, 2.0f}, "Cone", CONE_SHAPE_PROXYTYPE,
       [] { return new btConeShape(0.5f, 2.0f); }},
      {"cone x", action::ShapeNewConeX, {0.5f, 2.0f}, "ConeX", CONE_SHAPE_PROXYTYPE,
       [] { return new btConeShapeX(0.5f, 2.0f); }},
      {"cone z", action::ShapeNewConeZ, {0.5f, 2.0f}, "ConeZ", CONE_SHAPE_PROXYTYPE,
       [] { return new btConeShapeZ(0.5f, 2.0f); }},
      {"plane", action::ShapeNewStaticPlane, {0.0f, 0.6f, 0.8f, 2.0f}, "STATICPLANE",
       STATIC_PLANE_PROXYTYPE,
       [] { return new btStaticPlaneShape(btVector3(0.0f, 0.6f, 0.8f), 2.0f); }},
      {"compound", action::ShapeNewCompound, {}, "Compound", COMPOUND_SHAPE_PROXYTYPE,
       [] { return new btCompoundShape(true); }},
      // Zero and negative sizes reach Bullet as they come.
      {"negative box", action::ShapeNewBox, {-1.0f, 0.0f, 2.0f}, "Box", BOX_SHAPE_PROXYTYPE,
       [] { return new btBoxShape(btVector3(-1.0f, 0.0f, 2.0f)); }},
      {"zero sphere", action::ShapeNewSphere, {0.0f}, "SPHERE", SPHERE_SHAPE_PROXYTYPE,
       [] { return new btSphereShape(0.0f); }},
  };
  // One instance serves all the cases, so shapes pile up and each case works out its expected id
  // from the count.
  QuorvelCalls q = New();
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HostParam> params;
    for (float v : c.params) params.push_back(F(v));
    // Ids start at 0 and nothing is removed in this loop, so the count before the action is also
    // the id the new shape must get.
    const int32_t before = q.Int(expression::NumShapes);
    q.Act(c.action, params);
    const int32_t id = Last(q);
    EXPECT_EQ(id, before);
    EXPECT_EQ(q.Int(expression::NumShapes), before + 1);
    btCollisionShape* made = Ext(q).FindShape(id);
    // The checks below dereference the pointer, so a missing shape has to stop the test here.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Ext(q).currentShape, made);
    EXPECT_STREQ(made->getName(), c.bulletName);
    EXPECT_EQ(made->getShapeType(), c.shapeType);

    // The factory returns a raw pointer from new, and this unique_ptr takes ownership so that the
    // oracle is freed at the end of each pass.
    std::unique_ptr<btCollisionShape> oracle(c.oracle());
    btTransform identity;
    // btTransform's default constructor sets no values, so without this call the bounds would be
    // computed from indeterminate data.
    identity.setIdentity();
    btVector3 lo, hi, centre;
    btScalar radius;
    oracle->getAabb(identity, lo, hi);
    oracle->getBoundingSphere(centre, radius);
    Readout r = Read(q, id);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(r.lo[i], lo[i]) << "min " << i;
      EXPECT_FLOAT_EQ(r.hi[i], hi[i]) << "max " << i;
      EXPECT_EQ(r.scale[i], 1.0f);
    }
    EXPECT_FLOAT_EQ(r.sphere, radius);
    // The margin is taken from the oracle because it differs by kind: a Bullet sphere reports its
    // radius as margin, while a box has a small default.
    EXPECT_FLOAT_EQ(r.margin, oracle->getMargin());
    // A plane's bounding box covers all of space whatever its normal and constant are, so the
    // comparison above cannot catch swapped parameters. They are read from the object instead. The
    // normal has unit length, 0.36 + 0.64 = 1.
    if (c.shapeType == STATIC_PLANE_PROXYTYPE) {
      auto* plane = static_cast<btStaticPlaneShape*>(made);
      EXPECT_EQ(plane->getPlaneNormal(), btVector3(0.0f, 0.6f, 0.8f));
      EXPECT_EQ(plane->getPlaneConstant(), 2.0f);
    }
  }
}

// Contacts with a shape of a size that is not finite came out not finite, and Bullet's
// manifold then read and cleared the entry before its point cache: a fault in the step,
// or a silent write elsewhere. No primitive is made of such a size (no id is spent, the
// current shape stays), so no body gets one, neither when made nor by Set Collision Shape,
// and every contact stays finite.
TEST_F(ShapeCreation, ASizeThatIsNotFiniteMakesNoShapeSoNoBodyTakesIt) {
  const struct {
    const char* what;
    int32_t action;
    std::vector<float> good;
  } kinds[] = {
      {"sphere", action::ShapeNewSphere, {1}},
      {"box", action::ShapeNewBox, {1, 1, 1}},
      {"capsule", action::ShapeNewCapsule, {0.5f, 1}},
      {"capsule x", action::ShapeNewCapsuleX, {0.5f, 1}},
      {"capsule z", action::ShapeNewCapsuleZ, {0.5f, 1}},
      {"cylinder", action::ShapeNewCylinder, {0.5f, 1, 0.5f}},
      {"cylinder x", action::ShapeNewCylinderX, {0.5f, 1, 0.5f}},
      {"cylinder z", action::ShapeNewCylinderZ, {0.5f, 1, 0.5f}},
      {"cone", action::ShapeNewCone, {0.5f, 1}},
      {"cone x", action::ShapeNewConeX, {0.5f, 1}},
      {"cone z", action::ShapeNewConeZ, {0.5f, 1}},
      {"plane", action::ShapeNewStaticPlane, {0, 1, 0, -2}},
  };
  for (const auto& k : kinds)
    for (size_t i = 0; i < k.good.size(); ++i)
      for (float bad : {kInf, -kInf, kNaN}) {
        SCOPED_TRACE(testing::Message() << k.what << " parameter " << i << " " << bad);
        QuorvelCalls q = New();
        // The ground: a triangle mesh, with a box and a ball resting on it.
        q.Act(action::ShapeTriangleMeshBegin);
        q.Act(action::ShapeTriangleMeshAddTriangle,
              {F(-9), F(0), F(-9), F(-9), F(0), F(9), F(9), F(0), F(9)});
        q.Act(action::ShapeTriangleMeshAddTriangle,
              {F(-9), F(0), F(-9), F(9), F(0), F(9), F(9), F(0), F(-9)});
        q.Act(action::ShapeTriangleMeshEnd);
        q.Body(Last(q), 0, 0, 0, 0);
        const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
        const int32_t boxBody = q.Body(box, 5, 0.5f, 5, 1);
        const int32_t ball = q.Sphere(0.5f);
        q.Body(ball, 3, 0.5f, 3, 1);
        std::vector<HostParam> params;
        for (size_t j = 0; j < k.good.size(); ++j) params.push_back(F(j == i ? bad : k.good[j]));
        q.Act(k.action, params);
        EXPECT_EQ(Last(q), ball) << "no id spent";
        EXPECT_EQ(q.Int(expression::NumShapes), 3);
        EXPECT_EQ(Ext(q).currentShape, Ext(q).FindShape(ball));
        // A fixed and a moving body of the shape the action would have made, on the
        // mesh, and the box given that shape.
        q.Body(ball + 1, 0, 0.5f, 0, 0);
        q.Body(ball + 1, 0.5f, 0.5f, 0, 1);
        q.Act(action::BodySelect, {I(boxBody)});
        q.Act(action::BodySetCollisionShape, {I(ball + 1)});
        q.Update(5);
        EXPECT_EQ(q.Int(expression::NumBodies), 3);
        EXPECT_EQ(q.Int(expression::BodyCollisionShape, {I(boxBody)}), box);
        EXPECT_NEAR(q.BodyY(boxBody), 0.5f, 0.01f) << "the box lies on the mesh";
        btDispatcher* d = Ext(q).world->getDispatcher();
        for (int m = 0; m < d->getNumManifolds(); ++m) {
          const btPersistentManifold* manifold = d->getManifoldByIndexInternal(m);
          for (int c = 0; c < manifold->getNumContacts(); ++c) {
            const btManifoldPoint& p = manifold->getContactPoint(c);
            EXPECT_TRUE(std::isfinite(p.getDistance()) && std::isfinite(p.m_positionWorldOnA.length2()) &&
                        std::isfinite(p.m_normalWorldOnB.length2()))
                << "contact " << c << " of manifold " << m;
          }
        }
        host->DestroyInstance(q.instance());
      }
  // The finite values of each kind still make a shape.
  QuorvelCalls q = New();
  for (const auto& k : kinds) {
    std::vector<HostParam> params;
    for (float v : k.good) params.push_back(F(v));
    q.Act(k.action, params);
  }
  EXPECT_EQ(q.Int(expression::NumShapes), int32_t(std::size(kinds)));
}

// --- bodies' bounds in the broadphase -------------------------------------------------

// A box of a negative half extent has bounds whose minimum lies above the maximum. In the
// sweep and prune such bounds put a handle's minimum edge above its maximum: its handle
// update faulted, or the broadphase was left corrupt for what came after. Each broadphase
// (the sweep's ray tree too) holds the bounds with every axis in order, so the bodies move
// alike under both, and after a reset a dropped box lands on the plane.
class ShapeBounds : public QuorvelWhiteBoxTest {
 protected:
  static void ExpectOrdered(const QuorvelCalls& q, int32_t body) {
    btBroadphaseProxy* proxy = Ext(q).FindBody(body)->getBroadphaseHandle();
    ASSERT_NE(proxy, nullptr);
    std::vector<const btBroadphaseProxy*> held{proxy};
    if (Ext(q).broadphaseType == 1) {
      auto* handle = static_cast<btAxisSweep3::Handle*>(proxy);
      for (int i = 0; i < 3; ++i)
        EXPECT_LT(handle->m_minEdges[i], handle->m_maxEdges[i]) << "edges of axis " << i;
      if (handle->m_dbvtProxy) held.push_back(handle->m_dbvtProxy);
    }
    for (const btBroadphaseProxy* p : held)
      for (int i = 0; i < 3; ++i) EXPECT_LE(p->m_aabbMin[i], p->m_aabbMax[i]) << "axis " << i;
  }
};

TEST_F(ShapeBounds, ABoxOfANegativeHalfExtentIsHeldInOrderAndMovesAlikeUnderBothBroadphases) {
  const float boxes[][3] = {
      {1.14f, 0.16f, -91.9f}, {-0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(testing::Message() << "box " << b[0] << " " << b[1] << " " << b[2]);
    float y[2][2];  // by broadphase, the two bodies' heights
    for (int32_t broadphase : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "broadphase " << broadphase);
      QuorvelEditData record = QuorvelRecord();
      record.broadphase = int16_t(broadphase);
      QuorvelCalls q = New(record);
      q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
      const int32_t box = q.Box(b[0], b[1], b[2]);
      const int32_t bodies[] = {q.Body(box, 0, 2, 0, 1), q.Body(box, 4, 3, 0, 1)};
      for (int32_t body : bodies) ExpectOrdered(q, body);
      q.Update(60);
      for (int k = 0; k < 2; ++k) {
        ExpectOrdered(q, bodies[k]);
        y[broadphase][k] = q.BodyY(bodies[k]);
      }
      q.Act(action::WorldReset);
      q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
      const int32_t dropped = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 2, 0, 1);
      q.Update(90);
      EXPECT_NEAR(q.BodyY(dropped), 0.5f, 0.01f) << "after the reset a box lands on the plane";
      host->DestroyInstance(q.instance());
    }
    // How Bullet collides such a box is its own (it sinks through the plane); the two
    // broadphases only have to agree.
    EXPECT_EQ(y[0][0], y[1][0]);
    EXPECT_EQ(y[0][1], y[1][1]);
  }
}

// --- the shape conditions by kind -----------------------------------------------------

using Kinds = std::array<bool, 7>;  // compound, concave, convex, convex2d, infinite,
                                    // non-moving, polyhedral

struct KindCase {
  const char* what;
  // Makes the shape through the module and returns its id. A callable rather than an action
  // number, because a multi-sphere takes several actions.
  std::function<int32_t(const QuorvelCalls&)> make;
  Kinds expected;
};

class ShapeConditions : public QuorvelTest {};

TEST_F(ShapeConditions, EachKindAnswersAsBulletsTypeTestsSay) {
  // Turns one action with its parameters into a factory. The inner lambda captures both by value
  // because it runs after this call has returned, when references to the arguments would dangle.
  auto made = [](int32_t action, std::vector<HostParam> params) {
    return [action, params](const QuorvelCalls& q) {
      q.Act(action, params);
      return Last(q);
    };
  };
  // Box is the only kind here that is polyhedral as well as convex. No row expects convex2d, since
  // none of these shapes is of that type.
  const Kinds box = {false, false, true, false, false, false, true};
  const Kinds round = {false, false, true, false, false, false, false};
  // A compound is neither convex nor concave to Bullet: its type number lies outside both ranges.
  const Kinds compound = {true, false, false, false, false, false, false};
  // A static plane counts as concave, infinite and non-moving at once.
  const Kinds plane = {false, true, false, false, true, true, false};
  const KindCase cases[] = {
      {"box", made(action::ShapeNewBox, {F(1), F(1), F(1)}), box},
      {"sphere", made(action::ShapeNewSphere, {F(1)}), round},
      {"capsule", made(action::ShapeNewCapsule, {F(1), F(2)}), round},
      {"capsule x", made(action::ShapeNewCapsuleX, {F(1), F(2)}), round},
      {"capsule z", made(action::ShapeNewCapsuleZ, {F(1), F(2)}), round},
      {"cone", made(action::ShapeNewCone, {F(1), F(2)}), round},
      {"cone x", made(action::ShapeNewConeX, {F(1), F(2)}), round},
      {"cone z", made(action::ShapeNewConeZ, {F(1), F(2)}), round},
      {"cylinder", made(action::ShapeNewCylinder, {F(1), F(2), F(3)}), round},
      {"cylinder x", made(action::ShapeNewCylinderX, {F(1), F(2), F(3)}), round},
      {"cylinder z", made(action::ShapeNewCylinderZ, {F(1), F(2), F(3)}), round},
      {"multi-sphere",
       [](const QuorvelCalls& q) {
         // The shape and its id come into being at End, so the id is read only after the last of
         // the three actions.
         q.Act(action::ShapeMultiSphereBegin, {I(1)});
         q.Act(action::ShapeMultiSphereAdd, {F(0), F(0), F(0), F(1)});
         q.Act(action::ShapeMultiSphereEnd);
         return Last(q);
       },
       round},
      {"compound", made(action::ShapeNewCompound, {}), compound},
      {"static plane", made(action::ShapeNewStaticPlane, {F(0), F(1), F(0), F(0)}), plane},
  };
  QuorvelCalls q = New();
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at -1 on the fresh instance, so the first case must yield id 0.
    const int32_t before = Last(q);
    const int32_t id = c.make(q);
    // If nothing was created, Last would return the previous case's id and the conditions would be
    // tested on the wrong shape. That is why this check ends the test.
    ASSERT_EQ(id, before + 1);
    EXPECT_TRUE(q.Cond(condition::ShapeIsValid, {I(id)}));
    for (size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(q.Cond(kKindConditions[k], {I(id)}), c.expected[k]) << "condition " << kKindConditions[k];
  }
}

// --- multi-sphere ---------------------------------------------------------------------

struct Step {
  enum Kind { Begin, Add, End } kind;
  int32_t count = 0;             // Begin
  float x = 0, radius = 0;       // Add: a sphere at (x, 0, 0)
};
Step Begin(int32_t n) { return {Step::Begin, n}; }
// The 0 fills count, which an Add step does not use.
Step Add(float x, float radius) { return {Step::Add, 0, x, radius}; }
Step End() { return {Step::End}; }

struct MultiSphereCase {
  const char* what;
  std::vector<Step> steps;
  // The spheres (x, radius) of each shape made, in order; none: no shape, no id spent.
  std::vector<std::vector<std::pair<float, float>>> shapes;
  // Refuses memory for the Begin step only. The replay lifts the refusal straight after it.
  bool refuseAllocations = false;
};

class MultiSphere : public QuorvelWhiteBoxTest {
 protected:
  // The gate is a global, so a refusal left set would reach later tests. It is cleared before the
  // base class tears down, which may itself allocate.
  void TearDown() override {
    aligned::gGate = nullptr;
    QuorvelWhiteBoxTest::TearDown();
  }
};

TEST_F(MultiSphere, ShapesHoldExactlyTheSpheresAnnouncedAndAddedAndNothingElseSpendsAnId) {
  const MultiSphereCase cases[] = {
      {"begin 2, three adds", {Begin(2), Add(1, 0.5f), Add(2, 0.25f), Add(3, 9), End()},
       {{{1, 0.5f}, {2, 0.25f}}}},
      {"begin 3, one add", {Begin(3), Add(1, 0.5f), End()}, {{{1, 0.5f}}}},
      {"end without begin", {End()}, {}},
      {"add and end without begin", {Add(1, 1), End()}, {}},
      {"end twice", {Begin(1), Add(1, 1), End(), End()}, {{{1, 1}}}},
      {"end closes the collection", {Begin(2), Add(1, 1), End(), Add(2, 2), End()}, {{{1, 1}}}},
      {"end without a sphere", {Begin(2), End()}, {}},
      {"end without a sphere closes", {Begin(2), End(), Add(1, 1), End()}, {}},
      {"begin 0 takes no sphere", {Begin(0), Add(1, 1), End()}, {}},
      {"a second begin discards", {Begin(2), Add(1, 1), Begin(2), Add(2, 2), End()}, {{{2, 2}}}},
      {"begin -1 stays closed", {Begin(-1), Add(1, 1), End()}, {}},
      {"begin INT32_MIN stays closed", {Begin(INT32_MIN), Add(1, 1), End()}, {}},
      // 0x10000001 spheres of 16 bytes wrap a 32-bit size to 16 bytes: the adds would
      // write past them.
      {"begin 0x10000001 stays closed", {Begin(0x10000001), Add(1, 1), Add(2, 2), Add(3, 3), End()}, {}},
      {"begin INT32_MAX stays closed", {Begin(INT32_MAX), Add(1, 1), End()}, {}},
      // Arrays that cannot be had (2 GiB of centres): Bullet's allocator cleared the null
      // block it got, writing to address 0.
      {"begin 0x7ffffff stays closed", {Begin(0x7ffffff), Add(1, 1), End()}, {}},
      {"begin 0x7ffffff closes the open collection", {Begin(2), Add(1, 1), Begin(0x7ffffff), End()}, {}},
      // Adds that are not finite are dropped as those beyond the count are.
      {"a sphere that is not finite is dropped",
       {Begin(2), Add(1, kInf), Add(kNaN, 1), Add(2, 0.5f), Add(-kInf, 1), Add(3, -kInf), Add(4, 0.25f),
        Add(5, 5), End()},
       {{{2, 0.5f}, {4, 0.25f}}}},
      {"no sphere finite: no shape", {Begin(2), Add(1, kNaN), Add(kInf, 1), End()}, {}},
      {"a refused begin closes the open collection", {Begin(2), Add(1, 1), Begin(-1), End()}, {}},
      {"begin without memory stays closed", {Begin(2), Add(1, 1), End()}, {}, true},
  };
  for (const MultiSphereCase& c : cases) {
    SCOPED_TRACE(c.what);
    QuorvelCalls q = New();
    q.Box(1, 1, 1);  // shape 0, so that a new id shows
    if (c.refuseAllocations) aligned::gGate = [](size_t) { return false; };
    for (const Step& s : c.steps) {
      if (s.kind == Step::Begin) q.Act(action::ShapeMultiSphereBegin, {I(s.count)});
      if (s.kind == Step::Add) q.Act(action::ShapeMultiSphereAdd, {F(s.x), F(0), F(0), F(s.radius)});
      if (s.kind == Step::End) q.Act(action::ShapeMultiSphereEnd);
      if (s.kind == Step::Begin) aligned::gGate = nullptr;
    }
    EXPECT_EQ(q.Int(expression::NumShapes), int32_t(1 + c.shapes.size()));
    EXPECT_EQ(Last(q), int32_t(c.shapes.size()));
    for (size_t k = 0; k < c.shapes.size(); ++k) {
      btCollisionShape* made = Ext(q).FindShape(int32_t(k + 1));
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(made->getShapeType(), MULTI_SPHERE_SHAPE_PROXYTYPE);
      auto* shape = static_cast<btMultiSphereShape*>(made);
      ASSERT_EQ(shape->getSphereCount(), int(c.shapes[k].size()));
      for (int i = 0; i < shape->getSphereCount(); ++i) {
        EXPECT_EQ(shape->getSpherePosition(i), btVector3(c.shapes[k][i].first, 0, 0)) << i;
        EXPECT_EQ(shape->getSphereRadius(i), c.shapes[k][i].second) << i;
      }
    }
    EXPECT_EQ(Ext(q).multiSpherePositions, nullptr) << "the collection is closed";
    EXPECT_EQ(Ext(q).multiSphereRadii, nullptr);
    host->DestroyInstance(q.instance());
  }
}

// Bullet's own allocator cleared the block it got also when that was null, and wrapped a
// size so close to the top that its padding overflowed. Such requests give null, and a
// block that can be had is aligned as asked.
TEST_F(MultiSphere, BulletsAllocatorGivesNullWithoutWritingForWhatCannotBeHad) {
  for (size_t size : {SIZE_MAX, SIZE_MAX - 8, size_t(0x7ffffff0), size_t(0xf0000000)}) {
    void* block = btAlignedAlloc(size, 16);
    EXPECT_EQ(block, nullptr) << size;
    btAlignedFree(block);
  }
  void* block = btAlignedAlloc(100, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  btAlignedFree(block);
}

// --- compound -------------------------------------------------------------------------

class Compound : public QuorvelWhiteBoxTest {
 protected:
  // Neither the lookup nor the cast is checked: id must name an existing compound.
  static int Children(const QuorvelCalls& q, int32_t id) {
    return static_cast<btCompoundShape*>(Ext(q).FindShape(id))->getNumChildShapes();
  }
};

// AddChild acts only if the current shape is a compound and the child id is known. Adding the same
// sphere twice is allowed and counts as two children.
TEST_F(Compound, ChildrenAreAddedToTheCurrentCompoundOnly) {
  QuorvelCalls q = New();
  int32_t sphere = q.Sphere(0.5f);
  int32_t compound = NewCompound(q);
  AddChild(q, sphere, 1);
  AddChild(q, sphere, -1);
  EXPECT_EQ(Children(q, compound), 2);
  // Adding a child must not move the selection to the child. FindShapeId below is the reverse
  // lookup, from object to id.
  EXPECT_EQ(Ext(q).currentShape, Ext(q).FindShape(compound));
  EXPECT_EQ(Ext(q).FindShapeId(Ext(q).currentShape), compound);
  AddChild(q, 99);  // names no shape
  AddChild(q, -1);
  EXPECT_EQ(Children(q, compound), 2);
  int32_t box = q.Box(1, 1, 1);  // now the current shape
  // The current shape is now a box, which takes no children. The call must neither change the
  // selection nor fall back to the compound made earlier.
  AddChild(q, sphere);
  EXPECT_EQ(Children(q, compound), 2);
  EXPECT_EQ(Ext(q).currentShape, Ext(q).FindShape(box));
  q.Act(action::ShapeSelect, {I(compound)});
  AddChild(q, box);
  EXPECT_EQ(Children(q, compound), 3);
  EXPECT_EQ(q.Int(expression::NumShapes), 3) << "children keep their own ids";
}

// A compound that held itself would recurse without end in its bounds, its scaling and
// every collision: the child is refused however deep the compound sits in it.
TEST_F(Compound, RefusesAChildThatHoldsTheCompoundAtAnyDepth) {
  // At depth 1 the chain is chain[1] holding chain[0], and adding chain[1] to chain[0] would close
  // the loop. Each further depth puts one more compound in between, so a check of direct children
  // alone would fail from depth 2 on.
  for (int depth = 0; depth <= 4; ++depth) {
    SCOPED_TRACE(depth);
    QuorvelCalls q = New();
    int32_t sphere = q.Sphere(0.5f);
    // chain[i + 1] holds chain[i]; depth 0 adds the compound to itself.
    std::vector<int32_t> chain{NewCompound(q)};
    // The first compound is current because it was just made. The sphere gives it real bounds and
    // a child count of 1 to compare with later.
    AddChild(q, sphere);
    for (int i = 0; i < depth; ++i) {
      // The new compound becomes current, so the next line places the previous link inside it.
      chain.push_back(NewCompound(q));
      AddChild(q, chain[size_t(i)], 0.5f);
    }
    // The last link made is current after the loop, so the innermost compound must be selected
    // again before it is offered the outermost.
    q.Act(action::ShapeSelect, {I(chain.front())});
    AddChild(q, chain.back());
    EXPECT_EQ(Children(q, chain.front()), 1);
    // Bounds of the whole chain are still there to read.
    EXPECT_TRUE(std::isfinite(q.Float(expression::ShapeBoundingSphere, {I(chain.back())})));
    // The innermost compound is still current. Bullet passes a compound's scaling on to its
    // children, so a cycle that had slipped in would not return from this call.
    q.Act(action::ShapeSetLocalScaling, {F(2), F(2), F(2)});
    EXPECT_EQ(q.Float(expression::ShapeLocalScalingX, {I(chain.front())}), 2.0f);
    host->DestroyInstance(q.instance());
  }
}

// The graph is top over left, right and inner, with left and right both holding inner as well.
// Sharing a child is fine; only a path from the child back to the compound is refused, so the
// check must not mistake a second visit for a cycle.
TEST_F(Compound, SharedAndNestedChildrenThatMakeNoCycleAreAccepted) {
  QuorvelCalls q = New();
  int32_t sphere = q.Sphere(0.5f);
  int32_t inner = NewCompound(q);
  AddChild(q, sphere);
  int32_t left = NewCompound(q);
  AddChild(q, inner);
  int32_t right = NewCompound(q);
  AddChild(q, inner);
  AddChild(q, sphere);
  int32_t top = NewCompound(q);
  AddChild(q, left);
  AddChild(q, right);
  AddChild(q, inner);  // reached through both sides already
  EXPECT_EQ(Children(q, top), 3);
  q.Act(action::ShapeSelect, {I(inner)});
  // Inner is selected and already nested in three places. It still accepts the sphere a second
  // time, which brings it to two children.
  AddChild(q, sphere);
  EXPECT_EQ(Children(q, inner), 2) << "a compound may take children after it is nested";
  // Top holds inner directly and through both sides, so adding it here would close a cycle and the
  // count must stay at 2.
  AddChild(q, top);
  EXPECT_EQ(Children(q, inner), 2) << "but not the compound that holds it";
}

class CompoundChildren : public QuorvelTest {};

// Children turn by btQuaternion::setEuler of the angles in radians: yaw about Y, pitch about
// X, roll about Z. The compound's box is its child's, turned: the closed form of a box
// turned about one axis.
TEST_F(CompoundChildren, TakeTheirPositionAndRadianAnglesAboutBulletsAxes) {
  const float q90 = 1.5707964f;
  struct Case {
    const char* what;
    int axis;  // 0 x (pitch), 1 y (yaw), 2 z (roll)
    float angle;
  } cases[] = {
      {"yaw about y", 1, q90}, {"pitch about x", 0, q90}, {"roll about z", 2, q90},
      {"90 is radians, not degrees", 1, 90}, {"pitch 0.5", 0, 0.5f}, {"roll -0.7", 2, -0.7f},
  };
  QuorvelCalls q = New();
  // Three different half extents, so that a turn about the wrong axis gives a different box.
  const float half[3] = {1, 0.5f, 0.25f};
  int32_t box = q.Box(half[0], half[1], half[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new compound for each case holds just this one child, so its bounds are the turned box and
    // nothing else. The box itself is shared by all of them.
    int32_t compound = NewCompound(q);
    float angles[3] = {0, 0, 0};  // yaw, pitch, roll
    // Maps the axis index x, y, z to AddChild's order yaw, pitch, roll: y goes to slot 0, x to
    // slot 1 and z to slot 2.
    angles[c.axis == 1 ? 0 : c.axis == 0 ? 1 : 2] = c.angle;
    AddChild(q, box, 10, 20, 30, angles[0], angles[1], angles[2]);
    // The two axes the rotation mixes (the margin is part of the box's extents).
    const int u = (c.axis + 1) % 3, v = (c.axis + 2) % 3;
    // Absolute values, because a box is symmetric about its centre: only the size of each
    // projection adds to the extent, not its sign.
    const double co = std::fabs(std::cos(double(c.angle))), si = std::fabs(std::sin(double(c.angle)));
    double extent[3];
    extent[c.axis] = half[c.axis];
    // Yaw of a quarter turn: axis is 1, so u is z and v is x. The z extent becomes 0 * 0.25 + 1 *
    // 1 = 1 and the x extent 1 * 0.25 + 0 * 1 = 0.25. A yaw of 90 radians instead gives an x
    // extent of about 0.67, which separates radians from degrees.
    extent[u] = co * half[u] + si * half[v];
    extent[v] = si * half[u] + co * half[v];
    Readout r = Read(q, compound);
    const float centre[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
      // The box is centred at (10, 20, 30), where neighbouring floats are up to about 2e-6 apart,
      // so 1e-5 leaves room for a few roundings.
      EXPECT_NEAR(r.lo[i], centre[i] - extent[i], 1e-5) << i;
      EXPECT_NEAR(r.hi[i], centre[i] + extent[i], 1e-5) << i;
    }
  }
}

// --- margin and scaling ---------------------------------------------------------------

class ShapeScaling : public QuorvelTest {};

// Box, cylinder, capsule and compound divide by their old scaling when it changes: a zero
// component, once taken, made every later scaling NaN. Zero and non-finite components
// change nothing; everything else reaches Bullet.
TEST_F(ShapeScaling, ZeroOrNonFiniteScalingChangesNothingSoScalingBackToOneRestoresTheShape) {
  struct Kind {
    const char* what;
    // Must leave the shape it returns as the current one, because the scaling actions below act on
    // the current shape and not on an id.
    std::function<int32_t(const QuorvelCalls&)> make;
    bool hasBounds;  // a plane's box is all of space
  };
  const Kind kinds[] = {
      {"box", [](const QuorvelCalls& q) { return q.Box(1, 2, 3); }, true},
      {"sphere", [](const QuorvelCalls& q) { return q.Sphere(1.5f); }, true},
      {"capsule", [](const QuorvelCalls& q) {
         q.Act(action::ShapeNewCapsuleX, {F(0.5f), F(2)});
         return Last(q);
       }, true},
      {"cylinder", [](const QuorvelCalls& q) {
         q.Act(action::ShapeNewCylinderZ, {F(0.5f), F(1), F(2)});
         return Last(q);
       }, true},
      {"cone", [](const QuorvelCalls& q) {
         q.Act(action::ShapeNewCone, {F(0.5f), F(2)});
         return Last(q);
       }, true},
      {"multi-sphere", [](const QuorvelCalls& q) {
         q.Act(action::ShapeMultiSphereBegin, {I(2)});
         q.Act(action::ShapeMultiSphereAdd, {F(-1), F(0), F(0), F(0.5f)});
         q.Act(action::ShapeMultiSphereAdd, {F(1), F(0.5f), F(0), F(0.75f)});
         q.Act(action::ShapeMultiSphereEnd);
         return Last(q);
       }, true},
      {"compound", [](const QuorvelCalls& q) {
         // The child box is made first so that the compound is the newest shape, and therefore
         // current, when the factory returns.
         int32_t box = q.Box(1, 0.5f, 0.25f);
         int32_t compound = NewCompound(q);
         // The child sits off centre and is turned, so its position and its rotation both enter
         // the bounds that are compared.
         AddChild(q, box, 1, 2, 3, 0.3f, 0.2f, 0.1f);
         return compound;
       }, true},
      {"plane", [](const QuorvelCalls& q) { return q.Plane(0, 1, 0, 1); }, false},
  };
  // One bad component must reject the whole vector. In {-0, 2, 2} the other two are valid, so
  // taking components one at a time would show up as a scaling of 2 in y and z. Negative zero
  // compares equal to zero and is refused too.
  const float bad[][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {-0.0f, 2, 2},
                          {kNaN, 1, 1}, {1, kInf, 1}, {1, 1, -kInf}, {kNaN, kNaN, kNaN}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    QuorvelCalls q = New();
    const int32_t id = k.make(q);
    // Taken before any scaling. Every later readout is compared with this one.
    const Readout original = Read(q, id);
    for (const auto& s : bad) {
      SCOPED_TRACE(testing::Message() << s[0] << " " << s[1] << " " << s[2]);
      q.Act(action::ShapeSetLocalScaling, {F(s[0]), F(s[1]), F(s[2])});
      ExpectSame(Read(q, id), original);
      // Going back to 1 is where a stored zero would do its damage: Bullet divides by the old
      // scaling, and 0 / 0 gives the NaN that ExpectSame rejects.
      q.Act(action::ShapeSetLocalScaling, {F(1), F(1), F(1)});
      ExpectSame(Read(q, id), original);
    }
    // Values that are neither reach the shape, and scaling back gives the shape again.
    q.Act(action::ShapeSetLocalScaling, {F(2), F(2), F(2)});
    EXPECT_EQ(q.Float(expression::ShapeLocalScalingX, {I(id)}), 2.0f);
    // A plane's bounds do not depend on its scaling, so only the other kinds can show a changed
    // bounding sphere.
    if (k.hasBounds) {
      EXPECT_NE(Read(q, id).sphere, original.sphere);
    }
    q.Act(action::ShapeSetLocalScaling, {F(1), F(1), F(1)});
    Readout back = Read(q, id);
    for (int i = 0; i < 3; ++i) {
      // The tolerance grows with the value, since the plane's bounds are huge and a fixed 1e-5
      // would mean nothing there. The 1 keeps it above zero when the bound is near 0.
      EXPECT_NEAR(back.lo[i], original.lo[i], 1e-5 * (1 + std::fabs(original.lo[i])));
      EXPECT_NEAR(back.hi[i], original.hi[i], 1e-5 * (1 + std::fabs(original.hi[i])));
      EXPECT_EQ(back.scale[i], 1.0f);
    }
    q.Act(action::ShapeSetLocalScaling, {F(0.5f), F(-3), F(1e-3f)});  // negative and tiny too
    EXPECT_EQ(q.Float(expression::ShapeLocalScalingX, {I(id)}), 0.5f);
    // Bullet's convex shapes keep the absolute value of a scaling while a compound keeps the sign,
    // so only the size is compared.
    EXPECT_EQ(std::fabs(q.Float(expression::ShapeLocalScalingY, {I(id)})), 3.0f);
    host->DestroyInstance(q.instance());
  }
}

// Calls made with no current shape must be dropped, not kept and applied to the next shape. The
// box made afterwards therefore has to show its default margin and a scaling of 1.
TEST_F(ShapeScaling, MarginAndScalingWithoutACurrentShapeChangeNothing) {
  QuorvelCalls q = New();
  q.Act(action::ShapeSetCollisionMargin, {F(0.5f)});
  q.Act(action::ShapeSetLocalScaling, {F(2), F(2), F(2)});
  int32_t box = q.Box(1, 1, 1);
  EXPECT_NE(q.Float(expression::ShapeMargin, {I(box)}), 0.5f);
  EXPECT_EQ(q.Float(expression::ShapeLocalScalingX, {I(box)}), 1.0f);
  q.Act(action::ShapeSetCollisionMargin, {F(-1)});  // reaches Bullet untested
  EXPECT_EQ(q.Float(expression::ShapeMargin, {I(box)}), -1.0f);
}

// A margin that is not finite spoils every body of the shape as a size that is not finite
// does: it changes nothing.
TEST_F(ShapeScaling, AMarginThatIsNotFiniteChangesNothing) {
  QuorvelCalls q = New();
  q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  q.Act(action::ShapeSetCollisionMargin, {F(0.125f)});
  const int32_t body = q.Body(box, 0, 2, 0, 1);
  for (float bad : {kNaN, kInf, -kInf}) {
    q.Act(action::ShapeSetCollisionMargin, {F(bad)});
    EXPECT_EQ(q.Float(expression::ShapeMargin, {I(box)}), 0.125f) << bad;
  }
  q.Update(90);
  EXPECT_NEAR(q.BodyY(body), 0.5f, 0.01f) << "the box lies on the plane";
}

// --- constants ------------------------------------------------------------------------

class Constants : public QuorvelTest {};

// The expected values come from the Bullet headers this test is built with, so the table holds no
// copied numbers. The expressions are called by number, which pins each number to its constant:
// shifting the list by one would fail here.
TEST_F(Constants, EachExpressionGivesItsBulletConstant) {
  const struct {
    int32_t expression;
    int32_t value;
    const char* name;
  } cases[] = {
      {325, ACTIVE_TAG, "ACTIVE_TAG"},
      {326, ISLAND_SLEEPING, "ISLAND_SLEEPING"},
      {327, WANTS_DEACTIVATION, "WANTS_DEACTIVATION"},
      {328, DISABLE_DEACTIVATION, "DISABLE_DEACTIVATION"},
      {329, DISABLE_SIMULATION, "DISABLE_SIMULATION"},
      {330, btCollisionObject::CF_STATIC_OBJECT, "CF_STATIC_OBJECT"},
      {331, btCollisionObject::CF_KINEMATIC_OBJECT, "CF_KINEMATIC_OBJECT"},
      {332, btCollisionObject::CF_NO_CONTACT_RESPONSE, "CF_NO_CONTACT_RESPONSE"},
      {333, btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, "CF_CUSTOM_MATERIAL_CALLBACK"},
      {334, btCollisionObject::CF_CHARACTER_OBJECT, "CF_CHARACTER_OBJECT"},
      {335, btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT, "CF_DISABLE_VISUALIZE_OBJECT"},
      {336, btCollisionObject::CF_DISABLE_SPU_COLLISION_PROCESSING,
       "CF_DISABLE_SPU_COLLISION_PROCESSING"},
      {337, BT_DISABLE_WORLD_GRAVITY, "BT_DISABLE_WORLD_GRAVITY"},
      {338, POINT2POINT_CONSTRAINT_TYPE, "POINT2POINT_CONSTRAINT_TYPE"},
      {339, HINGE_CONSTRAINT_TYPE, "HINGE_CONSTRAINT_TYPE"},
      {340, CONETWIST_CONSTRAINT_TYPE, "CONETWIST_CONSTRAINT_TYPE"},
      {341, D6_CONSTRAINT_TYPE, "D6_CONSTRAINT_TYPE"},
      {342, SLIDER_CONSTRAINT_TYPE, "SLIDER_CONSTRAINT_TYPE"},
      {343, CONTACT_CONSTRAINT_TYPE, "CONTACT_CONSTRAINT_TYPE"},
      {344, D6_SPRING_CONSTRAINT_TYPE, "D6_SPRING_CONSTRAINT_TYPE"},
      {345, BT_CONSTRAINT_ERP, "BT_CONSTRAINT_ERP"},
      {346, BT_CONSTRAINT_STOP_ERP, "BT_CONSTRAINT_STOP_ERP"},
      {347, BT_CONSTRAINT_CFM, "BT_CONSTRAINT_CFM"},
      {348, BT_CONSTRAINT_STOP_CFM, "BT_CONSTRAINT_STOP_CFM"},
  };
  // No shape or other object is created, since the constants must be readable on a fresh instance.
  QuorvelCalls q = New();
  for (const auto& c : cases) EXPECT_EQ(q.Int(c.expression), c.value) << c.expression << " " << c.name;
}

}  // namespace
