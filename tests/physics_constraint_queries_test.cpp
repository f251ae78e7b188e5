// Constraint expressions and conditions through the built module: the answers for ids that
// name nothing and for constraints of another kind, motor indexes, the kind conditions and
// names, the body ids, the list by index, and the units and angle conventions of the frames.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "quorvel_joints.h"

namespace {

using namespace qa;

// Drives the module through its numbered actions, expressions and conditions and compares what
// comes back with fixed values. A test takes a fresh instance from NewWorld, adds bodies, makes
// constraints and reads them back by id. Two tests sweep the list from IdExpressions, one with ids
// that name nothing and one with a live constraint of each kind. Ids count up from 0 in creation
// order and a new constraint becomes the selected one. The tests rely on both, naming ids as plain
// numbers and calling actions that take no id straight after a creation.
class ConstraintQueries : public QuorvelTest {
 protected:
  // Has to run before any q.Body(sphere, ...) call, because it fills in the shape id those calls
  // pass.
  QuorvelCalls NewWorld() {
    QuorvelCalls q = New();
    sphere = q.Sphere(0.5f);
    return q;
  }
  // Hands back the raw result, so a sweep can see whether a row answered with text, a float or an
  // integer. q.Int and q.Float fix that choice in advance.
  AceResult Read(const QuorvelCalls& q, int32_t expression, std::vector<HostParam> p) {
    return host->Expression(q.instance(), expression, std::move(p));
  }
  // Every id-taking expression of the two tables, with its parameters for this id.
  static std::vector<std::pair<int32_t, std::vector<HostParam>>> IdExpressions(int32_t id) {
    std::vector<std::pair<int32_t, std::vector<HostParam>>> all;
    // Both ends are included. The walk relies on the expression numbers of a table running without
    // gaps, so a row added inside a range joins both sweeps by itself, with the parameters chosen
    // below.
    auto range = [&](int32_t first, int32_t last) {
      for (int32_t n = first; n <= last; ++n) {
        // Three parameter shapes: this row takes two further values after the id, the 6DoF motor
        // rows take a motor index, and the rest take the id alone. The >= test below is enough for
        // the motor rows because the second range ends with them.
        if (n == expression::ConstraintParam)
          all.push_back({n, {I(id), I(3), I(-1)}});
        else if (n == expression::Constraint6DofTranslationalLimitMotor ||
                 n >= expression::Constraint6DofRotationalLimitMotor)
          all.push_back({n, {I(id), I(0)}});
        else
          all.push_back({n, {I(id)}});
      }
    };
    // Two calls, since the numbers between the slider's last row and the cone twist's first are
    // not part of the sweep.
    range(expression::ConstraintType, expression::ConstraintSliderAngularPos);
    range(expression::ConstraintConeTwistAngularOnly,
          expression::Constraint6DofRotationalLimitMotorMaxLimitForce);
    return all;
  }
  // Shape id shared by the bodies of a test; -1 until NewWorld has run.
  int32_t sphere = -1;
};

// Each row's answer for an id that names nothing: never given, deleted, or -1.
TEST_F(ConstraintQueries, IdsThatNameNothingGiveEachRowsDefault) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  for (JointKind kind : kJointKinds) MakeJoint(q, kind, a, b);
  // The five joints got ids 0 to 4, so 2 is now a deleted id and 5 is the first one never given.
  q.Act(action::ConstraintDeleteByID, {I(2)});
  for (int32_t id : {2, 5, -1, INT32_MAX}) {
    SCOPED_TRACE(testing::Message() << "id " << id);
    for (const auto& [n, params] : IdExpressions(id)) {
      AceResult r = Read(q, n, params);
      // The text row comes first and uses ASSERT, so AsText is not reached on a result that is not
      // text. The rows whose default is zero follow, and what remains is sorted by result type.
      if (n == expression::ConstraintType$) {
        ASSERT_TRUE(r.IsText());
        EXPECT_STREQ(r.AsText(), "");
      } else if (n == expression::ConstraintType || n == expression::ConstraintEnabled) {
        EXPECT_EQ(r.value, 0) << n;
      } else if (n == expression::ConstraintAppliedImpulse ||
                 n == expression::ConstraintBreakingImpulseThreshold) {
        EXPECT_EQ(r.AsFloat(), 0.0f) << n;
      } else if (r.IsFloat()) {
        // Checking the type first keeps -1.0 and -1 apart: the sweep accepts either, but compares
        // each through its own accessor.
        EXPECT_EQ(r.AsFloat(), -1.0f) << n;
      } else {
        EXPECT_EQ(r.value, -1) << n;
      }
    }
    // Walks the condition numbers from ConstraintIsValid to ConstraintIsD6Spring, so the kind
    // conditions must be false for a dead id as well.
    for (int32_t c = condition::ConstraintIsValid; c <= condition::ConstraintIsD6Spring; ++c)
      EXPECT_FALSE(q.Cond(c, {I(id)})) << "condition " << c;
  }
}

