// Body expressions and conditions, white-box: every setter of the body actions read back
// through its expression, new bodies' defaults, activation states against the sleeping
// conditions, the constant-time id answers against the walks over the maps, constraint
// references, the OpenGL matrix, the bound state, the conversion results, every
// expression and condition on a deleted id, and a shape set from inside a step's events.
#include <cmath>
#include <limits>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dynamics_world.h"
#include "physics/link.h"

namespace {

// Expressions by name; actions and conditions by their kind.
using namespace qa::expression;
namespace action = qa::action;
namespace condition = qa::condition;

// Zero gravity and Bullet's own step: nothing moves unless a test says so.
QuorvelEditData Still() {
  // Works on a copy of the base record, so a test can change more of the result before handing it
  // to New. Only the y component of gravity and the step length are touched here.
  QuorvelEditData r = QuorvelRecord();
  r.gravity[1] = 0;
  r.timeStep = 1.0f / 60;
  return r;
}

// One expected read-back: an expression of the body (its id the first parameter).
struct Read {
  // Says which expression to ask; Check adds the body id when it runs, because the body does not
  // exist yet while the table is being built.
  int32_t expression;
  // A double holds any int32_t exactly, so integer expectations go in and come back out in Check
  // without loss.
  double value;
  bool integer = false;
  // Used for float reads only; integer reads are compared for equality.
  double tolerance = 0;
};
Read Int(int32_t expression, int32_t value) { return {expression, double(value), true}; }
// The default tolerance absorbs the gap between a float and the double literal it is compared
// with: 0.3f is about 0.300000012, some 1.2e-8 away from 0.3.
Read Near(int32_t expression, double value, double tolerance = 1e-6) {
  return {expression, value, false, tolerance};
}

// Carries no body id: these actions work on the selected body, so whoever runs a Call must have
// the right body selected first.
struct Call {
  int32_t action;
  std::vector<HostParam> params;
};

// mass comes last so that a case can leave it out and get a dynamic body; the static case at the
// end of the table passes 0.
struct Case {
  const char* what;
  std::vector<Call> calls;  // on the selected body, in this order
  std::vector<Read> reads;
  float mass = 1;           // of the body made for the case (box half 1, 2, 3)
};

// Names the expression in the failure text, since one case may hold many reads and SCOPED_TRACE
// gives only the case.
void Check(const QuorvelCalls& q, int32_t body, const Read& r) {
  if (r.integer)
    EXPECT_EQ(q.Int(r.expression, {I(body)}), int32_t(r.value)) << "expression " << r.expression;
  else
    EXPECT_NEAR(q.Float(r.expression, {I(body)}), r.value, r.tolerance) << "expression " << r.expression;
}

constexpr int32_t kCoMX = 78, kCoMY = 79, kCoMZ = 80;  // the rows BodyX to BodyZ also serve

// Adds nothing to the base fixture and only gives these tests a suite name of their own.
class BodyReadBack : public QuorvelWhiteBoxTest {};

// Each property of actions 55-92 against expressions 54-113.
TEST_F(BodyReadBack, EverySetterReadsBackThroughItsExpression) {
  QuorvelCalls q = New(Still());
  // Half extents 1, 2, 3 differ so that swapped axes show up. At (1, 2, 3) the bounds run from 0
  // to 2, 4 and 6. With mass 1 the full sizes are 2, 4, 6, so the inertia about x is (16 + 36) /
  // 12 = 52 / 12. The expression gives the inverse, hence the 12 / 52 expected of a new body.
  const int32_t box = q.Box(1, 2, 3), other = q.Sphere(0.5f);
  auto rotation = [](float y, float p, float r) {
    return Call{action::BodySetRotation, {F(y), F(p), F(r)}};
  };
  // Looser than the default tolerance because the angles are recovered from a stored rotation
  // through trigonometry, which costs more digits than a plain copy.
  auto angles = [](double y, double p, double r) {
    return std::vector<Read>{Near(BodyYaw, y, 1e-4), Near(BodyPitch, p, 1e-4), Near(BodyRoll, r, 1e-4)};
  };
  // A pitch beyond 90 degrees has a twin inside the range: turn yaw and roll by 180 and take 180
  // minus the pitch, so 45, 120, 0 reads as -135, 60, -180. Filters keep 16 bits and read back
  // signed: 0x12345 becomes 0x2345 = 9029, 0xFFFF becomes -1 and 0x8000 becomes -32768. Mass data
  // 2, 4, 5, 8 reads as 1/2, 1/4, 1/5, 1/8 since the expressions give inverses.
  const std::vector<Case> cases = {
      {"position", {{action::BodySetPosition, {F(1), F(2), F(3)}}},
       {Near(BodyX, 1), Near(BodyY, 2), Near(BodyZ, 3), Near(kCoMX, 1), Near(kCoMY, 2), Near(kCoMZ, 3)}},
      {"position x, y, z one by one",
       {{action::BodySetPositionX, {F(4)}}, {action::BodySetPositionY, {F(5)}}, {action::BodySetPositionZ, {F(6)}}},
       {Near(BodyX, 4), Near(BodyY, 5), Near(BodyZ, 6)}},
      {"rotation 30 20 10", {rotation(30, 20, 10)}, angles(30, 20, 10)},
      {"rotation 0 0 90", {rotation(0, 0, 90)}, angles(0, 0, 90)},
      {"rotation 10 -90 20", {rotation(10, -90, 20)}, angles(10, -90, 20)},
      {"rotation -170 80 179", {rotation(-170, 80, 179)}, angles(-170, 80, 179)},
      {"rotation 45 120 0 reads Bullet's other solution", {rotation(45, 120, 0)}, angles(-135, 60, -180)},
      {"yaw keeps pitch and roll", {rotation(5, 20, 10), {action::BodySetYaw, {F(30)}}}, angles(30, 20, 10)},
      {"pitch keeps yaw and roll", {rotation(30, 5, 10), {action::BodySetPitch, {F(20)}}}, angles(30, 20, 10)},
      {"roll keeps yaw and pitch", {rotation(30, 20, 5), {action::BodySetRoll, {F(10)}}}, angles(30, 20, 10)},
      {"centre of mass transform clears the rotation",
       {rotation(30, 20, 10), {action::BodySetCenterOfMassTransform, {F(1), F(2), F(3)}}},
       {Near(BodyX, 1), Near(BodyY, 2), Near(BodyZ, 3), Near(BodyYaw, 0), Near(BodyPitch, 0), Near(BodyRoll, 0)}},
      {"linear velocity", {{action::BodySetLinearVelocity, {F(1), F(-2), F(3)}}},
       {Near(BodyLinearVelocityX, 1), Near(BodyLinearVelocityY, -2), Near(BodyLinearVelocityZ, 3)}},
      {"angular velocity", {{action::BodySetAngularVelocity, {F(-1), F(2), F(0.5f)}}},
       {Near(BodyAngularVelocityX, -1), Near(BodyAngularVelocityY, 2), Near(BodyAngularVelocityZ, 0.5)}},
      {"linear factor", {{action::BodySetLinearFactor, {F(1), F(0), F(-0.5f)}}},
       {Near(BodyLinearFactorX, 1), Near(BodyLinearFactorY, 0), Near(BodyLinearFactorZ, -0.5)}},
      {"angular factor", {{action::BodySetAngularFactor, {F(0), F(0.25f), F(2)}}},
       {Near(BodyAngularFactorX, 0), Near(BodyAngularFactorY, 0.25), Near(BodyAngularFactorZ, 2)}},
      {"dampings", {{action::BodySetLinearDamping, {F(0.3f)}}, {action::BodySetAngularDamping, {F(0.6f)}}},
       {Near(BodyLinearDamping, 0.3), Near(BodyAngularDamping, 0.6)}},
      {"linear damping 2 is clamped, the angular kept",
       {{action::BodySetAngularDamping, {F(0.6f)}}, {action::BodySetLinearDamping, {F(2)}}},
       {Near(BodyLinearDamping, 1), Near(BodyAngularDamping, 0.6)}},
      {"angular damping -1 is clamped, the linear kept",
       {{action::BodySetLinearDamping, {F(0.3f)}}, {action::BodySetAngularDamping, {F(-1)}}},
       {Near(BodyLinearDamping, 0.3), Near(BodyAngularDamping, 0)}},
      {"mass data reads back inverted", {{action::BodySetMassData, {F(2), F(4), F(5), F(8)}}},
       {Near(BodyMass, 0.5), Near(BodyInertiaX, 0.25), Near(BodyInertiaY, 0.2), Near(BodyInertiaZ, 0.125)}},
      {"friction and restitution, out of range as given",
       {{action::BodySetFriction, {F(-1)}}, {action::BodySetRestitution, {F(1.5f)}}},
       {Near(BodyFriction, -1), Near(BodyRestitution, 1.5)}},
      {"flags", {{action::BodySetFlags, {I(3)}}}, {Int(BodyFlags, 3)}},
      {"deactivation time", {{action::BodySetDeactivationTime, {F(1.5f)}}}, {Near(BodyDeactivationTime, 1.5)}},
      {"linear sleeping threshold, the angular kept", {{action::BodySetLinearSleepingThresholds, {F(0.3f)}}},
       {Near(BodyLinearSleepingThresholds, 0.3), Near(BodyAngularSleepingThresholds, 1.0)}},
      {"angular sleeping threshold, the linear kept", {{action::BodySetAngularSleepingThresholds, {F(0.4f)}}},
       {Near(BodyLinearSleepingThresholds, 0.8), Near(BodyAngularSleepingThresholds, 0.4)}},
      {"activation state takes any integer", {{action::BodySetActivationState, {I(42)}}},
       {Int(BodyActivationState, 42)}},
      {"collision shape", {{action::BodySetCollisionShape, {I(other)}}}, {Int(BodyCollisionShape, other)}},
      {"a shape id that names nothing changes nothing", {{action::BodySetCollisionShape, {I(99)}}},
       {Int(BodyCollisionShape, box)}},
      {"collision flags", {{action::BodySetCollisionFlags, {I(4)}}}, {Int(BodyCollisionFlags, 4)}},
      {"filter group: low 16 bits", {{action::BodySetInternalCollisionGroup, {I(0x12345)}}},
       {Int(BodyInternalCollisionGroup, 9029), Int(BodyInternalCollisionMask, -1)}},
      {"filter mask 0x12345", {{action::BodySetInternalCollisionMask, {I(0x12345)}}},
       {Int(BodyInternalCollisionMask, 9029), Int(BodyInternalCollisionGroup, 1)}},
      {"filter mask 0xFFFF", {{action::BodySetInternalCollisionMask, {I(0xFFFF)}}},
       {Int(BodyInternalCollisionMask, -1)}},
      {"filter mask 0x8000", {{action::BodySetInternalCollisionMask, {I(0x8000)}}},
       {Int(BodyInternalCollisionMask, -32768)}},
      {"collision type 63", {{action::BodySetCollisionGroup, {I(63)}}}, {Int(BodyCollisionGroup, 63)}},
      {"collision types 64 and -1 change nothing",
       {{action::BodySetCollisionGroup, {I(7)}}, {action::BodySetCollisionGroup, {I(64)}},
        {action::BodySetCollisionGroup, {I(-1)}}},
       {Int(BodyCollisionGroup, 7)}},
      {"gravity", {{action::BodySetGravity, {F(1), F(-2), F(3)}}},
       {Near(BodyGravityX, 1), Near(BodyGravityY, -2), Near(BodyGravityZ, 3)}},
      {"bounding box at the new pose", {{action::BodySetPosition, {F(1), F(2), F(3)}}},
       {Near(BodyAABBMinX, 0), Near(BodyAABBMinY, 0), Near(BodyAABBMinZ, 0), Near(BodyAABBMaxX, 2),
        Near(BodyAABBMaxY, 4), Near(BodyAABBMaxZ, 6)}},
      {"continuous collision",
       {{action::BodySetCcdMotionThreshold, {F(0.25f)}}, {action::BodySetCcdSweptSphereRadius, {F(0.1f)}}},
       {Near(BodyCcdMotionThreshold, 0.25), Near(BodyCcdSweptSphereRadius, 0.1)}},
      {"a new dynamic body",
       {},
       {Int(BodyFlags, 8), Int(BodyCollisionFlags, 0), Int(BodyActivationState, 1),
        Near(BodyLinearSleepingThresholds, 0.8), Near(BodyAngularSleepingThresholds, 1.0),
        Int(BodyInternalCollisionGroup, 1), Int(BodyInternalCollisionMask, -1), Near(BodyMass, 1),
        Near(BodyLinearDamping, 0), Near(BodyAngularDamping, 0), Near(BodyLinearFactorY, 1),
        Near(BodyAngularFactorY, 1), Near(BodyFriction, 0.5), Near(BodyDeactivationTime, 0),
        Int(BodyCollisionGroup, 0), Int(BodyCollisionShape, box), Int(BodyBoundState, 0),
        Int(BodyNumConstraints, 0), Near(BodyInertiaX, 12.0 / 52), Near(BodyCcdMotionThreshold, 0)}},
      {"a new static body",
       {},
       {Int(BodyFlags, 8), Int(BodyCollisionFlags, 1), Int(BodyActivationState, 2),
        Int(BodyInternalCollisionGroup, 2), Int(BodyInternalCollisionMask, -3), Near(BodyMass, 0),
        Near(BodyInertiaX, 0)},
       0},
  };
  // The bodies of earlier cases stay in the world at the same spot. That does no harm because this
  // test never steps the world, so they cannot push each other or fall asleep.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Making a body also selects it, which is what lets the calls below go without an id. A body
    // per case keeps one case's settings out of the next one's defaults.
    const int32_t body = q.Body(box, 0, 0, 0, c.mass);
    // Order matters: the yaw, pitch and roll cases first set a full rotation and then replace one
    // angle, and the clamping cases set the damping that must survive before the one that is
    // clamped.
    for (const Call& call : c.calls) q.Act(call.action, call.params);
    for (const Read& r : c.reads) Check(q, body, r);
  }
}

