// The world family through the built module: the world built from the stored record,
// the settings actions and their read-back, stepping, reset, and two instances side by
// side.
#include <cmath>
#include <cstring>
#include <limits>

#include "quorvel_fixture.h"

namespace {

using namespace qa;
// NaN compares unequal even to itself, so a test that reads this value back needs isnan rather
// than EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One snapshot of what the world expressions answer, so that a test can compare a whole instance
// with the record it was made from.
struct Settings {
  int32_t broadphase;
  float boxMin[3], boxMax[3];
  float gravity[3];
  float timeStep;
  int32_t maxSubSteps, numIterations;
  int32_t warm, ccd, split, autoUpdate;  // the check boxes, as the record holds them
};

// Asks the instance for each setting through its expression. The box bounds are read whatever the
// broadphase is, so the caller has to expect 0 in them when the broadphase does not read as 1.
Settings Read(const QuorvelCalls& q) {
  Settings s{};
  s.broadphase = q.Int(expression::WorldBroadPhase);
  s.gravity[0] = q.Float(expression::WorldGravityX);
  s.gravity[1] = q.Float(expression::WorldGravityY);
  s.gravity[2] = q.Float(expression::WorldGravityZ);
  s.boxMin[0] = q.Float(expression::WorldBoundaryMinX);
  s.boxMin[1] = q.Float(expression::WorldBoundaryMinY);
  s.boxMin[2] = q.Float(expression::WorldBoundaryMinZ);
  s.boxMax[0] = q.Float(expression::WorldBoundaryMaxX);
  s.boxMax[1] = q.Float(expression::WorldBoundaryMaxY);
  s.boxMax[2] = q.Float(expression::WorldBoundaryMaxZ);
  s.timeStep = q.Float(expression::WorldTimestep);
  s.maxSubSteps = q.Int(expression::WorldMaxSubSteps);
  s.numIterations = q.Int(expression::WorldNumIterations);
  s.ccd = q.Int(expression::WorldCCDEnabled);
  s.split = q.Int(expression::WorldSplitImpulseEnabled);
  s.autoUpdate = q.Int(expression::WorldAutoUpdateEnabled);
  s.warm = q.Int(expression::WorldWarmStartEnabled);
  return s;
}

// How the record's world box is stored: one axis of each case is the odd one.
enum class Box { Normal, InvertedX, FlatY, NaNZ };

class WorldConstruction : public QuorvelTest {};

// Every combination of broadphase, check-box value, world box and record length reads back
// through expressions 1-17 as the run time understands it.
TEST_F(WorldConstruction, RecordReadsBackAsTheRunTimeUnderstandsIt) {
  // Four broadphases, three check values, four boxes and four lengths make 192 instances.
  // Broadphases 2 and -1 stand for values the run time has to treat as 0, and check value 2 for
  // one it has to treat as off.
  for (int32_t broadphase : {0, 1, 2, -1})
    for (int32_t check : {0, 1, 2})
      for (Box box : {Box::Normal, Box::InvertedX, Box::FlatY, Box::NaNZ})
        for (size_t length : {size_t(0), size_t(87), size_t(88), size_t(112)}) {
          // The trace names the combination, since a failed line number alone would not tell which
          // of the 192 passes it came from.
          SCOPED_TRACE(testing::Message() << "broadphase " << broadphase << " check " << check
                                          << " box " << int(box) << " length " << length);
          QuorvelEditData r = QuorvelRecord();
          r.broadphase = int16_t(broadphase);
          // Each axis gets its own numbers: the minimum is -50, -51, -52, the maximum 50, 51, 52,
          // and gravity 1.5, 3, 4.5. A mix-up of axes therefore shows as a wrong value.
          for (int i = 0; i < 3; ++i) {
            r.worldMin[i] = -50.0f - i;
            r.worldMax[i] = 50.0f + i;
            r.gravity[i] = 1.5f * (i + 1);
          }
          // The swap leaves x running from 50 down to -50, while y and z stay valid.
          if (box == Box::InvertedX) std::swap(r.worldMin[0], r.worldMax[0]);
          if (box == Box::FlatY) r.worldMin[1] = r.worldMax[1] = 5.0f;
          // The minimum stays a valid -52, yet the check below expects both ends of z to fall
          // back: one bad end spoils the axis.
          if (box == Box::NaNZ) r.worldMax[2] = kNaN;
          r.timeStep = 0.03f;
          r.maxSubSteps = 7;
          r.numIterations = 13;
          r.warmStarting = r.useCCD = r.useSplitImpulse = r.autoUpdate = check;
          // The header states the same length that is handed over, so a cut record is consistent
          // with itself. For length 0 the record is not passed at all.
          r.header.editSize = uint32_t(length);
          QuorvelCalls q = length ? NewWithBytes(&r, length) : NewWithoutRecord();
          Settings s = Read(q);

          // 87 is one byte short of the shortest record that is read and 88 is exactly that
          // length, so the pair pins the limit from both sides.
          const bool read = length >= 88;  // shorter records give the defaults
          // For a short record the expected values come from a fresh default record, not from r,
          // whose changes must have had no effect.
          const QuorvelEditData used = read ? r : QuorvelRecord();
          EXPECT_EQ(s.broadphase, used.broadphase == 1 ? 1 : 0);
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.gravity[i], used.gravity[i]) << i;
            // The fallback works per axis. With InvertedX, x reads as -1000 to 1000 while y keeps
            // -51 to 51 and z -52 to 52. Without the test of read, a short record would be
            // expected to fall back too, although its odd box was never taken in.
            bool fallsBack = read && ((i == 0 && box == Box::InvertedX) ||
                                      (i == 1 && box == Box::FlatY) || (i == 2 && box == Box::NaNZ));
            float lo = fallsBack ? -1000.0f : used.worldMin[i];
            float hi = fallsBack ? 1000.0f : used.worldMax[i];
            // The bounds show only while the broadphase reads as 1; otherwise both ends are
            // expected as 0, even for a valid box.
            EXPECT_EQ(s.boxMin[i], s.broadphase == 1 ? lo : 0.0f) << i;
            EXPECT_EQ(s.boxMax[i], s.broadphase == 1 ? hi : 0.0f) << i;
          }
          EXPECT_EQ(s.timeStep, used.timeStep);
          EXPECT_EQ(s.maxSubSteps, used.maxSubSteps);
          EXPECT_EQ(s.numIterations, used.numIterations);
          EXPECT_EQ(s.warm, used.warmStarting == 1 ? 1 : 0);
          EXPECT_EQ(s.ccd, used.useCCD == 1 ? 1 : 0);
          EXPECT_EQ(s.split, used.useSplitImpulse == 1 ? 1 : 0);
          EXPECT_EQ(s.autoUpdate, used.autoUpdate == 1 ? 1 : 0);
          // Destroyed in each pass, so that the instances of earlier combinations do not pile up
          // in the host.
          host->DestroyInstance(q.instance());
        }
}