// The kind's own expressions answer for it; every other kind's give -1 or -1.0. The kind
// conditions, type numbers and names follow Bullet's types.
TEST_F(ConstraintQueries, KindExpressionsAnswerOnlyForTheirKind) {
  // An inclusive run of expression numbers that belongs to one constraint type.
  struct Table {
    int32_t first, last, type;
  };
  const Table tables[] = {
      {expression::ConstraintP2PDamping, expression::ConstraintP2PTau, 3},
      {expression::ConstraintHingeAngularOnly, expression::ConstraintHingeAngle, 4},
      {expression::ConstraintSliderLowerLinLimit, expression::ConstraintSliderAngularPos, 7},
      {expression::ConstraintConeTwistAngularOnly, expression::ConstraintConeTwistAngle, 5},
      {expression::Constraint6DofLinearLowerLimitX,
       expression::Constraint6DofRotationalLimitMotorMaxLimitForce, 6}};
  // Indexed by Bullet's type number. The kinds here are 3 to 7, so the three empty entries only
  // pad the front.
  const char* names[] = {"", "", "", "POINT2POINT", "HINGE", "CONETWIST", "D6", "SLIDER"};
  // Same indexing as names; the zeros are never read because the loop over t starts at 3.
  const int32_t kindConditions[] = {0, 0, 0, condition::ConstraintIsP2P, condition::ConstraintIsHinge,
                                    condition::ConstraintIsConeTwist, condition::ConstraintIsD6,
                                    condition::ConstraintIsSlider};
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  for (JointKind kind : kJointKinds) {
    SCOPED_TRACE(KindName(kind));
    const int32_t id = MakeJoint(q, kind, a, b), type = TypeOf(kind);
    EXPECT_EQ(q.Int(expression::ConstraintType, {I(id)}), type);
    EXPECT_STREQ(Read(q, expression::ConstraintType$, {I(id)}).AsText(), names[type]);
    EXPECT_TRUE(q.Cond(condition::ConstraintIsValid, {I(id)}));
    EXPECT_TRUE(q.Cond(condition::ConstraintIsEnabled, {I(id)}));
    // Exactly one of the five may hold. For a hinge, type 4, only the entry at t = 4 is expected
    // true.
    for (int32_t t = 3; t <= 7; ++t)
      EXPECT_EQ(q.Cond(kindConditions[t], {I(id)}), t == type) << "condition " << kindConditions[t];
    EXPECT_FALSE(q.Cond(condition::ConstraintIsContact, {I(id)}));
    EXPECT_FALSE(q.Cond(condition::ConstraintIsD6Spring, {I(id)}));
    for (const auto& [n, params] : IdExpressions(id)) {
      const Table* table = nullptr;
      for (const Table& t : tables)
        if (n >= t.first && n <= t.last) table = &t;
      // Rows outside the tables are common to the kinds, and the kind's own rows hold real values,
      // so neither has to be -1. With a hinge, ConstraintP2PTau lies in the type 3 run and is
      // checked, while ConstraintHingeAngle is skipped.
      if (!table || table->type == type) continue;
      AceResult r = Read(q, n, params);
      if (r.IsFloat())
        EXPECT_EQ(r.AsFloat(), -1.0f) << n;
      else
        EXPECT_EQ(r.value, -1) << n;
    }
  }
  EXPECT_EQ(q.Float(expression::ConstraintP2PTau, {I(0)}), 0.3f) << "Bullet's default";
  // Takes no constraint id, so it acts on the selection, which is the last joint made, id 4. The 0
  // is the new state.
  q.Act(action::ConstraintSetEnabled, {I(0)});
  EXPECT_FALSE(q.Cond(condition::ConstraintIsEnabled, {I(4)})) << "disabled";
  EXPECT_EQ(q.Int(expression::ConstraintEnabled, {I(4)}), 0);
}