// Activation states against conditions 62-65 and expression 87 (Bullet's isActive also
// counts 6, a fixed multibody base, as not active).
TEST_F(BodyReadBack, ActivationStatesAgainstTheSleepingConditions) {
  QuorvelCalls q = New(Still());
  const int32_t body = q.Body(q.Box(1, 1, 1), 0, 0, 0, 1);
  struct Row {
    // wants depends on the time as well as the state: Bullet compares the deactivation time with a
    // limit, 2 seconds by default, so state 1 wants sleep at 2.5 but not at 0. States 2 and 3 want
    // it at any time, and state 4 refuses it even at 2.5.
    int32_t state;
    float deactivationTime;
    bool active, sleeping, wants, allowed;
  };
  // Covers the Bullet states 1 to 6 and also 0, which is none of them and counts as active,
  // because isActive only rules out particular values.
  const Row rows[] = {
      {1, 0, true, false, false, true},   {1, 2.5f, true, false, true, true},
      {2, 0, false, true, true, true},    {3, 0, true, false, true, true},
      {4, 2.5f, true, false, false, false}, {5, 0, false, false, false, true},
      {6, 0, false, false, false, true},  {0, 0, true, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << r.state << " time " << r.deactivationTime);
    // State and time are both written for each row, so nothing carries over from the row before:
    // the 2.5 of the second row is back to 0 in the third.
    q.Act(action::BodySetActivationState, {I(r.state)});
    q.Act(action::BodySetDeactivationTime, {F(r.deactivationTime)});
    // More than a formality after states 4 and 5: Bullet's plain setActivationState will not leave
    // either of them, so reading 5 after 4, and 6 after 5, shows that the action forces the state.
    EXPECT_EQ(q.Int(BodyActivationState, {I(body)}), r.state);
    EXPECT_EQ(q.Cond(condition::BodyIsActive, {I(body)}), r.active);
    EXPECT_EQ(q.Cond(condition::BodyIsSleeping, {I(body)}), r.sleeping);
    EXPECT_EQ(q.Cond(condition::BodyWantsSleeping, {I(body)}), r.wants);
    EXPECT_EQ(q.Cond(condition::BodyIsAllowedToSleep, {I(body)}), r.allowed);
  }
}

