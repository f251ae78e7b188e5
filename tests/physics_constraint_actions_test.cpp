// Constraint actions: every setter read back through its expressions, on a constraint of
// its kind, of another kind and deleted; the inputs that must not reach Bullet; the
// parameter pairs of "Set Param"; Bullet's unset values; and what the settings do in a
// step (pendulum periods, the hinge motor, slider limits, breaking), against closed forms.
#include <cmath>
#include <limits>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/dynamics_world.h"
#include "quorvel_joints.h"

namespace {

using namespace qa;
// Infinity is a legal setting for thresholds, motor forces and slider or 6dof limits, so several
// rows send it on purpose and expect it back unchanged.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kTwoPi = 2 * 3.14159265358979;

// Fixture shared by the tests. The shape ids it holds are overwritten by each NewWorld call, so
// they belong to the newest instance: make a world's bodies before calling NewWorld again.
class ConstraintActionTest : public QuorvelWhiteBoxTest {
 protected:
  // A world stepping 1/60 s per update, with a sphere and a box shape.
  QuorvelCalls NewWorld() {
    QuorvelCalls q = New();
    // The closed forms further down take h = 1/60. Changing the step here makes the pendulum,
    // slider and breaking checks miss, because they count updates and not seconds.
    q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
    sphere = q.Sphere(0.5f);
    box = q.Box(0.5f, 0.5f, 0.5f);
    return q;
  }
  // Puts the constraint id in front of the other arguments and returns the raw result, so the
  // caller can still tell an Integer from a Float. With more = {3, -1}, ConstraintParam is called
  // as (id, 3, -1).
  AceResult Read(const QuorvelCalls& q, int32_t expression, int32_t id,
                 const std::vector<HostParam>& more = {}) {
    std::vector<HostParam> p{I(id)};
    p.insert(p.end(), more.begin(), more.end());
    return host->Expression(q.instance(), expression, p);
  }
  // Goes past the expressions to Bullet's own body, for what the tests read or set there directly:
  // angular velocity, the full transform and the activation state.
  btRigidBody* Body(const QuorvelCalls& q, int32_t id) { return Ext(q).FindBody(id); }
  template <class T>
  T* Constraint(const QuorvelCalls& q, int32_t id) {
    return static_cast<T*>(Ext(q).FindConstraint(id));
  }