TEST_F(WorldConstruction, TwoInstancesHaveTheirOwnWorldsIdsAndBindIds) {
  QuorvelCalls a = New(), b = New();
  // The first check shows that reading the id does not change it; without that, the difference
  // between a and b below would prove nothing.
  EXPECT_EQ(a.Int(expression::BindID), a.Int(expression::BindID));
  EXPECT_NE(a.Int(expression::BindID), b.Int(expression::BindID));
  int32_t shapeA = a.Box(1, 1, 1);
  a.Box(1, 1, 1);
  EXPECT_EQ(shapeA, 0);
  EXPECT_EQ(b.Sphere(1), 0) << "ids count per instance";
  // Shape 1 is the second box of a. Instance b has made just one shape, so its body below has to
  // use shape 0.
  EXPECT_EQ(a.Body(1, 0, 0, 0, 1), 0);
  EXPECT_EQ(a.Body(1, 0, 3, 0, 1), 1);
  EXPECT_EQ(b.Body(0, 0, 0, 0, 1), 0);
  a.Act(action::WorldSetGravity, {F(0), F(-20), F(0)});
  EXPECT_EQ(a.Float(expression::WorldGravityY), -20.0f);
  // b still has the -10 of a new record, so the gravity set in a did not reach it.
  EXPECT_EQ(b.Float(expression::WorldGravityY), -10.0f);
  EXPECT_EQ(a.Int(expression::NumBodies), 2);
  EXPECT_EQ(b.Int(expression::NumBodies), 1);
}