TEST_F(BodyReadBack, KindConditionsFollowTheFlagsAndTheMass) {
  QuorvelCalls q = New(Still());
  const int32_t box = q.Box(1, 1, 1);
  // isStatic and kinematic follow one flag bit each, 1 and 2, so flags 3 give both. Being dynamic
  // takes neither bit and a mass above 0, which is why the last row, with no flags and no mass, is
  // none of the three.
  struct Row {
    const char* what;
    float mass;
    int32_t flags;  // -1: as made
    bool isStatic, kinematic, dynamic;
  };
  const Row rows[] = {
      {"made dynamic", 1, -1, false, false, true},
      {"made static", 0, -1, true, false, false},
      {"kinematic", 1, 2, false, true, false},
      {"static and kinematic flags", 1, 3, true, true, false},
      {"no flags on a mass-0 body: neither", 0, 0, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int32_t body = q.Body(box, 0, 0, 0, r.mass);
    // Skipped for -1, so the first two rows test the flags that creation itself chose from the
    // mass.
    if (r.flags >= 0) q.Act(action::BodySetCollisionFlags, {I(r.flags)});
    EXPECT_TRUE(q.Cond(condition::BodyIsValid, {I(body)}));
    EXPECT_EQ(q.Cond(condition::BodyIsStatic, {I(body)}), r.isStatic);
    EXPECT_EQ(q.Cond(condition::BodyIsKinematic, {I(body)}), r.kinematic);
    EXPECT_EQ(q.Cond(condition::BodyIsDynamic, {I(body)}), r.dynamic);
  }
}

// A deleted body leaves no trace: the defaults, whether it is gone from Bullet's lists yet
// or still waits there inside a scope.
TEST_F(BodyReadBack, EveryExpressionAndConditionOfADeletedIdGivesItsDefault) {
  // The expressions whose default is 0.0. The matrix is checked apart from them because it takes a
  // second parameter.
  const int32_t floats[] = {
      BodyX, BodyY, BodyZ, kCoMX, kCoMY, kCoMZ, BodyYaw, BodyPitch, BodyRoll,
      BodyLinearVelocityX, BodyLinearVelocityY, BodyLinearVelocityZ, BodyAngularVelocityX,
      BodyAngularVelocityY, BodyAngularVelocityZ, BodyLinearFactorX, BodyLinearFactorY,
      BodyLinearFactorZ, BodyAngularFactorX, BodyAngularFactorY, BodyAngularFactorZ,
      BodyLinearDamping, BodyAngularDamping, BodyMass, BodyInertiaX, BodyInertiaY, BodyInertiaZ,
      BodyFriction, BodyRestitution, BodyDeactivationTime, BodyLinearSleepingThresholds,
      BodyAngularSleepingThresholds, BodyGravityX, BodyGravityY, BodyGravityZ, BodyAABBMinX,
      BodyAABBMinY, BodyAABBMinZ, BodyAABBMaxX, BodyAABBMaxY, BodyAABBMaxZ,
      BodyCcdMotionThreshold, BodyCcdSweptSphereRadius};
  // Integer expressions that fall back to 0. The shape and the collision type fall back to -1
  // instead and so have their own checks below.
  const int32_t zeroInts[] = {BodyFlags, BodyActivationState, BodyCollisionFlags,
                              BodyInternalCollisionGroup, BodyInternalCollisionMask,
                              BodyNumConstraints, BodyBoundState};
  const int32_t conditions[] = {condition::BodyIsValid,    condition::BodyIsStatic,
                                condition::BodyIsKinematic, condition::BodyIsDynamic,
                                condition::BodyIsActive,   condition::BodyIsSleeping,
                                condition::BodyWantsSleeping, condition::BodyIsAllowedToSleep};
  // The same end state must come out of both routes. Inside a scope the body outlives its deletion
  // in Bullet's list, and an expression that looked there instead of at the id would still find
  // it.
  for (bool insideScope : {false, true}) {
    SCOPED_TRACE(insideScope ? "deleted inside a scope" : "deleted");
    QuorvelCalls q = New(Still());
    BindRecord record{};
    record.magic = kBindRecordMagic;
    const int32_t box = q.Box(1, 1, 1);
    // Takes index 0 and survives, so the doomed body sits at index 1 and that index lies past the
    // end once it is gone.
    q.Body(box, 5, 0, 0, 0);
    // Given a position, a rotation and a mass other than 0, so a value left over from the body
    // would differ from the default.
    const int32_t doomed = q.Body(box, 1, 2, 3, 1, 10, 20, 30, 0.7f, 0.2f);
    q.Act(action::BodyLinkBodyWithObject, {I(doomed), I(int32_t(intptr_t(&record)))});
    // Proves that index 1 named the doomed body beforehand; without it the later -1 could pass for
    // the wrong reason.
    ASSERT_EQ(q.Int(BodyIDFromIndex, {I(1)}), doomed);
    Extension& e = Ext(q);
    if (!insideScope) {
      q.Act(action::BodyDelete, {I(doomed)});
    } else {
      // Stands in for a step in progress: while it is open, the deletion takes the body's id away
      // but leaves the object with Bullet. The closing brace ends it, and the checks below then
      // run a second time on the finished deletion.
      BusyScope scope(e);
      q.Act(action::BodyDelete, {I(doomed)});
      ASSERT_EQ(e.world->getNumCollisionObjects(), 2) << "still in Bullet's list";
      for (int32_t n : floats) EXPECT_EQ(q.Float(n, {I(doomed)}), 0.0f) << n;
      for (int32_t n : zeroInts) EXPECT_EQ(q.Int(n, {I(doomed)}), 0) << n;
      // Index 1 is still in range for Bullet here, with two objects in the list, yet it must give
      // -1 because the object there no longer has an id.
      EXPECT_EQ(q.Int(BodyIDFromIndex, {I(1)}), -1);
    }
    for (int32_t n : floats) EXPECT_EQ(q.Float(n, {I(doomed)}), 0.0f) << n;
    for (int32_t n : zeroInts) EXPECT_EQ(q.Int(n, {I(doomed)}), 0) << n;
    EXPECT_EQ(q.Int(BodyCollisionShape, {I(doomed)}), -1);
    EXPECT_EQ(q.Int(BodyCollisionGroup, {I(doomed)}), -1);
    EXPECT_EQ(q.Int(BodyConstraintID, {I(doomed), I(0)}), 0);
    EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(doomed), I(15)}), 0.0f);
    for (int32_t n : conditions) EXPECT_FALSE(q.Cond(n, {I(doomed)})) << n;
    // The doomed body was the last one made and therefore selected, so its deletion has to clear
    // the selection rather than leave an id that names nothing.
    EXPECT_EQ(q.Int(BodySelectedID), -1);
    EXPECT_EQ(q.Int(BodyLastCreatedID), doomed) << "still the last made";
    EXPECT_EQ(q.Int(NumBodies), 1);
    EXPECT_EQ(q.Int(BodyIDFromIndex, {I(1)}), -1) << "one object left";
    host->DestroyInstance(q.instance());
  }
}