TEST_F(ConstraintQueries, MotorIndexesOutsideZeroToTwoGiveMinusOne) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  int32_t id = MakeJoint(q, JointKind::Dof, a, b);
  // The nearest values on either side of 0 to 2, then the extremes of the type.
  for (int32_t motor : {-1, 3, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(motor);
    EXPECT_EQ(q.Int(expression::Constraint6DofTranslationalLimitMotor, {I(id), I(motor)}), -1);
    EXPECT_EQ(q.Int(expression::Constraint6DofRotationalLimitMotor, {I(id), I(motor)}), -1);
    // Covers the rotational motor's rows by their consecutive numbers; they answer with floats,
    // unlike the two rows above.
    for (int32_t n = expression::Constraint6DofRotationalLimitMotorLowLimit;
         n <= expression::Constraint6DofRotationalLimitMotorMaxLimitForce; ++n)
      EXPECT_EQ(q.Float(n, {I(id), I(motor)}), -1.0f) << n;
  }
  // The counterpart: valid indexes must reach real motor data, so a module answering -1 to
  // everything would fail here.
  for (int32_t motor = 0; motor < 3; ++motor) {
    EXPECT_EQ(q.Int(expression::Constraint6DofRotationalLimitMotor, {I(id), I(motor)}), 0);
    EXPECT_EQ(q.Float(expression::Constraint6DofRotationalLimitMotorMaxLimitForce, {I(id), I(motor)}),
              300.0f) << "Bullet's default";
  }
}

TEST_F(ConstraintQueries, BodyIdsAreTheConstraintsOwnWhateverIsSelected) {
  QuorvelCalls q = NewWorld();
  // Gives body ids 0 to 7, which the joints below name directly.
  for (int i = 0; i < 8; ++i) q.Body(sphere, 2.0f * i, 5, 0, 1);
  int32_t two = MakeJoint(q, JointKind::Hinge, 4, 7);
  int32_t one = MakeJoint(q, JointKind::ConeTwist, 2);
  // Selects a body that neither joint uses, so an answer taken from the selection would show up as
  // 1.
  q.Act(action::BodySelect, {I(1)});
  EXPECT_EQ(q.Int(expression::ConstraintFirstBodyID, {I(two)}), 4);
  EXPECT_EQ(q.Int(expression::ConstraintSecondBodyID, {I(two)}), 7);
  EXPECT_EQ(q.Int(expression::ConstraintFirstBodyID, {I(one)}), 2);
  EXPECT_EQ(q.Int(expression::ConstraintSecondBodyID, {I(one)}), -1) << "Bullet's fixed body";
}

// The world's list in creation order, a deletion moving the last entry into its place;
// indexes outside it give -1.
TEST_F(ConstraintQueries, IdFromIndexFollowsTheWorldsList) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  for (int k = 0; k < 5; ++k) MakeJoint(q, kJointKinds[k], a, b);
  // The list 0, 1, 2, 3, 4 loses index 1 and its last entry, 4, drops into the gap, giving 0, 4,
  // 2, 3.
  q.Act(action::ConstraintDeleteByID, {I(1)});
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < q.Int(expression::NumConstraints); ++i)
    ids.push_back(q.Int(expression::ConstraintIDFromIndex, {I(i)}));
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 4, 2, 3}));
  // With four entries left, 4 is the first index past the end.
  for (int32_t i : {-1, 4, 1000, INT32_MIN})
    EXPECT_EQ(q.Int(expression::ConstraintIDFromIndex, {I(i)}), -1) << i;
  // The count read through a second expression, addressed by its raw number, must agree with the
  // list.
  EXPECT_EQ(q.Int(227), 4) << "StatNumConstraints(";
}