  // Shape ids, not body ids; they are -1 until NewWorld fills them.
  int32_t sphere = -1, box = -1;
};

// --- round trip -------------------------------------------------------------------------------

struct Expect {
  int32_t expression;
  std::vector<HostParam> more;  // after the id: a motor index, or ParamID and Axis
  float value;                  // Integer results are compared as integers
};

// One action call and the reads expected right after it. The same action may have several rows,
// for instance one with a finite value, one with infinity and one with 2 for a switch.
struct SetterRow {
  const char* name;
  // The kind of joint made just before the action runs. It is then the selected constraint, which
  // is how an action without an id argument finds it.
  JointKind kind;
  int32_t action;
  std::vector<HostParam> params;
  std::vector<Expect> reads;
  // When true, the test skips its second part: such a setter works on a constraint of another kind
  // too, so the check that the other one stays unchanged would fail.
  bool common = false;  // no kind test: not tried on another kind
};

// Expressions of one kind's table (the pivots and common ones serve every kind).
bool KindSpecific(int32_t expression) {
  // Relies on the numeric order of the expression ids: one closed range, then everything from
  // ConstraintConeTwistAngularOnly upwards. An expression numbered between the two parts counts as
  // common, and one added inside either part is expected to read -1 on another kind.
  return (expression >= expression::ConstraintP2PDamping &&
          expression <= expression::ConstraintSliderAngularPos) ||
         expression >= expression::ConstraintConeTwistAngularOnly;
}

// What a deleted id reads.
float DeletedValue(int32_t expression) {
  // Three expressions fall back to 0 and the rest to -1, the pivots included. A row that reads
  // another 0-by-default expression needs a case here, or the last part of the round trip fails
  // for it.
  switch (expression) {
    case expression::ConstraintAppliedImpulse:
    case expression::ConstraintBreakingImpulseThreshold:
    case expression::ConstraintEnabled:
      return 0;
    default:
      return -1;
  }
}

// 4 rad lies beyond pi, so normalising takes off one full turn and leaves about -2.2832. Rows that
// send 4 and expect this value prove that the setter normalises; the 6dof rotational low limit
// expects a plain 4 and proves that it does not.
constexpr float kNormalised4 = 4.0f - 6.2831853f;  // btNormalizeAngle(4)

// Builds the whole table: literal rows first, then the slider's one-value setters from two loops.
// The pivot values assume the bodies the round trip makes, a at y 5 and b at y 3, joined halfway.
std::vector<SetterRow> SetterRows() {
  using K = JointKind;
  // Angles go in as radians and come back as degrees in reverse order: 0.3 rad reads 17.188734 at
  // offset 6, 0.2 rad reads 11.459156 at offset 7 and 0.1 rad reads 5.729578 at offset 8. Offsets
  // 3 to 5 are not read.
  auto frame = [](int32_t first) {  // reads of a frame set to (1, 2, 3) rot (0.1, 0.2, 0.3)
    return std::vector<Expect>{{first, {}, 1},          {first + 1, {}, 2},
                               {first + 2, {}, 3},      {first + 6, {}, 17.188734f},
                               {first + 7, {}, 11.459156f}, {first + 8, {}, 5.729578f}};
  };
  // Makes the row for a pivot setter that takes a position and three angles. It expects the new
  // values in the frame that was set and the old ones in the other frame, so a setter that writes
  // the wrong frame, or both, fails.
  auto pivotRow = [&](const char* name, K kind, int32_t action, bool frameA) {
    std::vector<Expect> reads = frame(frameA ? expression::ConstraintPivotAX
                                             : expression::ConstraintPivotBX);
    // The other frame stays as made: A 1 below a's centre, B 1 above b's, not rotated.
    int32_t other = frameA ? expression::ConstraintPivotBX : expression::ConstraintPivotAX;
    // Both pivots meet at world y 4: a at y 5 holds it at -1, b at y 3 at +1. Setting frame A
    // therefore leaves +1 to be read in B, and setting B leaves -1 in A.
    for (int k = 0; k < 3; ++k) reads.push_back({other + k, {}, k == 1 ? (frameA ? 1.0f : -1.0f) : 0});
    for (int k = 6; k < 9; ++k) reads.push_back({other + k, {}, 0});
    return SetterRow{name, kind, action, {F(1), F(2), F(3), F(0.1f), F(0.2f), F(0.3f)}, reads};
  };
  // The "by 2" rows check that a switch is on for 1 and not for just any non-zero value. The hinge
  // target is reached by a velocity: from angle 0 to 2 rad in 0.5 s reads 4. The cone-twist
  // targets are given in degrees while ConstraintConeTwistAngle is in radians, so 30 reads
  // 0.5235988 and 90 reads 1.5707964. Several 6dof rows read one limit through two expressions,
  // the general one and the limit motor's, which must agree.
  std::vector<SetterRow> rows = {
      {"threshold", K::P2P, action::ConstraintSetBreakingImpulseThreshold, {F(5.5f)},
       {{expression::ConstraintBreakingImpulseThreshold, {}, 5.5f}}, true},
      {"threshold infinite", K::Hinge, action::ConstraintSetBreakingImpulseThreshold, {F(kInf)},
       {{expression::ConstraintBreakingImpulseThreshold, {}, kInf}}, true},
      {"disabled by 2", K::Slider, action::ConstraintSetEnabled, {I(2)},
       {{expression::ConstraintEnabled, {}, 0}}, true},
      {"param", K::P2P, action::ConstraintSetParam, {I(3), F(0.25f), I(-1)},
       {{expression::ConstraintParam, {I(3), I(-1)}, 0.25f}}, true},

      {"p2p tau", K::P2P, action::ConstraintP2PSetTau, {F(0.5f)}, {{expression::ConstraintP2PTau, {}, 0.5f}}},
      {"p2p clamp", K::P2P, action::ConstraintP2PSetImpulseClamp, {F(2)},
       {{expression::ConstraintP2PImpulseClamp, {}, 2}}},
      {"p2p damping", K::P2P, action::ConstraintP2PSetDamping, {F(0.7f)},
       {{expression::ConstraintP2PDamping, {}, 0.7f}}},
      {"p2p pivot B", K::P2P, action::ConstraintP2PSetPivotB, {F(1), F(2), F(3)},
       {{expression::ConstraintPivotBX, {}, 1}, {expression::ConstraintPivotBY, {}, 2},
        {expression::ConstraintPivotBZ, {}, 3}, {expression::ConstraintPivotAY, {}, -1}}},
      {"p2p pivot A", K::P2P, action::ConstraintP2PSetPivotA, {F(1), F(2), F(3)},
       {{expression::ConstraintPivotAX, {}, 1}, {expression::ConstraintPivotAY, {}, 2},
        {expression::ConstraintPivotAZ, {}, 3}, {expression::ConstraintPivotBY, {}, 1}}},

      {"hinge angular only", K::Hinge, action::ConstraintHingeSetAngularOnly, {I(1)},
       {{expression::ConstraintHingeAngularOnly, {}, 1}}},
      {"hinge angular only by 2", K::Hinge, action::ConstraintHingeSetAngularOnly, {I(2)},
       {{expression::ConstraintHingeAngularOnly, {}, 0}}},
      // btPlaneSpace1 of X gives the frame's other axes Y and Z: yaw 90, roll 90.
      {"hinge axis", K::Hinge, action::ConstraintHingeSetAxis, {F(1), F(0), F(0)},
       {{expression::ConstraintPivotAYaw, {}, 90}, {expression::ConstraintPivotAPitch, {}, 0},
        {expression::ConstraintPivotARoll, {}, 90}, {expression::ConstraintPivotBYaw, {}, 90},
        {expression::ConstraintPivotBRoll, {}, 90}, {expression::ConstraintPivotBY, {}, 1}}},
      {"hinge limit", K::Hinge, action::ConstraintHingeSetLimit,
       {F(2), F(4), F(0.8f), F(0.25f), F(0.9f)},
       {{expression::ConstraintHingeLimitLow, {}, 2},
        {expression::ConstraintHingeLimitHigh, {}, kNormalised4},
        {expression::ConstraintHingeLimitSoftness, {}, 0.8f},
        {expression::ConstraintHingeLimitBiasFactor, {}, 0.25f},
        {expression::ConstraintHingeLimitRelaxationFactor, {}, 0.9f}}},
      {"hinge motor", K::Hinge, action::ConstraintHingeSetMotor, {I(1)},
       {{expression::ConstraintHingeMotor, {}, 1}}},
      {"hinge motor by 2", K::Hinge, action::ConstraintHingeSetMotor, {I(2)},
       {{expression::ConstraintHingeMotor, {}, 0}}},
      {"hinge max impulse", K::Hinge, action::ConstraintHingeSetMaxMotorImpulse, {F(3)},
       {{expression::ConstraintHingeMaxMotorImpulse, {}, 3}}},
      {"hinge max impulse infinite", K::Hinge, action::ConstraintHingeSetMaxMotorImpulse, {F(kInf)},
       {{expression::ConstraintHingeMaxMotorImpulse, {}, kInf}}},
      {"hinge motor target", K::Hinge, action::ConstraintHingeSetMotorTarget, {F(2), F(0.5f)},
       {{expression::ConstraintHingeMotorTargetVelocity, {}, 4}}},
      pivotRow("hinge pivot B", K::Hinge, action::ConstraintHingeSetPivotB, false),
      pivotRow("hinge pivot A", K::Hinge, action::ConstraintHingeSetPivotA, true),

      {"slider lower lin", K::Slider, action::ConstraintSliderSetLowerLinearLimit, {F(-0.5f)},
       {{expression::ConstraintSliderLowerLinLimit, {}, -0.5f}}},
      {"slider lower lin infinite", K::Slider, action::ConstraintSliderSetLowerLinearLimit,
       {F(-kInf)}, {{expression::ConstraintSliderLowerLinLimit, {}, -kInf}}},
      {"slider upper lin", K::Slider, action::ConstraintSliderSetUpperLinearLimit, {F(0.5f)},
       {{expression::ConstraintSliderUpperLinLimit, {}, 0.5f}}},
      {"slider lower ang", K::Slider, action::ConstraintSliderSetLowerAngularLimit, {F(4)},
       {{expression::ConstraintSliderLowerAngLimit, {}, kNormalised4}}},
      {"slider upper ang", K::Slider, action::ConstraintSliderSetUpperAngularLimit, {F(0.5f)},
       {{expression::ConstraintSliderUpperAngLimit, {}, 0.5f}}},
      {"slider powered lin", K::Slider, action::ConstraintSliderSetPoweredLinMotor, {I(1)},
       {{expression::ConstraintSliderPoweredLinMotor, {}, 1}}},
      {"slider powered lin by 2", K::Slider, action::ConstraintSliderSetPoweredLinMotor, {I(2)},
       {{expression::ConstraintSliderPoweredLinMotor, {}, 0}}},
      {"slider powered ang", K::Slider, action::ConstraintSliderSetPoweredAngMotor, {I(1)},
       {{expression::ConstraintSliderPoweredAngMotor, {}, 1}}},
      {"slider powered ang by 2", K::Slider, action::ConstraintSliderSetPoweredAngMotor, {I(2)},
       {{expression::ConstraintSliderPoweredAngMotor, {}, 0}}},
      {"slider max lin force infinite", K::Slider, action::ConstraintSliderSetMaxLinMotorForce,
       {F(kInf)}, {{expression::ConstraintSliderMaxLinMotorForce, {}, kInf}}},
      pivotRow("slider pivot B", K::Slider, action::ConstraintSliderSetPivotB, false),
      pivotRow("slider pivot A", K::Slider, action::ConstraintSliderSetPivotA, true),

      {"cone angular only", K::ConeTwist, action::ConstraintConeTwistSetAngularOnly, {I(1)},
       {{expression::ConstraintConeTwistAngularOnly, {}, 1}}},
      {"cone angular only by 2", K::ConeTwist, action::ConstraintConeTwistSetAngularOnly, {I(2)},
       {{expression::ConstraintConeTwistAngularOnly, {}, 0}}},
      {"cone damping", K::ConeTwist, action::ConstraintConeTwistSetDamping, {F(0.05f)},
       {{expression::ConstraintConeTwistDamping, {}, 0.05f}}},
      {"cone fix thresh", K::ConeTwist, action::ConstraintConeTwistSetFixThresh, {F(0.02f)},
       {{expression::ConstraintConeTwistFixThresh, {}, 0.02f}}},
      {"cone limit", K::ConeTwist, action::ConstraintConeTwistSetLimit,
       {F(0.5f), F(0.6f), F(0.7f), F(0.8f), F(0.25f), F(0.9f)},
       {{expression::ConstraintConeTwistSwingSpan1, {}, 0.5f},
        {expression::ConstraintConeTwistSwingSpan2, {}, 0.6f},
        {expression::ConstraintConeTwistTwistSpan, {}, 0.7f},
        {expression::ConstraintConeTwistSoftness, {}, 0.8f},
        {expression::ConstraintConeTwistBiasFactor, {}, 0.25f},
        {expression::ConstraintConeTwistRelaxationFactor, {}, 0.9f}}},
      {"cone motor", K::ConeTwist, action::ConstraintConeTwistSetMotor, {I(1)},
       {{expression::ConstraintConeTwistMotorEnabled, {}, 1}}},
      {"cone motor by 2", K::ConeTwist, action::ConstraintConeTwistSetMotor, {I(2)},
       {{expression::ConstraintConeTwistMotorEnabled, {}, 0}}},
      {"cone max impulse", K::ConeTwist, action::ConstraintConeTwistSetMaxMotorImpulse, {F(4)},
       {{expression::ConstraintConeTwistMaxMotorImpulse, {}, 4}}},
      // Given as yaw about Y (setEuler), read back as pitch about Y (getEulerYPR).
      {"cone target", K::ConeTwist, action::ConstraintConeTwistSetMotorTarget, {F(30), F(0), F(0)},
       {{expression::ConstraintConeTwistMotorTarYaw, {}, 0},
        {expression::ConstraintConeTwistMotorTarPitch, {}, 30},
        {expression::ConstraintConeTwistMotorTarRoll, {}, 0},
        {expression::ConstraintConeTwistMotorTarAxisX, {}, 0},
        {expression::ConstraintConeTwistMotorTarAxisY, {}, 1},
        {expression::ConstraintConeTwistMotorTarAxisZ, {}, 0},
        {expression::ConstraintConeTwistAngle, {}, 0.5235988f}}},
      {"cone target axis", K::ConeTwist, action::ConstraintConeTwistSetMotorTargetAxis,
       {F(0), F(0), F(1), F(90)},
       {{expression::ConstraintConeTwistMotorTarAxisX, {}, 0},
        {expression::ConstraintConeTwistMotorTarAxisY, {}, 0},
        {expression::ConstraintConeTwistMotorTarAxisZ, {}, 1},
        {expression::ConstraintConeTwistAngle, {}, 1.5707964f},
        {expression::ConstraintConeTwistMotorTarYaw, {}, 90}}},
      pivotRow("cone pivot B", K::ConeTwist, action::ConstraintConeTwistSetPivotB, false),
      pivotRow("cone pivot A", K::ConeTwist, action::ConstraintConeTwistSetPivotA, true),

      // Axis 1 is the frame's Z, axis 2 its Y: Z and Y give the world's axes, at the world's
      // origin (a at y 5, b at y 3).
      {"6dof axis", K::Dof, action::Constraint6DofSetAxis, {F(0), F(0), F(1), F(0), F(1), F(0)},
       {{expression::ConstraintPivotAY, {}, -5}, {expression::ConstraintPivotBY, {}, -3},
        {expression::ConstraintPivotAYaw, {}, 0}, {expression::ConstraintPivotBRoll, {}, 0}}},
      {"6dof linear lower", K::Dof, action::Constraint6DofSetLinearLowerLimit, {F(-1), F(-2), F(-3)},
       {{expression::Constraint6DofLinearLowerLimitX, {}, -1},
        {expression::Constraint6DofLinearLowerLimitY, {}, -2},
        {expression::Constraint6DofLinearLowerLimitZ, {}, -3},
        {expression::Constraint6DofTranslationalLimitMotorLowerLimitX, {}, -1},
        {expression::Constraint6DofTranslationalLimitMotorLowerLimitZ, {}, -3}}},
      {"6dof linear upper", K::Dof, action::Constraint6DofSetLinearUpperLimit, {F(1), F(2), F(kInf)},
       {{expression::Constraint6DofLinearUpperLimitX, {}, 1},
        {expression::Constraint6DofLinearUpperLimitY, {}, 2},
        {expression::Constraint6DofLinearUpperLimitZ, {}, kInf},
        {expression::Constraint6DofTranslationalLimitMotorUpperLimitY, {}, 2}}},
      {"6dof angular lower", K::Dof, action::Constraint6DofSetAngularLowerLimit,
       {F(4), F(0.5f), F(-0.5f)},
       {{expression::Constraint6DofAngularLowerLimitX, {}, kNormalised4},
        {expression::Constraint6DofAngularLowerLimitY, {}, 0.5f},
        {expression::Constraint6DofAngularLowerLimitZ, {}, -0.5f},
        {expression::Constraint6DofRotationalLimitMotorLowLimit, {I(2)}, -0.5f}}},
      {"6dof angular upper", K::Dof, action::Constraint6DofSetAngularUpperLimit,
       {F(0.4f), F(0.5f), F(0.6f)},
       {{expression::Constraint6DofAngularUpperLimitX, {}, 0.4f},
        {expression::Constraint6DofAngularUpperLimitY, {}, 0.5f},
        {expression::Constraint6DofAngularUpperLimitZ, {}, 0.6f},
        {expression::Constraint6DofRotationalLimitMotorUpperLimit, {I(0)}, 0.4f}}},
      {"6dof translational motor", K::Dof, action::Constraint6DofSetTranslationalLimitMotor,
       {I(1), I(1)},
       {{expression::Constraint6DofTranslationalLimitMotor, {I(1)}, 1},
        {expression::Constraint6DofTranslationalLimitMotor, {I(0)}, 0}}},
      {"6dof translational motor by 2", K::Dof, action::Constraint6DofSetTranslationalLimitMotor,
       {I(1), I(2)}, {{expression::Constraint6DofTranslationalLimitMotor, {I(1)}, 0}}},
      {"6dof translational lower", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorLowerLimit, {F(-1), F(-2), F(-3)},
       {{expression::Constraint6DofTranslationalLimitMotorLowerLimitY, {}, -2},
        {expression::Constraint6DofLinearLowerLimitX, {}, -1},
        {expression::Constraint6DofLinearLowerLimitY, {}, -2},
        {expression::Constraint6DofLinearLowerLimitZ, {}, -3}}},
      {"6dof translational upper", K::Dof, 165, {F(1), F(2), F(3)},
       {{expression::Constraint6DofTranslationalLimitMotorUpperLimitX, {}, 1},
        {expression::Constraint6DofTranslationalLimitMotorUpperLimitZ, {}, 3},
        {expression::Constraint6DofLinearUpperLimitY, {}, 2}}},
      {"6dof restitution, any index", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorRestitution, {I(7), F(0.3f)},
       {{expression::Constraint6DofTranslationalLimitMotorRestitution, {}, 0.3f}}},
      {"6dof translational damping", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorDamping, {F(0.6f)},
       {{expression::Constraint6DofTranslationalLimitMotorDamping, {}, 0.6f}}},
      {"6dof translational softness", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorLimitSoftness, {F(0.4f)},
       {{expression::Constraint6DofTranslationalLimitMotorLimitSoftness, {}, 0.4f}}},
      {"6dof translational velocity", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorTargetVelocity, {F(1), F(2), F(3)},
       {{expression::Constraint6DofTranslationalLimitMotorTarVelocityX, {}, 1},
        {expression::Constraint6DofTranslationalLimitMotorTarVelocityY, {}, 2},
        {expression::Constraint6DofTranslationalLimitMotorTarVelocityZ, {}, 3}}},
      {"6dof translational max force", K::Dof,
       action::Constraint6DofSetTranslationalLimitMotorMaxForce, {F(4), F(5), F(kInf)},
       {{expression::Constraint6DofTranslationalLimitMotorMaxForceX, {}, 4},
        {expression::Constraint6DofTranslationalLimitMotorMaxForceY, {}, 5},
        {expression::Constraint6DofTranslationalLimitMotorMaxForceZ, {}, kInf}}},
      {"6dof rotational motor", K::Dof, action::Constraint6DofSetRotationalLimitMotor, {I(2), I(1)},
       {{expression::Constraint6DofRotationalLimitMotor, {I(2)}, 1},
        {expression::Constraint6DofRotationalLimitMotor, {I(1)}, 0}}},
      {"6dof rotational motor by 2", K::Dof, action::Constraint6DofSetRotationalLimitMotor, {I(2), I(2)},
       {{expression::Constraint6DofRotationalLimitMotor, {I(2)}, 0}}},
      {"6dof rotational low, not normalised", K::Dof,
       action::Constraint6DofSetRotationalLimitMotorLowLimit, {I(0), F(4)},
       {{expression::Constraint6DofRotationalLimitMotorLowLimit, {I(0)}, 4},
        {expression::Constraint6DofAngularLowerLimitX, {}, 4}}},
      {"6dof rotational high", K::Dof, action::Constraint6DofSetRotationalLimitMotorUpperLimit,
       {I(1), F(0.7f)}, {{expression::Constraint6DofRotationalLimitMotorUpperLimit, {I(1)}, 0.7f}}},
      {"6dof rotational bounce", K::Dof, action::Constraint6DofSetRotationalLimitMotorBounce,
       {I(2), F(0.2f)}, {{expression::Constraint6DofRotationalLimitMotorBounce, {I(2)}, 0.2f}}},
      {"6dof rotational damping", K::Dof, action::Constraint6DofSetRotationalLimitMotorDamping,
       {I(0), F(0.3f)}, {{expression::Constraint6DofRotationalLimitMotorDamping, {I(0)}, 0.3f}}},
      {"6dof rotational softness", K::Dof,
       action::Constraint6DofSetRotationalLimitMotorLimitSoftness, {I(1), F(0.4f)},
       {{expression::Constraint6DofRotationalLimitMotorLimitSoftness, {I(1)}, 0.4f}}},
      {"6dof rotational velocity", K::Dof,
       action::Constraint6DofSetRotationalLimitMotorTargetVelocity, {I(2), F(1.5f)},
       {{expression::Constraint6DofRotationalLimitMotorTarVelocity, {I(2)}, 1.5f}}},
      {"6dof rotational max force", K::Dof, action::Constraint6DofSetRotationalLimitMotorMaxForce,
       {I(0), F(9)}, {{expression::Constraint6DofRotationalLimitMotorMaxMotorForce, {I(0)}, 9}}},
      {"6dof rotational max limit force", K::Dof,
       action::Constraint6DofSetRotationalLimitMotorMaxLimitForce, {I(1), F(50)},
       {{expression::Constraint6DofRotationalLimitMotorMaxLimitForce, {I(1)}, 50}}},
      pivotRow("6dof pivot B", K::Dof, action::Constraint6DofSetPivotB, false),
      pivotRow("6dof pivot A", K::Dof, action::Constraint6DofSetPivotA, true),
  };
  // The slider's one-value setters, each with its getter (126-143 read by 161-178; the
  // motors' values by 180-181, 183-184).
  const int32_t sliderValues[][2] = {
      {action::ConstraintSliderSetTargetLinMotorVelocity, expression::ConstraintSliderTarLinMotorVelocity},
      {action::ConstraintSliderSetMaxLinMotorForce, expression::ConstraintSliderMaxLinMotorForce},
      {action::ConstraintSliderSetTargetAngMotorVelocity, expression::ConstraintSliderTarAngMotorVelocity},
      {action::ConstraintSliderSetMaxAngMotorForce, expression::ConstraintSliderMaxAngMotorForce}};
  // Setters and getters are numbered in the same order, so one offset k pairs them; the ids must
  // stay consecutive. The value grows with k, from 0.1 at k = 0 to 0.27 at k = 17, and stays clear
  // of the slider's defaults in Bullet, so a setter that does nothing is noticed.
  for (int32_t k = 0; k <= 17; ++k)
    rows.push_back({"slider softness, restitution or damping", K::Slider,
                    action::ConstraintSliderSetSoftnessDirLin + k, {F(0.1f + 0.01f * k)},
                    {{expression::ConstraintSliderSoftnessDirLin + k, {}, 0.1f + 0.01f * k}}});
  // The finite counterpart to the row that sends an infinite linear motor force: the same setter
  // must also carry an ordinary value.
  for (const auto& [set, get] : sliderValues)
    rows.push_back({"slider motor value", K::Slider, set, {F(2.5f)}, {{get, {}, 2.5f}}});
  return rows;
}

// Adds the comparison that all the table-driven checks go through.
class ConstraintRoundTrip : public ConstraintActionTest {
 protected:
  // The expected value is an argument of its own, and e.value is not looked at here. That lets one
  // Expect serve three times: with the row's value, with -1 on another kind and with the default
  // of a deleted id.
  void ExpectRead(const QuorvelCalls& q, int32_t id, const Expect& e, float value) {
    AceResult r = Read(q, e.expression, id, e.more);
    // Infinity needs an exact comparison: EXPECT_NEAR would take inf - inf, which is NaN, and fail
    // on a correct result. Finite floats get 2e-5 of room for rounding in conversions to degrees
    // and in normalising; Integer results are compared exactly.
    if (r.IsFloat() && std::isinf(value))
      EXPECT_EQ(r.AsFloat(), value) << "expression " << e.expression;
    else if (r.IsFloat())
      EXPECT_NEAR(r.AsFloat(), value, 2e-5) << "expression " << e.expression;
    else
      EXPECT_EQ(r.value, int32_t(value)) << "expression " << e.expression;
  }
};

// Every setter on a fresh constraint of its kind, read back; then with a constraint of
// another kind selected (nothing changes anywhere, and the kind's expressions give -1 for
// the other one); then on the deleted id, which reads each row's default.
TEST_F(ConstraintRoundTrip, EverySetterReadsBackOnItsKindOnly) {
  for (const SetterRow& row : SetterRows()) {
    SCOPED_TRACE(testing::Message() << row.name << " (action " << row.action << ")");
    // A world of its own for each row, so no setting from an earlier row can make a later one
    // pass.
    QuorvelCalls q = NewWorld();
    // The second pair stands 6 to the side and is used only by the joint of another kind, so the
    // two joints compared below share no body.
    int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
    int32_t c = q.Body(sphere, 6, 5, 0, 1), d = q.Body(sphere, 6, 3, 0, 1);
    int32_t id = MakeJoint(q, row.kind, a, b);
    q.Act(row.action, row.params);
    for (const Expect& e : row.reads) ExpectRead(q, id, e, e.value);

    if (!row.common) {
      // The order matters. The fresh joint of the row's kind comes first and the other kind last,
      // so the other one is selected when the action runs. Made the other way round, the action
      // would rightly change the fresh joint and the check would fail.
      int32_t fresh = MakeJoint(q, row.kind, a, b);
      int32_t other = MakeJoint(q, OtherKind(row.kind), c, d);
      // Taken after both joints exist and directly before the action, so any difference afterwards
      // comes from the action alone. The fresh joint still holds its defaults here, so a value
      // written to it by mistake shows up.
      auto before = ReadAll(host.get(), q, fresh), otherBefore = ReadAll(host.get(), q, other);
      q.Act(row.action, row.params);
      EXPECT_EQ(ReadAll(host.get(), q, fresh), before) << "a constraint not selected changed";
      EXPECT_EQ(ReadAll(host.get(), q, other), otherBefore) << "a constraint of another kind changed";
      // Pivots and common expressions give real values for any kind, so only those of the row's
      // own kind are expected to read -1 on the other joint.
      for (const Expect& e : row.reads)
        if (KindSpecific(e.expression)) ExpectRead(q, other, e, -1);
    }

    // Deletes the first joint, which held the row's values and is no longer the selected one when
    // the second part has run. Its reads must fall back to the defaults and not keep what was set.
    q.Act(action::ConstraintDeleteByID, {I(id)});
    for (const Expect& e : row.reads) ExpectRead(q, id, e, DeletedValue(e.expression));
    // The table has many rows; destroying each instance here keeps their worlds from piling up in
    // the host until the test ends.
    host->DestroyInstance(q.instance());
  }
}

TEST_F(ConstraintRoundTrip, SelectByIdReachesAnyConstraintAndKeepsItForUnknownIds) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  int32_t hinge = MakeJoint(q, JointKind::Hinge, a, b);
  int32_t p2p = MakeJoint(q, JointKind::P2P, a, b);
  // The point-to-point was made last and is selected, so this hinge action must not find its way
  // to the only hinge in the world.
  q.Act(action::ConstraintHingeSetMotor, {I(1)});
  EXPECT_EQ(q.Int(expression::ConstraintHingeMotor, {I(hinge)}), 0) << "a point-to-point is selected";
  q.Act(action::ConstraintSelectByID, {I(hinge)});
  EXPECT_EQ(q.Int(expression::ConstraintSelectedID), hinge);
  q.Act(action::ConstraintHingeSetMotor, {I(1)});
  EXPECT_EQ(q.Int(expression::ConstraintHingeMotor, {I(hinge)}), 1);
  // The point-to-point has the newest id, so the next number has not been handed out yet.
  // Selecting it must keep the hinge selected and not clear the selection.
  q.Act(action::ConstraintSelectByID, {I(p2p + 1)});
  EXPECT_EQ(q.Int(expression::ConstraintSelectedID), hinge);
  q.Act(action::ConstraintDeleteByID, {I(hinge)});
  // The hinge was the selected constraint when it was deleted. Unlike a number never used, its id
  // must leave the selection at -1, with no reference to the deleted object.
  q.Act(action::ConstraintSelectByID, {I(hinge)});
  EXPECT_EQ(q.Int(expression::ConstraintSelectedID), -1) << "a deleted id selects nothing";
  // One constraint is left in the world, and the action must not fall back to it: the
  // point-to-point still reads enabled afterwards.
  q.Act(action::ConstraintSetEnabled, {I(0)});  // nothing selected: nothing happens
  EXPECT_EQ(q.Int(expression::ConstraintEnabled, {I(p2p)}), 1);
}

