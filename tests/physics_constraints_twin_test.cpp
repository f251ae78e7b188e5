// Constraints of all five kinds built through the ACEs and as a plain Bullet program in this
// program, in the same order with the same settings: poses and applied impulses stay equal
// over 300 updates, also after every refused input has been sent to the object alone.
#include <cmath>
#include <type_traits>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/constraints.h"
#include "quorvel_joints.h"
#include "twin_world.h"

namespace {

using namespace qa;

// As a creation action: feedback on, the values Bullet leaves unset given.
template <class T>
T& AddJoint(TwinWorld& twin, T* c, bool col) {
  // The exact type picks the extra call, so the kinds without these members still compile. The
  // hinge gets motor off with speed and impulse 0, the cone-twist an identity target; both must be
  // set before the first step, or the twin could run on values the object does not have.
  if constexpr (std::is_same_v<T, btHingeConstraint>) c->enableAngularMotor(false, 0, 0);
  if constexpr (std::is_same_v<T, btConeTwistConstraint>)
    c->setMotorTargetInConstraintSpace(btQuaternion::getIdentity());
  // Applied impulses are compared after each update, and Bullet expects feedback to be on before
  // getAppliedImpulse is called.
  c->enableFeedback(true);
  twin.constraints.emplace_back(c);
  // Bullet's second argument disables collisions between the two linked bodies, so true stops them
  // colliding and false lets them touch.
  twin.world.addConstraint(c, col);
  return *c;
}

// The white-box base is needed for Ext(q), through which the test reads the object's own Bullet
// bodies.
class ConstraintTwinWorld : public QuorvelWhiteBoxTest {};

// Each action on q is followed by the direct Bullet call on the twin. A line added to one side
// needs its partner in the same place on the other, since IDs and solver order both follow
// creation order.
TEST_F(ConstraintTwinWorld, PosesAndImpulsesEqualAPlainBulletWorld) {
  QuorvelCalls q = New();
  TwinWorld twin;
  q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
  int32_t box = q.Box(0.5f, 0.5f, 0.5f), ball = q.Sphere(0.3f);
  btCollisionShape* twinBox = twin.Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
  btCollisionShape* twinBall = twin.Add(new btSphereShape(0.3f));
  // Makes the body on both sides and returns the twin's, for use in Bullet constructors. The order
  // of calls fixes the IDs: the body with ID n is twin.bodies[n], which the comparison loop relies
  // on.
  auto body = [&](bool isBox, float x, float y, float z, float mass, float yaw = 0, float pitch = 0,
                  float roll = 0) -> btRigidBody& {
    q.Body(isBox ? box : ball, x, y, z, mass, yaw, pitch, roll);
    return *twin.Body(isBox ? twinBox : twinBall, x, y, z, mass, yaw, pitch, roll);
  };
  btRigidBody& anchor = body(true, 0, 10, 0, 0);                         // 0, static
  btRigidBody& s1 = body(false, 3, 9, 0, 1);                             // 1: a chain
  btRigidBody& s2 = body(false, 4, 9, 0, 1);                             // 2
  btRigidBody& s3 = body(false, 5, 9, 0, 1);                             // 3
  btRigidBody& b1 = body(true, 0, 8, 0, 1, 10);                          // 4: motor hinge
  btRigidBody& b2 = body(true, -3, 8, 0, 1, 0, 20);                      // 5: hinge to the world
  btRigidBody& b3 = body(true, 6, 10, 0, 2);                             // 6: slider
  btRigidBody& b4 = body(true, -6, 8, 0, 1, 0, 0, 15);                   // 7: cone-twists
  btRigidBody& b5 = body(true, -6, 6, 0, 1);                             // 8
  btRigidBody& b6 = body(true, 9, 8, 0, 1, 5, 5, 5);                     // 9: 6-DoF

  // The chain: to the world, then sphere to sphere (the last with col 0, and breakable).
  q.Act(action::ConstraintNewPoint2Point, {I(1), F(-1), F(0), F(0), I(1)});
  // The pivot is local to the sphere: (3, 9, 0) plus (-1, 0, 0) hangs the chain from the world
  // point (2, 9, 0).
  AddJoint(twin, new btPoint2PointConstraint(s1, btVector3(-1, 0, 0)), true);
  q.Act(action::ConstraintNewPoint2PointTwoBodies,
        {I(1), I(2), F(0.5f), F(0), F(0), F(-0.5f), F(0), F(0), I(1)});
  // The local pivots meet at the start: 3 + 0.5 and 4 - 0.5 are both x = 3.5.
  AddJoint(twin, new btPoint2PointConstraint(s1, s2, btVector3(0.5f, 0, 0), btVector3(-0.5f, 0, 0)), true);
  q.Act(action::ConstraintNewPoint2PointTwoBodies,
        {I(2), I(3), F(0.5f), F(0), F(0), F(-0.5f), F(0), F(0), I(0)});
  auto& last = AddJoint(twin, new btPoint2PointConstraint(s2, s3, btVector3(0.5f, 0, 0), btVector3(-0.5f, 0, 0)), false);
  // The setters carry no constraint ID and act on the one just created, so they must come before
  // the next creation. At rest the link would carry about 1 * 10 / 60 = 0.17 per step, well below
  // 0.6.
  q.Act(action::ConstraintSetBreakingImpulseThreshold, {F(0.6f)});
  last.setBreakingImpulseThreshold(0.6f);
  q.Act(action::ConstraintP2PSetTau, {F(0.4f)});
  last.m_setting.m_tau = 0.4f;

  // A hinge from the static anchor with limits and a motor; ERP at its stops by Set Param.
  q.Act(action::ConstraintNewHingeTwoBodies, {I(0), I(4), F(0), F(-1), F(0), F(0), F(0), F(1),
                                              F(0), F(1), F(0), F(0), F(0), F(1), I(1), I(0)});
  // The pivots meet at (0, 9, 0), but the box starts with a yaw of 10, so its hinge axis is not
  // yet in line with the anchor's. Here the two flags differ: the action's 1 is the collision
  // flag, its 0 the reference-frame flag that the constructor takes as false.
  auto& hinge = AddJoint(twin, new btHingeConstraint(anchor, b1, btVector3(0, -1, 0), btVector3(0, 1, 0),
                                               btVector3(0, 0, 1), btVector3(0, 0, 1), false),
                         true);
  q.Act(action::ConstraintHingeSetLimit, {F(-0.5f), F(1), F(0.9f), F(0.3f), F(1)});
  hinge.setLimit(-0.5f, 1, 0.9f, 0.3f, 1);
  q.Act(action::ConstraintHingeSetMotor, {I(1)});
  hinge.enableMotor(true);
  q.Act(action::ConstraintHingeSetMaxMotorImpulse, {F(2)});
  hinge.setMaxMotorImpulse(2);
  // Bullet fits the target into the limits and turns it into a speed once, at this call, so the
  // limits come first. From an angle near 0 that is 0.8 / (1/60) = 48 rad/s, held back by the
  // maximum impulse of 2.
  q.Act(action::ConstraintHingeSetMotorTarget, {F(0.8f), F(1.0f / 60)});
  hinge.setMotorTarget(0.8f, 1.0f / 60);
  q.Act(action::ConstraintSetParam, {I(2), F(0.5f), I(-1)});
  hinge.setParam(2, 0.5f, -1);

  q.Act(action::ConstraintNewHinge, {I(5), F(0), F(1), F(0), F(1), F(0), F(0), I(1), I(1)});
  AddJoint(twin, new btHingeConstraint(b2, btVector3(0, 1, 0), btVector3(1, 0, 0), true), true);

  // A vertical slider from the anchor with limits and a powered linear motor.
  const float quarter = 1.5707964f;
  q.Act(action::ConstraintNewSlider, {I(0), I(6), F(6), F(0), F(0), F(0), F(0), F(quarter), F(0),
                                      F(0), F(0), F(0), F(0), F(quarter), I(1), I(1)});
  auto& slider = AddJoint(twin, new btSliderConstraint(anchor, b3, ConstraintFrame(6, 0, 0, 0, 0, quarter),
                                                 ConstraintFrame(0, 0, 0, 0, 0, quarter), true),
                          true);
  // With frame A at (6, 10, 0) and its x axis turned upright, the limits -1 and 0.5 keep the box
  // between about y = 9 and y = 10.5.
  q.Act(action::ConstraintSliderSetLowerLinearLimit, {F(-1)});
  slider.setLowerLinLimit(-1);
  q.Act(action::ConstraintSliderSetUpperLinearLimit, {F(0.5f)});
  slider.setUpperLinLimit(0.5f);
  q.Act(action::ConstraintSliderSetPoweredLinMotor, {I(1)});
  slider.setPoweredLinMotor(true);
  q.Act(action::ConstraintSliderSetTargetLinMotorVelocity, {F(0.5f)});
  slider.setTargetLinMotorVelocity(0.5f);
  // The box weighs 2 * 10 = 20, so a motor force of 5 cannot carry it.
  q.Act(action::ConstraintSliderSetMaxLinMotorForce, {F(5)});
  slider.setMaxLinMotorForce(5);
  q.Act(action::ConstraintSliderSetSoftnessOrthoAng, {F(0.9f)});
  slider.setSoftnessOrthoAng(0.9f);

  // Cone-twists: to the world with limits and a motor target, then body to body.
  q.Act(action::ConstraintNewConeTwist, {I(7), F(0), F(1), F(0), F(0), F(0), F(0), I(1)});
  auto& cone = AddJoint(twin, new btConeTwistConstraint(b4, ConstraintFrame(0, 1, 0, 0, 0, 0)), true);
  // The limits must be set before the motor target, because Bullet clamps the target to the limits
  // in force when it is given.
  q.Act(action::ConstraintConeTwistSetLimit, {F(0.5f), F(0.6f), F(0.4f), F(0.8f), F(0.3f), F(1)});
  cone.setLimit(0.5f, 0.6f, 0.4f, 0.8f, 0.3f, 1);
  q.Act(action::ConstraintConeTwistSetMotorTarget, {F(30), F(10), F(5)});
  cone.setMotorTarget(ConeTwistTargetFromEuler(30, 10, 5));
  q.Act(action::ConstraintConeTwistSetMotor, {I(1)});
  cone.enableMotor(true);
  q.Act(action::ConstraintConeTwistSetMaxMotorImpulse, {F(0.5f)});
  cone.setMaxMotorImpulse(0.5f);
  q.Act(action::ConstraintNewConeTwistTwoBodies, {I(7), I(8), F(0), F(-1), F(0), F(0), F(0),
                                                  F(0.2f), F(0), F(1), F(0), F(0), F(0), F(0.2f), I(0)});
  // The first box is rolled by 15 degrees, so its pivot starts about 0.26 away from the other one
  // and the solver has an error to pull in from the first step.
  auto& cone2 = AddJoint(twin, new btConeTwistConstraint(b4, b5, ConstraintFrame(0, -1, 0, 0, 0, 0.2f),
                                                   ConstraintFrame(0, 1, 0, 0, 0, 0.2f)),
                         false);
  q.Act(action::ConstraintConeTwistSetMotorTargetAxis, {F(0), F(1), F(1), F(20)});
  cone2.setMotorTarget(ConeTwistTargetFromAxis(0, 1, 1, 20));
  q.Act(action::ConstraintConeTwistSetMotor, {I(1)});
  cone2.enableMotor(true);
  q.Act(action::ConstraintConeTwistSetMaxMotorImpulse, {F(0.2f)});
  cone2.setMaxMotorImpulse(0.2f);

  // A 6-DoF from the anchor with limits and motors.
  q.Act(action::ConstraintNewGeneric6DoF, {I(0), I(9), F(9), F(-1), F(0), F(0), F(0), F(0), F(0),
                                           F(1), F(0), F(0), F(0), F(0), I(1), I(1)});
  auto& dof = AddJoint(twin, new btGeneric6DofConstraint(anchor, b6, ConstraintFrame(9, -1, 0, 0, 0, 0),
                                                   ConstraintFrame(0, 1, 0, 0, 0, 0), true),
                       true);
  // Lower and upper limit are both 0 on z, which locks that axis; x may move by 0.2 and y by 0.5
  // either way.
  q.Act(action::Constraint6DofSetLinearLowerLimit, {F(-0.2f), F(-0.5f), F(0)});
  dof.setLinearLowerLimit(btVector3(-0.2f, -0.5f, 0));
  q.Act(action::Constraint6DofSetLinearUpperLimit, {F(0.2f), F(0.5f), F(0)});
  dof.setLinearUpperLimit(btVector3(0.2f, 0.5f, 0));
  q.Act(action::Constraint6DofSetAngularLowerLimit, {F(-0.3f), F(-0.3f), F(-0.3f)});
  dof.setAngularLowerLimit(btVector3(-0.3f, -0.3f, -0.3f));
  q.Act(action::Constraint6DofSetAngularUpperLimit, {F(0.3f), F(0.3f), F(0.3f)});
  dof.setAngularUpperLimit(btVector3(0.3f, 0.3f, 0.3f));
  q.Act(action::Constraint6DofSetRotationalLimitMotor, {I(2), I(1)});
  dof.getRotationalLimitMotor(2)->m_enableMotor = true;
  q.Act(action::Constraint6DofSetRotationalLimitMotorTargetVelocity, {I(2), F(1)});
  dof.getRotationalLimitMotor(2)->m_targetVelocity = 1;
  q.Act(action::Constraint6DofSetRotationalLimitMotorMaxForce, {I(2), F(3)});
  dof.getRotationalLimitMotor(2)->m_maxMotorForce = 3;
  q.Act(action::Constraint6DofSetTranslationalLimitMotor, {I(1), I(1)});
  dof.getTranslationalLimitMotor()->m_enableMotor[1] = true;
  // This setter and the next replace all three axes at once, so x and z are given as 0 although
  // only the motor of axis 1 is on.
  q.Act(action::Constraint6DofSetTranslationalLimitMotorTargetVelocity, {F(0), F(0.5f), F(0)});
  dof.getTranslationalLimitMotor()->m_targetVelocity = btVector3(0, 0.5f, 0);
  q.Act(action::Constraint6DofSetTranslationalLimitMotorMaxForce, {F(0), F(10), F(0)});
  dof.getTranslationalLimitMotor()->m_maxMotorForce = btVector3(0, 10, 0);
  // In setParam the axes 0 to 2 are linear and 3 to 5 angular, so 0 is linear x. The hinge's -1
  // above means its default axis.
  q.Act(action::ConstraintSetParam, {I(3), F(0.01f), I(0)});
  dof.setParam(3, 0.01f, 0);

  const int32_t count = q.Int(expression::NumConstraints);
  // Must stop the test here: the loops below use every ID under count as an index into
  // twin.constraints.
  ASSERT_EQ(count, int32_t(twin.constraints.size()));

  // The object alone gets every refused input: nothing may change.
  int32_t firstOfKind[5];
  // Counts down so that the lowest ID of a kind is written last and stays: of the cone-twists 6
  // and 7, 6 is kept. Each entry gets a value only because all five kinds were built above.
  for (int k = 0; k < 5; ++k)
    for (int32_t id = count - 1; id >= 0; --id)
      if (q.Int(expression::ConstraintType, {I(id)}) == TypeOf(kJointKinds[k])) firstOfKind[k] = id;
  for (const RefusedRow& row : RefusedSetters()) {
    // Selected anew for each row, since the setter acts on the selected constraint and the row is
    // meant for one kind.
    q.Act(action::ConstraintSelectByID, {I(firstOfKind[int(row.kind)])});
    q.Act(row.action, row.params);
  }
  for (const RefusedRow& row : RefusedCreations(4, 9)) q.Act(row.action, row.params);
  ASSERT_EQ(q.Int(expression::NumConstraints), count);
  // A refused creation must not use up an ID either: with nine constraints the last one stays 8.
  ASSERT_EQ(q.Int(expression::ConstraintLastCreatedID), count - 1);

  bool broke = false;
  for (int update = 1; update <= 300; ++update) {
    q.Update();
    // The same step as set on the object, so both worlds take one sub-step of 1/60 per update,
    // five seconds in all.
    twin.world.stepSimulation(1.0f / 60, 5, 1.0f / 60);
    for (size_t i = 0; i < twin.bodies.size(); ++i) {
      const btTransform& mine = Ext(q).FindBody(int32_t(i))->getWorldTransform();
      const btTransform& theirs = twin.bodies[i]->getWorldTransform();
      // Two equal infinities would pass the exact comparison below, so a world that blew up is
      // caught here.
      ASSERT_TRUE(std::isfinite(mine.getOrigin().length2())) << "update " << update << " body " << i;
      for (int r = 0; r < 3; ++r) {
        // Compared without tolerance: both sides run the same arithmetic, so even a last-bit
        // difference means that an input or the order differed.
        ASSERT_EQ(mine.getOrigin()[r], theirs.getOrigin()[r]) << "update " << update << " body " << i;
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(mine.getBasis()[r][c], theirs.getBasis()[r][c]) << "update " << update << " body " << i;
      }
    }
    for (int32_t id = 0; id < count; ++id) {
      ASSERT_EQ(q.Float(expression::ConstraintAppliedImpulse, {I(id)}),
                twin.constraints[id]->getAppliedImpulse()) << "update " << update << " constraint " << id;
      // Bullet disables a constraint that exceeds its breaking threshold, so this also requires
      // the link to break in the same update on both sides.
      ASSERT_EQ(q.Int(expression::ConstraintEnabled, {I(id)}), twin.constraints[id]->isEnabled() ? 1 : 0);
    }
    broke = broke || !last.isEnabled();
  }
  // ID 3 is the motor hinge, as the three chain links took 0 to 2.
  EXPECT_TRUE(std::fabs(q.Float(expression::ConstraintHingeAngle, {I(3)})) > 1) << "the motor turned the hinge";
  // Without this the test could pass with the breaking never exercised, both links simply staying
  // whole.
  EXPECT_TRUE(broke) << "the chain's last link broke";
}

}  // namespace