// The Part's walks over the maps, as the oracle of the constant-time answers.
int32_t IdByWalk(Extension& e, int32_t index) {
  // Needed because the caller asks on purpose for indexes below 0 and past the end, which must not
  // reach the array.
  if (index < 0 || index >= e.world->getNumCollisionObjects()) return -1;
  btRigidBody* body = btRigidBody::upcast(e.world->getCollisionObjectArray()[index]);
  // Compares pointers, so it relies on nothing but the map itself and stays independent of
  // whatever shortcut the expression takes.
  for (const auto& entry : e.bodyMap)
    if (entry.second == body) return entry.first;
  // Reached when Bullet lists an object that the map does not hold.
  return -1;
}
int32_t ShapeIdByWalk(Extension& e, const btCollisionShape* shape) {
  for (const auto& entry : e.shapeMap)
    if (entry.second == shape) return entry.first;
  return -1;
}

TEST_F(BodyReadBack, IdsFromIndexAndShapeIdsEqualTheWalksOverTheMaps) {
  QuorvelCalls q = New(Still());
  Extension& e = Ext(q);
  std::vector<int32_t> shapes = {q.Box(1, 1, 1), q.Sphere(1), q.Box(2, 1, 1)};
  std::vector<int32_t> bodies;
  // Shapes repeat in threes and masses in fours: bodies 0, 4 and 8 are static, the others dynamic.
  // The spacing of 3 along x keeps them in index order at a glance.
  for (int i = 0; i < 12; ++i) bodies.push_back(q.Body(shapes[i % 3], 3.0f * i, 0, 0, i % 4 ? 1.0f : 0.0f));
  auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    const int n = e.world->getNumCollisionObjects();
    // Runs from two below the first index to two past the last, n and n + 1, so both ends of the
    // range check are met.
    for (int i = -2; i <= n + 1; ++i) EXPECT_EQ(q.Int(BodyIDFromIndex, {I(i)}), IdByWalk(e, i)) << i;
    for (int32_t id : bodies) {
      // Null for the bodies deleted further down, whose ids stay in the vector on purpose: they
      // must then answer -1.
      btRigidBody* body = e.FindBody(id);
      EXPECT_EQ(q.Int(BodyCollisionShape, {I(id)}), body ? ShapeIdByWalk(e, body->getCollisionShape()) : -1)
          << id;
    }
  };
  compare("as made");
  // Bullet's own removal moves the last object into the gap, so after this an index can no longer
  // be taken for the order of creation. That is the case in which a stored index would go stale.
  q.Act(action::BodyDelete, {I(bodies[3])});
  q.Act(action::BodyDelete, {I(bodies[0])});
  compare("after deletions");
  // Re-adds keep every body in its place; shape swaps change the answers.
  const int place = e.FindBody(bodies[2])->getWorldArrayIndex();
  // Body 1 goes from the sphere to shapes[2]. Bodies 5 and 8 were made with that shape, as 5 % 3
  // and 8 % 3 are both 2, so they cover setting the shape a body already has; body 8 is also
  // static.
  for (int32_t id : {bodies[1], bodies[5], bodies[8]}) {
    q.Act(action::BodySelect, {I(id)});
    q.Act(action::BodySetInternalCollisionMask, {I(0x7FFF)});
    q.Act(action::BodySetCollisionShape, {I(shapes[2])});
  }
  q.Act(action::BodySelect, {I(bodies[2])});
  // Mass 0 turns a dynamic body static, a change of kind rather than of one value, and its index
  // must survive it.
  q.Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
  compare("after re-adds and shape swaps");
  // Checked directly as well as by compare, which would still pass if the body had moved and both
  // answers had moved with it.
  EXPECT_EQ(q.Int(BodyIDFromIndex, {I(place)}), bodies[2]);
  // The count is one past the last valid index: ten bodies are left, at 0 to 9.
  EXPECT_EQ(q.Int(BodyIDFromIndex, {I(q.Int(NumBodies))}), -1);
}