// Bullet leaves a hinge's motor target velocity and maximum impulse and a cone-twist's motor
// target unset (an enabled cone-twist motor then turns the body to NaN), and a
// point-to-point's ERP and CFM until they are set. A new constraint reads defaults, also
// in the memory of one deleted after its values were set.
TEST_F(ConstraintRoundTrip, UnsetBulletValuesReadAsDefaultsAlsoInReusedMemory) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  // The first round checks new objects, then fills them with values and deletes them. An allocator
  // may well hand the same memory to the second round, where a member left unset would show the
  // old value, such as a maximum impulse of 7.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "after deleting ones that held values" : "fresh");
    int32_t hinge = MakeJoint(q, JointKind::Hinge, a, b);
    EXPECT_EQ(q.Float(expression::ConstraintHingeMaxMotorImpulse, {I(hinge)}), 0.0f);
    EXPECT_EQ(q.Float(expression::ConstraintHingeMotorTargetVelocity, {I(hinge)}), 0.0f);
    // The setters have to run before the cone-twist is made, since making it moves the selection
    // away from the hinge.
    q.Act(action::ConstraintHingeSetMaxMotorImpulse, {F(7)});
    // 1 rad in 0.25 s stores a velocity of 4, which the next round must not read.
    q.Act(action::ConstraintHingeSetMotorTarget, {F(1), F(0.25f)});

    int32_t cone = MakeJoint(q, JointKind::ConeTwist, a, b);
    // An identity target has no axis of its own; Bullet's getAxis answers (1, 0, 0) for it.
    // Together with the angle of 0 these reads show that the target is the identity rotation and
    // not a quaternion of zeros.
    EXPECT_EQ(q.Float(expression::ConstraintConeTwistMotorTarAxisX, {I(cone)}), 1.0f);
    EXPECT_EQ(q.Float(expression::ConstraintConeTwistMotorTarAxisY, {I(cone)}), 0.0f);
    EXPECT_EQ(q.Float(expression::ConstraintConeTwistMotorTarAxisZ, {I(cone)}), 0.0f);
    EXPECT_EQ(q.Float(expression::ConstraintConeTwistAngle, {I(cone)}), 0.0f);
    EXPECT_EQ(q.Float(expression::ConstraintConeTwistMotorTarYaw, {I(cone)}), 0.0f);
    q.Act(action::ConstraintConeTwistSetMotorTargetAxis, {F(0), F(1), F(0), F(60)});

    int32_t p2p = MakeJoint(q, JointKind::P2P, a, b);
    // A parameter that was not set reads -1, the same answer as for a pair the kind does not
    // serve. Once set it reads its value, as the table's "param" row shows.
    for (int32_t param = 1; param <= 4; ++param)
      EXPECT_EQ(q.Float(expression::ConstraintParam, {I(p2p), I(param), I(-1)}), -1.0f) << param;
    // Bullet keeps one ERP and one CFM for a point-to-point: parameters 1 and 2 share the first, 3
    // and 4 the second. These two calls therefore fill both before the memory is given back.
    q.Act(action::ConstraintSetParam, {I(1), F(0.5f), I(-1)});
    q.Act(action::ConstraintSetParam, {I(3), F(0.5f), I(-1)});
    q.Act(action::ConstraintDeleteAll);
  }
}

