// The object's world against a plain Bullet world built the same way in this program (same
// Bullet, settings and order): the poses written into linked records equal the twin's
// motion states bit for bit, frame after frame.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "physics/bodies.h"
#include "physics/link.h"
#include "physics/shapes.h"
#include "twin_world.h"
#include "linked_quorvel.h"
#include "twin_world.h"
#include "physics/dynamics_world.h"

namespace {

using namespace qa;

BindRecord NewRecord() {
  BindRecord r{};
  r.magic = kBindRecordMagic;
  r.reserved = 1;
  return r;
}

class TwinWorldTest : public QuorvelWhiteBoxTest {};

TEST_F(TwinWorldTest, LinkedPosesEqualThePlainWorldBitForBit) {
  QuorvelCalls q = New();
  TwinWorld twin;
  std::vector<BindRecord> records;
  std::vector<btRigidBody*> twinBodies;
  records.reserve(64);
  auto body = [&](int32_t shape, btCollisionShape* twinShape, float x, float y, float z,
                  float mass, float yaw, float pitch, float roll) {
    int32_t id = q.Body(shape, x, y, z, mass, yaw, pitch, roll);
    twinBodies.push_back(twin.Body(twinShape, x, y, z, mass, yaw, pitch, roll));
    records.push_back(NewRecord());
    q.Act(action::BodyLinkBodyWithObject, {I(id), I(int32_t(intptr_t(&records.back())))});
  };

  int32_t plane = q.Plane(0, 1, 0, 0);
  btCollisionShape* twinPlane = twin.Add(new btStaticPlaneShape(btVector3(0, 1, 0), 0));
  int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  btCollisionShape* twinBox = twin.Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  int32_t sphere = q.Sphere(0.4f);
  btCollisionShape* twinSphere = twin.Add(new btSphereShape(0.4f));
  q.Act(action::ShapeNewCompound);
  int32_t compound = q.Int(expression::ShapesLastCreatedID);
  q.Act(action::ShapeCompoundAddChild, {I(box), F(0.6f), F(0), F(0), F(0), F(0), F(0)});
  q.Act(action::ShapeCompoundAddChild, {I(sphere), F(-0.6f), F(0.2f), F(0), F(0.3f), F(0), F(0)});
  auto* twinCompound = new btCompoundShape(true);
  {
    twinCompound->addChildShape(CompoundChildTransform(0.6f, 0, 0, 0, 0, 0), twinBox);
    twinCompound->addChildShape(CompoundChildTransform(-0.6f, 0.2f, 0, 0.3f, 0, 0), twinSphere);
  }
  twin.Add(twinCompound);
  q.Act(action::ShapeMultiSphereBegin, {I(2)});
  q.Act(action::ShapeMultiSphereAdd, {F(0), F(0.3f), F(0), F(0.3f)});
  q.Act(action::ShapeMultiSphereAdd, {F(0), F(-0.3f), F(0), F(0.25f)});
  q.Act(action::ShapeMultiSphereEnd);
  int32_t multi = q.Int(expression::ShapesLastCreatedID);
  btVector3 centres[2] = {btVector3(0, 0.3f, 0), btVector3(0, -0.3f, 0)};
  btScalar radii[2] = {0.3f, 0.25f};
  btCollisionShape* twinMulti = twin.Add(new btMultiSphereShape(centres, radii, 2));

  body(plane, twinPlane, 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < 4; ++i)  // a stack
    body(box, twinBox, 0.05f * i, 0.5f + 1.01f * i, 0, 1, 10.0f * i, 0, 0);
  body(sphere, twinSphere, 3, 2, 0, 2, 0, 0, 0);
  body(compound, twinCompound, -3, 3, 0, 1.5f, 20, 30, 40);
  body(multi, twinMulti, 0, 4, 3, 1, 0, 45, 0);
  body(box, twinBox, 2, 6, -2, 3, 33, -12, 71);

  // Start poses and compound children first. The twin builds them with the module's own
  // builders: x87 excess precision in code inlined into different places may round a
  // rotation apart before the simulation is compared.
  for (size_t i = 0; i < records.size(); ++i) {
    const btTransform& mine = Ext(q).FindBody(int32_t(i))->getWorldTransform();
    const btTransform& theirs = twinBodies[i]->getWorldTransform();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(mine.getBasis()[r][c], theirs.getBasis()[r][c]) << "body " << i << " " << r << c;
  }
  auto* compoundShape = static_cast<btCompoundShape*>(Ext(q).FindShape(compound));
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(compoundShape->getChildTransform(k).getBasis()[r][c],
                  twinCompound->getChildTransform(k).getBasis()[r][c]) << "child " << k;

  // Long enough for every body to come to rest and fall asleep.
  std::vector<bool> asleep(records.size());
  for (int frame = 1; frame <= 300; ++frame) {
    q.Update();
    twin.world.stepSimulation(0.02f, 5, 1.0f / 60);
    for (size_t i = 0; i < records.size(); ++i) {
      btTransform t;
      twinBodies[i]->getMotionState()->getWorldTransform(t);
      const BindRecord& r = records[i];
      ASSERT_EQ(r.x, t.getOrigin().x()) << "frame " << frame << " body " << i;
      ASSERT_EQ(r.y, t.getOrigin().y()) << "frame " << frame << " body " << i;
      ASSERT_EQ(r.z, t.getOrigin().z()) << "frame " << frame << " body " << i;
      // The rotation of the twin's basis, bit for bit, as the object's one computation of
      // it gives it: whether the object computed it in this update or kept it from an
      // earlier one for an unchanged basis.
      float angles[3];
      BindRecordAngles(t.getBasis(), angles);
      ASSERT_EQ(std::memcmp(&r.rotationX, angles, sizeof angles), 0)
          << "frame " << frame << " body " << i << ": " << r.rotationX << " " << r.rotationY
          << " " << r.rotationZ << " for " << angles[0] << " " << angles[1] << " " << angles[2];
    }
    for (size_t i = 1; i < records.size(); ++i)
      asleep[i] = asleep[i] || twinBodies[i]->getActivationState() == ISLAND_SLEEPING;
  }
  EXPECT_LT(records[1].y, 0.6f) << "the stack has settled on the plane";
  for (size_t i = 1; i < records.size(); ++i) EXPECT_TRUE(asleep[i]) << "body " << i << " slept";
}

}  // namespace