// --- a shape set from inside an event -------------------------------------------------------

// Events the step raises: the evaluation of a registered pair, in the middle of Bullet's
// step, and a pair's Begin, once the step is over but before the update returns.
constexpr int32_t kEvaluationEvent = 30, kBeginEvent = 0;

// Expressions 88 and 96-101 give the shape's id and the box of its half extents about the
// body's origin (none of the bodies here turns).
void CheckShape(const QuorvelCalls& q, int32_t body, int32_t shape, const btVector3& half) {
  // The id and the bounds are checked together because they must agree: an answer that gave the
  // new id with the old shape's box would mislead a caller.
  EXPECT_EQ(q.Int(BodyCollisionShape, {I(body)}), shape);
  // Read anew at each call, so the check holds while the ball falls or settles. A body at height 5
  // with a half height of 0.25 must span 4.75 to 5.25.
  const btVector3 origin(q.BodyX(body), q.BodyY(body), q.BodyZ(body));
  const struct {
    int32_t expression;
    int axis;
    float side;
  } corners[] = {{BodyAABBMinX, 0, -1}, {BodyAABBMinY, 1, -1}, {BodyAABBMinZ, 2, -1},
                 {BodyAABBMaxX, 0, 1},  {BodyAABBMaxY, 1, 1},  {BodyAABBMaxZ, 2, 1}};
  for (const auto& c : corners)
    EXPECT_NEAR(q.Float(c.expression, {I(body)}), origin[c.axis] + c.side * half[c.axis], 1e-5)
        << "expression " << c.expression;
}

// A ball (type 2) resting on a ground (type 1), the pair registered so that the step
// evaluates it; the shapes a game may give the ball, with their half extents.
struct ShapeScene {
  int32_t ground, sphere, box, capsule, ball;
  // An id other than the box or the capsule gets the sphere's half extents, so pass only ids of
  // this scene. The capsule reaches 1.5 / 2 + 0.25 = 1 along x.
  btVector3 halfOf(int32_t shape) const {
    if (shape == box) return {1.5f, 0.25f, 2};
    if (shape == capsule) return {1, 0.25f, 0.25f};  // radius 0.25, 1.5 between the caps, along x
    return {0.5f, 0.5f, 0.5f};
  }
};
ShapeScene BuildShapeScene(const QuorvelCalls& q) {
  ShapeScene s;
  // The half height 0.5 at y = -0.5 puts the top at 0, and the ball of radius 0.5 made at y = 0.5
  // starts out touching it, so the pair meets within the first updates.
  s.ground = q.Body(q.Box(10, 0.5f, 10), 0, -0.5f, 0, 0);
  // Goes to the ground because it was made last; moved below the ball's creation, it would mark
  // the ball instead.
  q.Act(action::BodySetCollisionGroup, {I(1)});
  s.sphere = q.Sphere(0.5f);
  s.box = q.Box(1.5f, 0.25f, 2);
  q.Act(qa::action::ShapeNewCapsuleX, {F(0.25f), F(1.5f)});
  // Must be read before another shape is made, since it names whichever came last.
  s.capsule = q.Int(ShapesLastCreatedID);
  s.ball = q.Body(s.sphere, 1, 0.5f, 2, 1);
  q.Act(action::BodySetCollisionGroup, {I(2)});
  // Keeps the ball from turning. CheckShape expects bounds of exactly the half extents, and a
  // turned box or capsule would have larger ones.
  q.Act(action::BodySetAngularFactor, {F(0), F(0), F(0)});
  q.Act(action::CollisionsRegister, {I(1), I(2)});
  return s;
}