// Switches the motor on without giving it a target first, and lets it work for one second of
// steps.
TEST_F(ConstraintRoundTrip, ConeTwistMotorWithoutATargetKeepsTheBodyFinite) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(box, 0, 5, 0, 1);
  MakeJoint(q, JointKind::ConeTwist, a);
  q.Act(action::ConstraintConeTwistSetMotor, {I(1)});
  // The maximum impulse must be above 0 for the motor to push at all; without it the test would
  // say little about the target.
  q.Act(action::ConstraintConeTwistSetMaxMotorImpulse, {F(1)});
  q.Update(60);
  const btTransform& t = Body(q, a)->getWorldTransform();
  EXPECT_TRUE(std::isfinite(t.getOrigin().length2()));
  // The tolerance cannot be much tighter. The angle is twice the arc cosine of w, and a w just one
  // float step below 1 already gives about 7e-4.
  EXPECT_NEAR(t.getRotation().getAngle(), 0, 1e-3) << "held at the identity target";
}

// --- refused inputs ---------------------------------------------------------------------------

// Inputs that would put NaN into the bodies, or leave a frame that holds nothing, change
// nothing the game can read.
TEST_F(ConstraintRoundTrip, RefusedSetterInputsChangeNothing) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  // Indexed by the number of the kind, so the enum's values must stay within 0 to 4. All five
  // joints hold the same two bodies, which does no harm because no step is run.
  int32_t ids[5];
  for (JointKind kind : kJointKinds) ids[int(kind)] = MakeJoint(q, kind, a, b);
  for (const RefusedRow& row : RefusedSetters()) {
    SCOPED_TRACE(testing::Message() << "action " << row.action);
    int32_t id = ids[int(row.kind)];
    // Making the five joints left the last one selected, so each row has to select the joint of
    // its own kind; otherwise an action could be ignored for its kind and not for its input.
    q.Act(action::ConstraintSelectByID, {I(id)});
    // Read again for each row and not once for all, so a row that does change something fails
    // alone and does not drag the following ones with it.
    auto before = ReadAll(host.get(), q, id);
    q.Act(row.action, row.params);
    EXPECT_EQ(ReadAll(host.get(), q, id), before);
  }
}