class WorldActions : public QuorvelTest {};

TEST_F(WorldActions, SettingsChangeAsTheirActionsSay) {
  QuorvelCalls q = New();
  q.Act(action::WorldSetCCD, {I(2)});
  EXPECT_EQ(q.Int(expression::WorldCCDEnabled), 0) << "only 1 is on";
  q.Act(action::WorldSetCCD, {I(1)});
  EXPECT_EQ(q.Int(expression::WorldCCDEnabled), 1);
  q.Act(action::WorldSetSplitImpulse, {I(1)});
  EXPECT_EQ(q.Int(expression::WorldSplitImpulseEnabled), 1);
  // Split impulse is on at this point, so -1 has to switch it off and not merely leave it off.
  q.Act(action::WorldSetSplitImpulse, {I(-1)});
  EXPECT_EQ(q.Int(expression::WorldSplitImpulseEnabled), 0);
  q.Act(action::WorldSetNumberOfIterations, {I(20)});
  EXPECT_EQ(q.Int(expression::WorldNumIterations), 20);
  q.Act(action::WorldSetTimeStep, {F(-0.5f)});
  EXPECT_EQ(q.Float(expression::WorldTimestep), -0.5f) << "stored without a range test";
  q.Act(action::WorldSetMaxSubSteps, {I(-3)});
  EXPECT_EQ(q.Int(expression::WorldMaxSubSteps), -3);
  // Checked before the action, so that the 1 read afterwards is known to come from it.
  EXPECT_EQ(q.Int(expression::WorldAutoUpdateEnabled), 0);
  q.Act(action::WorldSetAutoUpdate, {I(1)});
  EXPECT_EQ(q.Int(expression::WorldAutoUpdateEnabled), 1);
}

TEST_F(WorldActions, AutomaticUpdateStepsOncePerHostFrame) {
  QuorvelCalls q = New();
  // The step equals Bullet's fixed sub-step of 1/60 s, so one update gives exactly one sub-step
  // and the closed form below applies.
  q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
  int32_t body = q.Body(q.Sphere(0.5f), 0, 10, 0, 1);
  host->RunFrame();
  EXPECT_EQ(q.BodyY(body), 10.0f) << "automatic update is off in a new record";
  q.Act(action::WorldSetAutoUpdate, {I(1)});
  host->RunFrame();
  float once = q.BodyY(body);
  EXPECT_LT(once, 10.0f);
  q.Update();  // an update by action is a full step of its own
  float twice = q.BodyY(body);
  EXPECT_LT(twice, once);
  // Semi-implicit Euler from rest: y_n = y0 - g h^2 n(n+1)/2.
  const double h = 1.0 / 60, g = 10;
  // Two steps have been made, so n(n+1)/2 is 3 and the body is expected at 10 - 10/3600 * 3, about
  // 9.99167.
  EXPECT_NEAR(twice, 10 - g * h * h * 3, 1e-5);
}