QuorvelEditData Falling() {
  QuorvelEditData r = QuorvelRecord();
  r.gravity[1] = -10;
  r.timeStep = 1.0f / 60;
  return r;
}

// Bullet takes a new shape only once the step is over (its pairs were made for the old
// one), but the game reads the shape it set at once, and the last one it set wins.
TEST_F(BodyReadBack, AShapeSetInsideAnEventReadsBackAtOnceAndBulletTakesItAfterTheStep) {
  struct Case {
    const char* what;
    // Members rather than ids, because the ids exist only once the scene is built for each case. A
    // null member stands for an id that names no shape.
    std::vector<int32_t ShapeScene::*> sets;  // given to the ball in this order
    int32_t ShapeScene::*reads;               // 88 answers this one
  };
  const Case cases[] = {
      {"a box", {&ShapeScene::box}, &ShapeScene::box},
      {"a box, then a capsule", {&ShapeScene::box, &ShapeScene::capsule}, &ShapeScene::capsule},
      {"a box, then its own sphere again", {&ShapeScene::box, &ShapeScene::sphere}, &ShapeScene::sphere},
      {"a box, a capsule, the box again", {&ShapeScene::box, &ShapeScene::capsule, &ShapeScene::box},
       &ShapeScene::box},
      {"a box, then an id that names no shape", {&ShapeScene::box, nullptr}, &ShapeScene::box},
  };
  // The two events reach the game at different moments, within Bullet's step and after it, and a
  // shape set from either must behave alike.
  for (int32_t event : {kEvaluationEvent, kBeginEvent}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", from event " << event);
      QuorvelCalls q = New(Falling());
      Extension& e = Ext(q);
      const ShapeScene s = BuildShapeScene(q);
      const int32_t expected = s.*c.reads;
      // The event can come again in later updates, where the swaps would start from a ball already
      // changed. The flag limits the handler to one run and also ends the update loop below.
      bool ran = false;
      host->OnEvent(q.instance(), event, [&] {
        if (ran) return;
        ran = true;
        // Confirms that the handler really runs while the extension is busy; otherwise the shape
        // would be taken at once and the deferral would go untested.
        ASSERT_GT(e.busyDepth, 0);
        q.Act(action::BodySelect, {I(s.ball)});
        for (int32_t ShapeScene::*set : c.sets) {
          // Shape 99 does not exist, so that call has to leave the box set before it in force. It
          // gets no check of its own here; the one after the loop covers it.
          q.Act(action::BodySetCollisionShape, {I(set ? s.*set : 99)});
          if (set) CheckShape(q, s.ball, s.*set, s.halfOf(s.*set));
        }
        CheckShape(q, s.ball, expected, s.halfOf(expected));
        // Asks Bullet directly, past the expressions, so the two views are seen to differ during
        // the event and to agree again after the update.
        EXPECT_EQ(e.FindBody(s.ball)->getCollisionShape(), e.FindShape(s.sphere))
            << "Bullet keeps the old shape until the step is over";
      });
      // Bounded, so an event that never fires fails the assertion below instead of hanging the
      // test.
      for (int u = 0; u < 30 && !ran; ++u) q.Update();
      ASSERT_TRUE(ran);
      EXPECT_EQ(e.FindBody(s.ball)->getCollisionShape(), e.FindShape(expected));
      CheckShape(q, s.ball, expected, s.halfOf(expected));
      // More stepping with the new shape in place: the answer now has to come from what Bullet
      // holds, at whatever height the ball has reached.
      q.Update(5);
      CheckShape(q, s.ball, expected, s.halfOf(expected));
      // Nothing of the event's swaps is left over: a shape set outside an event reads back.
      const int32_t other = expected == s.sphere ? s.capsule : s.sphere;
      q.Act(action::BodySelect, {I(s.ball)});
      q.Act(action::BodySetCollisionShape, {I(other)});
      CheckShape(q, s.ball, other, s.halfOf(other));
      host->DestroyInstance(q.instance());
      // The handler holds references to this iteration's locals, so it must be gone before the
      // next iteration starts.
      host->ClearEventHandlers();
    }
  }
}

// A reset in the same event takes the ball with the shape it was given; a body made after
// it reads its own shape, then the one set on it.
TEST_F(BodyReadBack, AShapeSetInsideAnEventAfterAResetInTheSameEventReadsBackAtOnce) {
  QuorvelCalls q = New(Falling());
  Extension& e = Ext(q);
  const ShapeScene s = BuildShapeScene(q);
  bool ran = false;
  // Filled inside the handler and needed again after the update, hence declared out here; -1 shows
  // if the handler never got that far.
  int32_t capsule = -1, box = -1, made = -1;
  host->OnEvent(q.instance(), kEvaluationEvent, [&] {
    if (ran) return;
    ran = true;
    q.Act(action::BodySelect, {I(s.ball)});
    q.Act(action::BodySetCollisionShape, {I(s.box)});
    CheckShape(q, s.ball, s.box, s.halfOf(s.box));
    // Comes while the ball still has a swap waiting. That swap must go with the ball and not turn
    // up on a body made later.
    q.Act(action::WorldReset);
    EXPECT_EQ(q.Int(BodyCollisionShape, {I(s.ball)}), -1);
    EXPECT_EQ(q.Float(BodyAABBMaxX, {I(s.ball)}), 0.0f);
    // Shapes made after the reset have ids that s does not know, so the checks below write the
    // half extents out instead of calling halfOf.
    q.Act(qa::action::ShapeNewCapsuleX, {F(0.25f), F(1.5f)});
    capsule = q.Int(ShapesLastCreatedID);
    box = q.Box(1.5f, 0.25f, 2);
    made = q.Body(capsule, 0, 5, 0, 1);
    CheckShape(q, made, capsule, {1, 0.25f, 0.25f});
    q.Act(action::BodySetCollisionShape, {I(box)});
    CheckShape(q, made, box, {1.5f, 0.25f, 2});
    // The old id must stay dead although a new body exists and has had a shape set on it.
    EXPECT_EQ(q.Int(BodyCollisionShape, {I(s.ball)}), -1);
  });
  for (int u = 0; u < 30 && !ran; ++u) q.Update();
  ASSERT_TRUE(ran);
  // The ground and the ball are gone once the update has returned, which leaves just the body made
  // after the reset.
  EXPECT_EQ(e.world->getNumCollisionObjects(), 1);
  EXPECT_EQ(e.FindBody(made)->getCollisionShape(), e.FindShape(box));
  CheckShape(q, made, box, {1.5f, 0.25f, 2});
}