// Creations refused for the same reasons make nothing and spend no id.
TEST_F(ConstraintRoundTrip, RefusedCreationsMakeNothing) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  const std::vector<RefusedRow> rows = RefusedCreations(a, b);
  for (const RefusedRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "action " << row.action);
    q.Act(row.action, row.params);
    // Nothing has been made in this world yet, so the last created id must still be -1. Any other
    // value means that a refused creation used one up.
    EXPECT_EQ(q.Int(expression::ConstraintLastCreatedID), -1);
    EXPECT_EQ(q.Int(expression::NumConstraints), 0);
  }
  // Asks Bullet's world itself, which catches a constraint that was added there but is missing
  // from the count the expression gives.
  EXPECT_EQ(Ext(q).world->getNumConstraints(), 0);
}

// --- parameters -------------------------------------------------------------------------------

// Which (parameter, axis) pairs each kind's getParam and setParam serve.
bool Served(JointKind kind, int32_t p, int32_t axis, bool reading) {
  // Checks no ranges: a point-to-point with axis -1 counts as served even for parameter 0 or 5, so
  // callers must combine the answer with their own range test. Only the cone-twist differs between
  // reading and writing: axis -1 can be set on it but not read back.
  switch (kind) {
    case JointKind::P2P: return axis == -1;
    case JointKind::Hinge: return axis == -1 || axis == 5;
    case JointKind::Slider: return p == 2 || p == 4 || (p == 3 && (axis == -1 || axis == 0 || axis == 3));
    case JointKind::ConeTwist: return !reading || axis >= 0;
    case JointKind::Dof: return p >= 2 && axis >= 0;
  }
  return false;
}