// Bullet counts sub-steps in an int of the accumulated time: a step that is not finite or
// beyond 2^31/60 s would leave the world's clock wedged for good. Such a step steps nothing
// and the world goes on afterwards; 0 reaches Bullet (and steps nothing either).
TEST_F(WorldActions, TimeStepThatWouldWedgeBulletStepsNothing) {
  // 2^31/60 is about 3.58e7, so 4.0e7 lies just beyond the limit, in both directions.
  for (float bad : {kNaN, kInf, -kInf, 4.0e7f, -4.0e7f, 0.0f}) {
    SCOPED_TRACE(bad);
    QuorvelCalls q = New();
    int32_t body = q.Body(q.Sphere(0.5f), 0, 10, 0, 1);
    q.Act(action::WorldSetTimeStep, {F(bad)});
    q.Update(3);
    EXPECT_EQ(q.BodyY(body), 10.0f);
    // The setting keeps the bad value although no step is made with it: the refusal happens when
    // stepping, not when storing.
    EXPECT_TRUE(std::isnan(bad) ? std::isnan(q.Float(expression::WorldTimestep))
                                : q.Float(expression::WorldTimestep) == bad);
    q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
    q.Update(2);
    // This is the height after two steps from rest, about 9.99167. The three updates before it
    // must have left neither speed nor saved-up time behind.
    EXPECT_NEAR(q.BodyY(body), 10 - 10.0 / 3600 * 3, 1e-5) << "the clock was not wedged";
    host->DestroyInstance(q.instance());
  }
}

TEST_F(WorldActions, VariableStepFollowsTheClosedFormOfTheFall) {
  QuorvelCalls q = New();
  const float h = 0.02f;
  // With 0 sub-steps Bullet takes the whole time step as one step instead of cutting it into
  // pieces of 1/60 s. The test sets no time step, so h has to match that of a new record.
  q.Act(action::WorldSetMaxSubSteps, {I(0)});
  int32_t body = q.Body(q.Sphere(0.5f), 0, 100, 0, 1);
  for (int n = 1; n <= 60; ++n) {
    q.Update();
    // At n = 60 the fall is 10 * 0.0004 * 1830 = 7.32, which gives 92.68. Near 100 a float moves
    // in steps of about 7.6e-6, and that rounding adds up over the frames, hence the wider
    // tolerance.
    EXPECT_NEAR(q.BodyY(body), 100 - 10.0 * h * h * n * (n + 1) / 2, 2e-4) << n;
  }
}

class WorldReset : public QuorvelTest {};

TEST_F(WorldReset, EmptiesTheWorldAndRestoresTheStoredGravity) {
  QuorvelCalls q = New();
  q.Act(action::WorldSetGravity, {F(0), F(-20), F(0)});
  q.Act(action::WorldSetTimeStep, {F(0.01f)});
  int32_t box = q.Box(1, 1, 1);
  q.Body(box, 0, 0, 0, 0);
  q.Body(box, 0, 5, 0, 1);
  EXPECT_EQ(q.Float(expression::WorldGravityY), -20.0f);
  // The second round resets a world that is already empty and has to give the same answers.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    q.Act(action::WorldReset);
    EXPECT_EQ(q.Float(expression::WorldGravityY), -10.0f);
    EXPECT_EQ(q.Int(expression::NumBodies), 0);
    EXPECT_EQ(q.Int(expression::NumShapes), 0);
    EXPECT_EQ(q.Int(expression::ShapesLastCreatedID), -1);
    EXPECT_EQ(q.Int(expression::BodyLastCreatedID), -1);
    EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
    // Id 0 belonged to a body before the first reset, so an id kept from then must no longer pass
    // as valid.
    EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(0)}));
    EXPECT_EQ(q.Float(expression::WorldTimestep), 0.01f) << "settings stay";
  }
  EXPECT_EQ(q.Box(2, 2, 2), 0) << "ids start again";
  EXPECT_EQ(q.Body(0, 0, 0, 0, 1), 0);
  // Changes gravity once more after the resets: the stored value must still be there to return to.
  q.Act(action::WorldSetGravity, {F(0), F(-20), F(0)});
  q.Act(action::WorldReset);
  EXPECT_EQ(q.Float(expression::WorldGravityY), -10.0f);
}

}  // namespace