// Frames are made with setEulerZYX from radians and read with getEulerYPR in degrees: a
// rotation (0.1, 0.2, 0.3) reads back as yaw 0.3, pitch 0.2, roll 0.1 rad.
TEST_F(ConstraintQueries, FramesReadBackInDegreesWithBulletsYawPitchRoll) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  // Pivot A, rotation A, pivot B, rotation B, three values each, with the rotations in radians.
  const std::vector<HostParam> frames{F(1),    F(2),    F(3), F(0.1f), F(0.2f), F(0.3f),
                                      F(-1),   F(-2),   F(-3), F(0), F(0.5f), F(0)};
  // The creation actions share the twelve frame values and differ in what stands around them. lead
  // is taken by value, so each call extends its own copy.
  auto withFrames = [&](std::vector<HostParam> lead, std::vector<HostParam> tail) {
    lead.insert(lead.end(), frames.begin(), frames.end());
    lead.insert(lead.end(), tail.begin(), tail.end());
    return lead;
  };
  // The creation order fixes the ids used below: slider 0, cone twist 1, 6DoF 2.
  q.Act(action::ConstraintNewSlider, withFrames({I(a), I(b)}, {I(1), I(1)}));
  q.Act(action::ConstraintNewConeTwistTwoBodies, withFrames({I(a), I(b)}, {I(1)}));
  q.Act(action::ConstraintNewGeneric6DoF, withFrames({I(a), I(b)}, {I(1), I(0)}));
  for (int32_t id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    // Expected values in the order of n. Rotation A goes in as 0.1, 0.2, 0.3 and comes out
    // reversed and in degrees: 0.3 * 57.29578 = 17.188734 is the yaw, 0.1 gives the roll 5.729578.
    // B's middle angle 0.5 is the pitch 28.64789.
    const float a3[] = {1, 2, 3, 17.188734f, 11.459156f, 5.729578f, -1, -2, -3, 0, 28.64789f, 0};
    const int32_t n[] = {expression::ConstraintPivotAX,    expression::ConstraintPivotAY,
                         expression::ConstraintPivotAZ,    expression::ConstraintPivotAYaw,
                         expression::ConstraintPivotAPitch, expression::ConstraintPivotARoll,
                         expression::ConstraintPivotBX,    expression::ConstraintPivotBY,
                         expression::ConstraintPivotBZ,    expression::ConstraintPivotBYaw,
                         expression::ConstraintPivotBPitch, expression::ConstraintPivotBRoll};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(q.Float(n[k], {I(id)}), a3[k], 1e-4) << n[k];
  }
  // Only A's third angle is set, so yaw alone must carry it and roll must be exactly 0. This
  // slider gets id 3.
  q.Act(action::ConstraintNewSlider, {I(a), I(b), F(0), F(0), F(0), F(0), F(0), F(0.5f), F(0),
                                      F(0), F(0), F(0), F(0), F(0), I(1), I(1)});
  EXPECT_NEAR(q.Float(expression::ConstraintPivotAYaw, {I(3)}), 28.64789f, 1e-4);
  EXPECT_EQ(q.Float(expression::ConstraintPivotARoll, {I(3)}), 0.0f);

  // A point-to-point has pivots but no rotations.
  q.Act(action::ConstraintNewPoint2PointTwoBodies,
        {I(a), I(b), F(1), F(2), F(3), F(4), F(5), F(6), I(1)});
  EXPECT_EQ(q.Float(expression::ConstraintPivotAX, {I(4)}), 1.0f);
  EXPECT_EQ(q.Float(expression::ConstraintPivotBZ, {I(4)}), 6.0f);
  EXPECT_EQ(q.Float(expression::ConstraintPivotAYaw, {I(4)}), -1.0f);
  EXPECT_EQ(q.Float(expression::ConstraintPivotBRoll, {I(4)}), -1.0f);

  // A hinge's frames from its pivots and axes (pivot A, axis A, pivot B, axis B as the
  // prompts give them); a frame A turned 0.5 about Z makes the hinge angle 0.5 rad,
  // read in degrees, while its limits stay in radians.
  q.Act(action::ConstraintNewHingeTwoBodies, {I(a), I(b), F(1), F(2), F(3), F(0), F(0), F(1),
                                              F(4), F(5), F(6), F(0), F(0), F(1), I(1), I(0)});
  EXPECT_EQ(q.Float(expression::ConstraintPivotAZ, {I(5)}), 3.0f);
  EXPECT_EQ(q.Float(expression::ConstraintPivotBX, {I(5)}), 4.0f);
  EXPECT_EQ(q.Float(expression::ConstraintPivotAYaw, {I(5)}), 0.0f);
  // Acts on the selected constraint, the hinge just made as id 5; a creation placed in between
  // would redirect it.
  q.Act(action::ConstraintHingeSetPivotA, {F(1), F(2), F(3), F(0), F(0), F(0.5f)});
  // Compares the size only, so the hinge angle may come back with either sign.
  EXPECT_NEAR(std::abs(q.Float(expression::ConstraintHingeAngle, {I(5)})), 28.64789f, 1e-3);
  q.Act(action::ConstraintHingeSetLimit, {F(-0.5f), F(0.5f), F(0.9f), F(0.3f), F(1)});
  EXPECT_EQ(q.Float(expression::ConstraintHingeLimitLow, {I(5)}), -0.5f);

  // The hinge is still selected, and the limit action below takes no id, so the 6DoF has to be
  // selected first.
  q.Act(action::ConstraintSelectByID, {I(2)});
  q.Act(action::Constraint6DofSetAngularUpperLimit, {F(0.1f), F(0.2f), F(0.3f)});
  // The exact match with the input shows that these limits are not converted to degrees; 0.1 would
  // otherwise read as about 5.73.
  EXPECT_EQ(q.Float(expression::Constraint6DofAngularUpperLimitX, {I(2)}), 0.1f);
  EXPECT_EQ(q.Float(expression::Constraint6DofAngularUpperLimitZ, {I(2)}), 0.3f);
}

}  // namespace