// "Set Param" reaches Bullet only for the pairs the kind serves, "ConstraintParam(" reads
// only those (Bullet answers the others with 0 or the largest float), and neither reaches
// it outside parameters 1-4 and axes -1-5.
TEST_F(ConstraintRoundTrip, ParamPairsReachBulletOnlyWhereTheKindServesThem) {
  // Parameters 0 and 5 and axes -2 and 6 lie just outside the accepted ranges. That makes 6 times
  // 9, or 54 pairs for each kind, and each gets a new world, because several pairs can share one
  // stored value and an earlier write would then show under another pair.
  for (JointKind kind : kJointKinds)
    for (int32_t p = 0; p <= 5; ++p)
      for (int32_t axis = -2; axis <= 6; ++axis) {
        SCOPED_TRACE(testing::Message() << KindName(kind) << " param " << p << " axis " << axis);
        QuorvelCalls q = NewWorld();
        int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
        int32_t id = MakeJoint(q, kind, a, b);
        const bool inRange = p >= 1 && p <= 4 && axis >= -1 && axis <= 5;
        auto before = ReadAll(host.get(), q, id);
        // 0.375 is 3/8, which a float holds exactly, so the read below can be compared without a
        // tolerance.
        q.Act(action::ConstraintSetParam, {I(p), F(0.375f), I(axis)});
        // Only pairs that must not reach Bullet are compared here. A cone-twist with axis -1 is
        // left out, since setting it is served; its read is still expected to give -1 below.
        if (!inRange || !Served(kind, p, axis, false)) {
          EXPECT_EQ(ReadAll(host.get(), q, id), before) << "setParam was called";
        }
        // Read for refused pairs too. For a hinge, parameter 4 gives 0.375 on axis 5 and -1 on
        // axis 4.
        const float read = q.Float(expression::ConstraintParam, {I(id), I(p), I(axis)});
        EXPECT_EQ(read, inRange && Served(kind, p, axis, true) ? 0.375f : -1.0f);
        host->DestroyInstance(q.instance());
      }
}