// A two-body point-to-point constraint between the bodies; its id.
int32_t Joint(const QuorvelCalls& q, int32_t a, int32_t b, int32_t col) {
  // The pivots at +1 and -1 along x meet at x = 1 for bodies at 0 and 2. With col at 1 collisions
  // between the pair are off, and only then does Bullet enter the constraint in the bodies' own
  // lists.
  q.Act(qa::action::ConstraintNewPoint2PointTwoBodies,
        {I(a), I(b), F(1), F(0), F(0), F(-1), F(0), F(0), I(col)});
  return q.Int(qa::expression::ConstraintLastCreatedID);
}

TEST_F(BodyReadBack, ConstraintReferencesNameLiveConstraintsOnly) {
  QuorvelCalls q = New(Still());
  Extension& e = Ext(q);
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  const int32_t a = q.Body(box, 0, 0, 0, 1), b = q.Body(box, 2, 0, 0, 1), c = q.Body(box, 4, 0, 0, 1);
  const int32_t ab = Joint(q, a, b, 1), bc = Joint(q, b, c, 1);
  // Its pivots do not meet, the bodies being 4 apart, but nothing steps here. It is made with
  // collisions on, so that neither a nor c lists it.
  Joint(q, a, c, 0);
  EXPECT_EQ(q.Int(BodyNumConstraints, {I(a)}), 1) << "collisions left on: not in the body's list";
  EXPECT_EQ(q.Int(BodyConstraintID, {I(a), I(0)}), ab);
  // An index at the end of the list or below 0 answers 0, the value that stands for no constraint.
  EXPECT_EQ(q.Int(BodyConstraintID, {I(a), I(1)}), 0);
  EXPECT_EQ(q.Int(BodyConstraintID, {I(a), I(-1)}), 0);
  EXPECT_EQ(q.Int(BodyNumConstraints, {I(b)}), 2);
  EXPECT_EQ(q.Int(BodyConstraintID, {I(b), I(0)}), ab);
  EXPECT_EQ(q.Int(BodyConstraintID, {I(b), I(1)}), bc);
  EXPECT_EQ(q.Int(BodyConstraintID, {I(b), I(2)}), 0);
  {
    // Deleted inside a scope: out of the bodies' lists at once.
    BusyScope scope(e);
    q.Act(qa::action::ConstraintDeleteByID, {I(ab)});
    // Bullet's own count is checked next to the expression's, so the reference is really removed
    // and not merely hidden from the answer.
    EXPECT_EQ(e.FindBody(b)->getNumConstraintRefs(), 1);
    EXPECT_EQ(q.Int(BodyNumConstraints, {I(b)}), 1);
    // With the first constraint gone, bc moves from index 1 to 0; an index is no lasting name for
    // a constraint.
    EXPECT_EQ(q.Int(BodyConstraintID, {I(b), I(0)}), bc);
    EXPECT_EQ(q.Int(BodyNumConstraints, {I(a)}), 0);
  }
  // Asked again once the scope has closed, so finishing the deletion must not remove a second
  // reference.
  EXPECT_EQ(q.Int(BodyNumConstraints, {I(b)}), 1);
  EXPECT_EQ(q.Int(BodyConstraintID, {I(b), I(0)}), bc);
  q.Act(qa::action::ConstraintDeleteAll);
  EXPECT_EQ(q.Int(BodyNumConstraints, {I(b)}), 0);
}

TEST_F(BodyReadBack, OpenGLMatrixIsTheMotionStatesPoseColumnMajor) {
  QuorvelCalls q = New(Still());
  Extension& e = Ext(q);
  const int32_t body = q.Body(q.Box(1, 1, 1), 1, 2, 3, 1, 30, 20, 10);
  // The pose is unchanged by this step, there being no gravity and no velocity, so the translation
  // can still be checked against the starting position.
  q.Update();
  btTransform pose;
  e.FindBody(body)->getMotionState()->getWorldTransform(pose);
  btScalar m[16];
  pose.getOpenGLMatrix(m);
  // Compared exactly, as both sides should be the same conversion of the same pose.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(body), I(i)}), m[i]) << i;
  // In column order 3, 7, 11 and 15 form the bottom row, 0 0 0 1, and 12 to 14 hold the
  // translation, so 12 reads the body's x of 1.
  for (int i : {3, 7, 11}) EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(body), I(i)}), 0.0f) << i;
  EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(body), I(15)}), 1.0f);
  EXPECT_NEAR(q.Float(BodyOpenGLMatrix, {I(body), I(12)}), 1.0f, 1e-6);
  EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(body), I(16)}), 0.0f);
  EXPECT_EQ(q.Float(BodyOpenGLMatrix, {I(body), I(-1)}), 0.0f);
}