namespace {

// Deleting bodies leaves Bullet's moving-body list (the order it integrates them in) as the
// plain world's: the last entry moves into the gap, as Bullet's own removal does, without
// its search.
TEST_F(TwinWorldTest, DeletionsLeaveTheMovingBodiesInBulletsOrder) {
  QuorvelCalls q = New();
  TwinWorld twin;
  int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  btCollisionShape* twinBox = twin.Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  std::vector<btRigidBody*> twinBodies;
  for (int i = 0; i < 12; ++i) {
    const float mass = i % 4 == 3 ? 0.0f : 1.0f;  // static ones are not in the list
    q.Body(box, 3.0f * i, 0, 0, mass);
    twinBodies.push_back(twin.Body(twinBox, 3.0f * i, 0, 0, mass));
  }
  auto same = [&](const char* when) {
    const auto& mine = static_cast<const DynamicsWorld*>(Ext(q).world)->MovingBodies();
    ASSERT_EQ(mine.size(), twin.world.getNonStaticRigidBodies().size()) << when;
    for (int i = 0; i < mine.size(); ++i) {
      BodyRecord* r = Extension::RecordOf(mine[i]);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(twinBodies[size_t(r->id)], twin.world.getNonStaticRigidBodies()[i]) << when << " " << i;
    }
  };
  for (int32_t id : {4, 0, 11, 5}) {
    q.Act(action::BodyDelete, {I(id)});
    twin.world.removeRigidBody(twinBodies[size_t(id)]);
    same("after a deletion");
  }
  // Re-filed by a change of kind: out of the list and in again at its end.
  q.Act(action::BodySelect, {I(6)});
  q.Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
  twin.world.removeRigidBody(twinBodies[6]);
  twinBodies[6]->setMassProps(0, btVector3(0, 0, 0));
  twin.world.addRigidBody(twinBodies[6]);
  same("after a change of kind");
  q.Act(action::BodyDeleteAll);
  EXPECT_EQ(static_cast<const DynamicsWorld*>(Ext(q).world)->MovingBodies().size(), 0);
}

}  // namespace