// --- in a step --------------------------------------------------------------------------------

// Times at which x crosses 0 (linear between updates).
std::vector<double> ZeroCrossings(const std::vector<double>& x, double h) {
  std::vector<double> t;
  // Sample i is taken at time h * i, counted from the first sample. Going from 0.03 to -0.01 puts
  // the crossing 0.03 / 0.04 = 0.75 of a step after the earlier sample. The divisor cannot be 0,
  // since the signs differ, and a sample of exactly 0 counts as positive, so passing through it
  // gives one crossing and not two. Fewer than two samples give an empty list.
  for (size_t i = 1; i < x.size(); ++i)
    if ((x[i - 1] < 0) != (x[i] < 0)) t.push_back(h * (i - 1 + x[i - 1] / (x[i - 1] - x[i])));
  return t;
}

// A sphere (r 0.5, mass 1) hanging 1 below a pivot, started 0.1 rad off: a physical
// pendulum of period 2 pi sqrt(I / m g L) (1 + theta^2 / 16), I = 0.1 + 1 about the pivot.
TEST_F(ConstraintRoundTrip, PendulumsSwingWithTheClosedFormPeriod) {
  const double h = 1.0 / 60, theta = 0.1;
  // With g = 10, mass 1 and length 1 the root is sqrt(0.11), which gives 2.0839 s for tiny swings;
  // the amplitude term adds a factor of 1.000625.
  const double period = kTwoPi * std::sqrt(1.1 / 10.0) * (1 + theta * theta / 16);
  // Pins the formula itself to a number, so a slip in it cannot be mistaken for an error in the
  // simulation.
  ASSERT_NEAR(period, 2.0852, 1e-4);
  for (JointKind kind : {JointKind::Hinge, JointKind::P2P}) {
    SCOPED_TRACE(KindName(kind));
    QuorvelCalls q = NewWorld();
    // The body is created with its angle in degrees: 0.1 rad is about 5.73.
    const float roll = float(theta * 180 / 3.14159265358979);
    int32_t bob = q.Body(sphere, 0, 5, 0, 1, 0, 0, roll);
    // The bob swings at no more than about 0.3 m/s and 0.3 rad/s, below Bullet's default sleeping
    // thresholds of 0.8 and 1.0. Without this it would fall asleep after a few seconds and the
    // crossings would stop.
    Body(q, bob)->setActivationState(DISABLE_DEACTIVATION);
    MakeJoint(q, kind, bob);  // pivot 1 above the centre, hinge about Z
    // Must be taken before the first step, while the body still has its tilted start pose. The
    // tilt moves the pivot about 0.1 sideways from x 0, and the swing is centred on the pivot, so
    // x is measured from there.
    const btVector3 pivot = Body(q, bob)->getWorldTransform() * btVector3(0, 1, 0);
    std::vector<double> x;
    // 20 s hold about 9.6 periods. The swing starts at its far end, so the first crossing comes
    // after a quarter period and the next ones half a period apart, 19 in all; the check below
    // asks for at least 18.
    for (int n = 0; n < 1200; ++n) {
      q.Update();
      x.push_back(q.BodyX(bob) - pivot.x());
    }
    std::vector<double> t = ZeroCrossings(x, h);
    ASSERT_GE(t.size(), 18u);
    // Between the first and the last crossing lie size - 1 half periods, hence the factor 2.
    // Averaging over all of them spreads the interpolation error of the two end points.
    const double measured = 2 * (t.back() - t.front()) / (t.size() - 1);
    EXPECT_NEAR(measured / period, 1, 1e-3) << "period " << measured;
  }
}

// A box (half extent 0.5, mass 1, I = 1/6) on a vertical hinge through its centre.
TEST_F(ConstraintRoundTrip, HingeMotorTurnsAtItsTargetWithinItsMaxImpulse) {
  // The first limit is far above what the motor needs, the second far below, so one run shows the
  // target speed and the other the cap.
  for (float maxImpulse : {10.0f, 0.001f}) {
    SCOPED_TRACE(maxImpulse);
    QuorvelCalls q = NewWorld();
    int32_t a = q.Body(box, 0, 5, 0, 1);
    // The axis is vertical and goes through the centre, so gravity exerts no torque about it and
    // all the spin comes from the motor.
    q.Act(action::ConstraintNewHinge, {I(a), F(0), F(0), F(0), F(0), F(1), F(0), I(1), I(0)});
    int32_t id = q.Int(expression::ConstraintLastCreatedID);
    q.Act(action::ConstraintHingeSetMotor, {I(1)});
    q.Act(action::ConstraintHingeSetMaxMotorImpulse, {F(maxImpulse)});
    // From angle 0 to 2 rad in 1 s is a velocity of 2, whatever the maximum impulse allows.
    q.Act(action::ConstraintHingeSetMotorTarget, {F(2), F(1)});
    EXPECT_EQ(q.Float(expression::ConstraintHingeMotorTargetVelocity, {I(id)}), 2.0f);
    for (int n = 1; n <= 10; ++n) {
      q.Update();
      // Reaching 2 rad/s takes an impulse of 2 / 6 = 0.333. With a limit of 10 that happens in the
      // first step. With 0.001 each step adds 0.001 * 6 = 0.006 rad/s, so after 10 steps the spin
      // is only 0.06.
      const float spin = Body(q, a)->getAngularVelocity().y();
      if (maxImpulse > 1)
        EXPECT_NEAR(spin, 2.0, 1e-3) << n;
      else
        EXPECT_NEAR(spin, 0.006 * n, 1e-5) << n;
      if (n == 5) {
        // Sent halfway through, so that the remaining five steps also show the motor going on as
        // before. A dt of 0 must leave the stored velocity at 2 and not divide by it.
        q.Act(action::ConstraintHingeSetMotorTarget, {F(1), F(0)});
        EXPECT_EQ(q.Float(expression::ConstraintHingeMotorTargetVelocity, {I(id)}), 2.0f);
      }
    }
  }
}

// At the target, a dt of 0 gives 0/0: the NaN then reached the body (and every body of its
// island).
TEST_F(ConstraintRoundTrip, HingeMotorTargetAtZeroDtLeavesTheBodyFinite) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(box, 0, 5, 0, 1);
  q.Act(action::ConstraintNewHinge, {I(a), F(0), F(0), F(0), F(0), F(1), F(0), I(1), I(0)});
  q.Act(action::ConstraintHingeSetMotor, {I(1)});
  // A new hinge has a maximum impulse of 0; raising it lets the motor act, so that a bad target
  // velocity would have a way into the body.
  q.Act(action::ConstraintHingeSetMaxMotorImpulse, {F(1)});
  q.Act(action::ConstraintHingeSetMotorTarget, {F(0), F(0)});
  q.Update(10);
  EXPECT_TRUE(std::isfinite(q.BodyY(a)));
  EXPECT_TRUE(std::isfinite(Body(q, a)->getAngularVelocity().length2()));
}