// The bound flag is read only from a record still live, bound and held by this instance.
TEST_F(BodyReadBack, BoundStateReadsOnlyARecordStillHeld) {
  QuorvelCalls q = New(Still()), other = New(Still());
  const int32_t box = q.Box(1, 1, 1);
  // What happens to the record after it was linked; only Nothing leaves the flag readable through
  // the body.
  enum class Then { Nothing, OwnerClearsBound, OwnerRemovesRecord, OtherInstanceTakesIt, Unlinked };
  for (Then then : {Then::Nothing, Then::OwnerClearsBound, Then::OwnerRemovesRecord,
                    Then::OtherInstanceTakesIt, Then::Unlinked}) {
    SCOPED_TRACE(int(then));
    // Stays -1 unless a body of the other instance takes the record, and so also tells the end of
    // the loop whether there is one to unlink.
    int32_t taker = -1;
    // Lives for one pass of the loop only, so both instances have to let go of it before the pass
    // ends: the taker by unlinking, this body by being deleted.
    BindRecord record{};
    record.magic = kBindRecordMagic;
    record.reserved = 1;
    const int32_t body = q.Body(box, 0, 0, 0, 1);
    EXPECT_EQ(q.Int(BodyBoundState, {I(body)}), 0) << "never linked";
    // The test itself never sets bound to 1, so the 1 expected for Nothing must come from the
    // link.
    q.Act(action::BodyLinkBodyWithObject, {I(body), I(int32_t(intptr_t(&record)))});
    switch (then) {
      case Then::Nothing: break;
      case Then::OwnerClearsBound: record.bound = 0; break;
      // Without its magic the memory no longer counts as a record, so its other fields must not be
      // believed.
      case Then::OwnerRemovesRecord: record.magic = 0; break;
      case Then::OtherInstanceTakesIt:
        taker = other.Body(other.Box(1, 1, 1), 0, 0, 0, 1);
        other.Act(action::BodyLinkBodyWithObject, {I(taker), I(int32_t(intptr_t(&record)))});
        break;
      case Then::Unlinked: q.Act(action::BodyLinkBodyWithObject, {I(body), I(0)}); break;
    }
    // The body still exists in each case; it is the record that decides the answer.
    EXPECT_EQ(q.Int(BodyBoundState, {I(body)}), then == Then::Nothing ? 1 : 0);
    if (taker >= 0) {
      EXPECT_EQ(other.Int(BodyBoundState, {I(taker)}), 1);
      other.Act(action::BodyLinkBodyWithObject, {I(taker), I(0)});  // the record goes
    }
    q.Act(action::BodyDelete, {I(body)});
  }
}

// The conversions use the motion state's pose; each writes its own result point only.
TEST_F(BodyReadBack, ConversionResultsStartAtZeroAndFollowThePose) {
  QuorvelCalls q = New(Still());
  // Asked before any body exists, so the zeros are the starting values and not the result of a
  // conversion.
  for (int32_t n : {BodyWorldToLocalX, BodyWorldToLocalY, BodyWorldToLocalZ, BodyLocalToWorldX,
                    BodyLocalToWorldY, BodyLocalToWorldZ})
    EXPECT_EQ(q.Float(n), 0.0f) << n;
  // Rolled 90 degrees about Z at (1, 2, 3): local x is world y.
  q.Body(q.Box(1, 1, 1), 1, 2, 3, 1, 0, 0, 90);
  // A quarter turn takes (1, 0, 0) to (0, 1, 0), and adding the position (1, 2, 3) gives (1, 3,
  // 3).
  q.Act(action::BodyConvertLocalToWorldPoint, {F(1), F(0), F(0)});
  EXPECT_NEAR(q.Float(BodyLocalToWorldX), 1, 1e-6);
  EXPECT_NEAR(q.Float(BodyLocalToWorldY), 3, 1e-6);
  EXPECT_NEAR(q.Float(BodyLocalToWorldZ), 3, 1e-6);
  EXPECT_EQ(q.Float(BodyWorldToLocalX), 0.0f) << "the other result point stays";
  // Subtracting the position leaves (0, 0, 2), which lies on the axis of the turn and so comes
  // back as it is.
  q.Act(action::BodyConvertWorldToLocalPoint, {F(1), F(2), F(5)});
  EXPECT_NEAR(q.Float(BodyWorldToLocalX), 0, 1e-6);
  EXPECT_NEAR(q.Float(BodyWorldToLocalY), 0, 1e-6);
  EXPECT_NEAR(q.Float(BodyWorldToLocalZ), 2, 1e-6);
  // The earlier result must outlast the conversion the other way, as a caller may read both
  // afterwards.
  EXPECT_NEAR(q.Float(BodyLocalToWorldY), 3, 1e-6);
  // No selection: both stay.
  q.Act(action::BodySelect, {I(-1)});
  // The 9s match no earlier result, so a conversion that ran without a body would be noticed.
  q.Act(action::BodyConvertLocalToWorldPoint, {F(9), F(9), F(9)});
  q.Act(action::BodyConvertWorldToLocalPoint, {F(9), F(9), F(9)});
  EXPECT_NEAR(q.Float(BodyLocalToWorldX), 1, 1e-6);
  EXPECT_NEAR(q.Float(BodyWorldToLocalZ), 2, 1e-6);
}

// Expressions read the body the id names, whatever is selected.
TEST_F(BodyReadBack, ExpressionsReadTheBodyOfTheirIdNotTheSelection) {
  QuorvelCalls q = New(Still());
  const int32_t box = q.Box(1, 1, 1);
  const int32_t a = q.Body(box, 0, 0, 0, 1);
  // Has to come before b is made, while a is still the selected body. 5 differs from the default
  // of -1, so the two bodies can be told apart.
  q.Act(action::BodySetInternalCollisionMask, {I(5)});
  const int32_t b = q.Body(box, 3, 0, 0, 1);
  EXPECT_EQ(q.Int(BodySelectedID), b);
  // The real test: b is selected, yet the id of a must bring back the mask of a.
  EXPECT_EQ(q.Int(BodyInternalCollisionMask, {I(a)}), 5);
  EXPECT_EQ(q.Int(BodyInternalCollisionMask, {I(b)}), -1);
  EXPECT_EQ(q.Float(BodyX, {I(b)}), 3.0f);
}

}  // namespace