// A box hangs from a static body on a vertical slider (frames turned a quarter about Z, so
// the slider's X points up); the box is body A. Linear limits (-1, 1) stop it 1 below its
// start; "ConstraintSliderLinearPos(" measures B - A along the axis with refA 1, A - B
// with any other value.
TEST_F(ConstraintRoundTrip, SliderLimitsHoldTheBoxOneBelowItsStart) {
  const float quarter = 1.5707964f;
  // The value 2 is there to show that refA is compared with 1 and not taken as true for any
  // non-zero number.
  for (int32_t refA : {0, 1, 2})
    for (bool limited : {true, false}) {
      SCOPED_TRACE(testing::Message() << "refA " << refA << (limited ? " limited" : " free"));
      QuorvelCalls q = NewWorld();
      int32_t boxBody = q.Body(box, 0, 5, 0, 1);
      // Mass 0 makes the anchor static, and it starts at the same place as the box, so the
      // slider's position starts at 0.
      int32_t anchor = q.Body(sphere, 0, 5, 0, 0);
      q.Act(action::ConstraintNewSlider,
            {I(boxBody), I(anchor), F(0), F(0), F(0), F(0), F(0), F(quarter), F(0), F(0), F(0),
             F(0), F(0), F(quarter), I(1), I(refA)});
      int32_t id = q.Int(expression::ConstraintLastCreatedID);
      // Without these calls the slider keeps its defaults, with which it moves freely; the free
      // run checks exactly that.
      if (limited) {
        // The range is symmetric because refA turns the direction in which the position is
        // counted. The box meets one of the two limits 1 below its start in either case.
        q.Act(action::ConstraintSliderSetLowerLinearLimit, {F(-1)});
        q.Act(action::ConstraintSliderSetUpperLinearLimit, {F(1)});
      }
      const double h = 1.0 / 60;
      // Three seconds are enough for the box to fall the 1 unit and settle at the limit before it
      // is measured.
      for (int n = 1; n <= 180; ++n) {
        q.Update();
        // Bullet updates the velocity before the position, so after n steps the drop is g h^2 n (n
        // + 1) / 2 and not g t^2 / 2. At n = 20 that is 0.583, so the free box is checked for a
        // third of a second on the way down.
        if (!limited && n <= 20) {
          EXPECT_NEAR(q.BodyY(boxBody), 5 - 10 * h * h * n * (n + 1) / 2, 1e-4) << n;
        }
      }
      if (limited) {
        EXPECT_NEAR(q.BodyY(boxBody), 4.0, 1e-3);
        // The box is A at y 4 and the anchor B at y 5: B - A gives 1 for refA 1, and A - B gives
        // -1 for refA 0 and 2.
        EXPECT_NEAR(q.Float(expression::ConstraintSliderLinearPos, {I(id)}), refA == 1 ? 1 : -1, 1e-3);
      }
    }
}

// A 2 kg bob on a one-body point-to-point takes m g dt = 0.3333 per 1/60 s step. Bullet keeps
// the impulse of the last of the three rows: along z it reads the load, along y 0.
TEST_F(ConstraintRoundTrip, BreakingThresholdHoldsOrBreaksOnTheFirstStep) {
  const double h = 1.0 / 60, load = 2 * 10 * h;
  // 0.01 above and 0.01 below the load of 0.3333, so the outcome depends on the load being right
  // to within about 3 percent.
  for (float threshold : {0.3433f, 0.3233f}) {
    SCOPED_TRACE(threshold);
    QuorvelCalls q = NewWorld();
    int32_t bob = q.Body(sphere, 0, 5, 0, 2);
    // A bob that is held hardly moves and would soon be put to sleep; the joint would then no
    // longer be loaded in each of the 120 steps.
    Body(q, bob)->setActivationState(DISABLE_DEACTIVATION);
    int32_t id = MakeJoint(q, JointKind::P2P, bob);
    // Has to be set before the first update, because that step already carries the full load.
    q.Act(action::ConstraintSetBreakingImpulseThreshold, {F(threshold)});
    const bool holds = threshold > load;
    // Height and speed after the breaking step, the starting point of the free fall checked from
    // the second step on.
    double y1 = 0, v1 = 0;
    for (int n = 1; n <= 120; ++n) {
      q.Update();
      // Checked after each step, so a joint that breaks late, or that comes back after breaking,
      // is caught at the step where it happens. ASSERT stops at the first miss and spares a
      // message for every later step.
      ASSERT_EQ(q.Int(expression::ConstraintEnabled, {I(id)}), holds ? 1 : 0) << n;
      if (holds) {
        ASSERT_NEAR(q.BodyY(bob), 5, 1e-3) << n;
      } else if (n == 1) {
        // The breaking step still pushed, by at most the threshold; from there it falls freely.
        y1 = q.BodyY(bob);
        v1 = Body(q, bob)->getLinearVelocity().y();
        // Gravity gives the 2 kg bob an impulse of 0.3333 and the joint returns at most 0.3233.
        // The missing 0.01 leaves a downward speed of 0.01 / 2 = 0.005.
        EXPECT_NEAR(v1, -(load - threshold) / 2, 1e-4);
      } else {
        // The same stepped fall as for the free slider, with n - 1 steps since the break: at n = 2
        // it has added one step of v1 and one of g h^2.
        ASSERT_NEAR(q.BodyY(bob), y1 + v1 * h * (n - 1) - 10 * h * h * (n - 1) * n / 2, 1e-4) << n;
      }
    }
    if (holds) {
      EXPECT_EQ(q.Float(expression::ConstraintAppliedImpulse, {I(id)}), 0.0f) << "loaded along y";
    }
  }
  // A second world with gravity along -z, so that the load falls on the last of the joint's three
  // rows, the one whose impulse is kept.
  QuorvelCalls q = NewWorld();
  q.Act(action::WorldSetGravity, {F(0), F(0), F(-10)});
  int32_t bob = q.Body(sphere, 0, 0, 5, 2);
  // The pivot is 1 above the centre along z, against the new direction of gravity, so the bob
  // hangs at rest and the joint carries just its weight.
  q.Act(action::ConstraintNewPoint2Point, {I(bob), F(0), F(0), F(1), I(1)});
  int32_t id = q.Int(expression::ConstraintLastCreatedID);
  q.Update(3);
  // The same 2 kg and the same step as above, so the impulse is again 0.3333.
  EXPECT_NEAR(q.Float(expression::ConstraintAppliedImpulse, {I(id)}), load, 1e-4);
}

}  // namespace
