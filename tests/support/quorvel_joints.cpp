/*
 * Makes joints of five kinds through ACE calls, reads their values back as raw bits, and lists
 * calls that are expected to be refused. A test can take ReadAll before and after running a row
 * and compare the two to see whether the joint changed. RefusedSetters gives rows for a joint that
 * exists, RefusedCreations rows that would make one. Both build the bulk of their rows with
 * AddNonFinite, which spoils one float at a time in an otherwise valid call.
 */
#include "quorvel_joints.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace qa;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

const char* KindName(JointKind kind) {
  // Without a default label, a compiler can warn when a kind is added and has no case here.
  switch (kind) {
    case JointKind::P2P: return "point-to-point";
    case JointKind::Hinge: return "hinge";
    case JointKind::Slider: return "slider";
    case JointKind::ConeTwist: return "cone-twist";
    case JointKind::Dof: return "6-DoF";
  }
  return "";
}

// The joints' numbers run from 3 to 7, so the 0 returned for a value outside the enumeration
// matches none of them.
int32_t TypeOf(JointKind kind) {
  switch (kind) {
    case JointKind::P2P: return 3;
    case JointKind::Hinge: return 4;
    case JointKind::Slider: return 7;
    case JointKind::ConeTwist: return 5;
    case JointKind::Dof: return 6;
  }
  return 0;
}

// Ask this before giving MakeJoint a negative b: its slider and 6-DoF cases have no one-body
// branch and would pass b on as a body id.
bool HasOneBodyForm(JointKind kind) {
  return kind == JointKind::P2P || kind == JointKind::Hinge || kind == JointKind::ConeTwist;
}

// Steps to the next kind and wraps from 4 to 0, so the result always differs from the argument. It
// relies on the kinds being numbered 0 to 4 without gaps.
JointKind OtherKind(JointKind kind) { return JointKind((int(kind) + 1) % 5); }

// A negative b selects the one-body action where the kind has one. The two-body actions get (0,
// -1, 0) for a and (0, 1, 0) for b; as pivots in unrotated bodies these meet when a stands two
// units above b, so bodies placed that way start with the joint at rest.
int32_t MakeJoint(const QuorvelCalls& q, JointKind kind, int32_t a, int32_t b, int32_t col) {
  const bool one = b < 0;
  const HostParam zero = F(0), up = F(1), down = F(-1);
  switch (kind) {
    case JointKind::P2P:
      if (one)
        q.Act(action::ConstraintNewPoint2Point, {I(a), zero, up, zero, I(col)});
      else
        q.Act(action::ConstraintNewPoint2PointTwoBodies,
              {I(a), I(b), zero, down, zero, zero, up, zero, I(col)});
      break;
    // Here the triple after each pivot is the axis (0, 0, 1), as a hinge needs a direction; the
    // slider, cone-twist and 6-DoF calls pass three zeros in that place.
    case JointKind::Hinge:
      if (one)
        q.Act(action::ConstraintNewHinge, {I(a), zero, up, zero, zero, zero, up, I(col), I(1)});
      else
        q.Act(action::ConstraintNewHingeTwoBodies, {I(a), I(b), zero, down, zero, zero, zero, up,
                                                    zero, up, zero, zero, zero, up, I(col), I(1)});
      break;
    case JointKind::Slider:
      q.Act(action::ConstraintNewSlider, {I(a), I(b), zero, down, zero, zero, zero, zero, zero, up,
                                          zero, zero, zero, zero, I(col), I(1)});
      break;
    case JointKind::ConeTwist:
      if (one)
        q.Act(action::ConstraintNewConeTwist, {I(a), zero, up, zero, zero, zero, zero, I(col)});
      else
        q.Act(action::ConstraintNewConeTwistTwoBodies, {I(a), I(b), zero, down, zero, zero, zero,
                                                        zero, zero, up, zero, zero, zero, zero,
                                                        I(col)});
      break;
    case JointKind::Dof:
      q.Act(action::ConstraintNewGeneric6DoF, {I(a), I(b), zero, down, zero, zero, zero, zero,
                                               zero, up, zero, zero, zero, zero, I(col), I(1)});
      break;
  }
  // Read straight after the action, so that the id answers for this creation and not for a later
  // one.
  return q.Int(expression::ConstraintLastCreatedID);
}

// Collects the values in a fixed order, so that two results for the same joint can be compared
// element by element. Raw words are kept because a float comparison would call a NaN different
// from itself and would take 0 and -0 as equal. It calls the host directly, since Int and Float
// each expect one result type and the expressions here have both.
std::vector<int32_t> ReadAll(StandinRuntime* host, const QuorvelCalls& q, int32_t id) {
  std::vector<int32_t> bits;
  auto read = [&](int32_t n, std::vector<HostParam> p) {
    bits.push_back(host->Expression(q.instance(), n, std::move(p)).value);
  };
  auto range = [&](int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      if (n == expression::ConstraintType$) continue;  // a pointer, not a value
      if (n == expression::ConstraintParam) {
        // Four parameters by seven axes, -1 included, make 28 reads.
        for (int32_t p = 1; p <= 4; ++p)
          for (int32_t axis = -1; axis <= 5; ++axis) read(n, {I(id), I(p), I(axis)});
      } else if (n == expression::Constraint6DofTranslationalLimitMotor ||
                 n >= expression::Constraint6DofRotationalLimitMotor) {
        // These expressions take a motor index as well, so each is read three times. The
        // open-ended comparison above works because the second range stops at the last of the
        // rotational motor expressions; lengthening that range would send the added numbers here
        // too.
        for (int32_t motor = 0; motor < 3; ++motor) read(n, {I(id), I(motor)});
      } else {
        read(n, {I(id)});
      }
    }
  };
  // The loops rely on the generated numbers lying in sequence; numbers between the two ranges are
  // not read.
  range(expression::ConstraintType, expression::ConstraintSliderAngularPos);
  range(expression::ConstraintConeTwistAngularOnly,
        expression::Constraint6DofRotationalLimitMotorMaxLimitForce);
  return bits;
}

// Adds one row for each float and each bad value, the other parameters staying valid, so that a
// refusal can be laid to that one value. NaN is used throughout, the two infinities only with
// infRefused. Three floats thus give nine rows with it and three without; integer parameters are
// passed over.
void AddNonFinite(std::vector<RefusedRow>& rows, JointKind kind, int32_t action,
                  std::vector<HostParam> valid, bool infRefused) {
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i].kind != HostParam::Kind::Float) continue;
    for (float bad : {kNaN, kInf, -kInf}) {
      if (!std::isnan(bad) && !infRefused) continue;
      std::vector<HostParam> p = valid;
      p[i] = F(bad);
      rows.push_back({kind, action, p});
    }
  }
}

// The kind in a row is the joint the setter must be run on. Where the last argument of
// AddNonFinite is false, only NaN rows are made, and the list says nothing about an infinity given
// to that setter.
std::vector<RefusedRow> RefusedSetters() {
  using K = JointKind;
  std::vector<RefusedRow> rows;
  // Six floats, so each pivot setter that uses it adds 18 rows.
  const std::vector<HostParam> pivot{F(1), F(2), F(3), F(0.1f), F(0.2f), F(0.3f)};
  AddNonFinite(rows, K::Hinge, action::ConstraintSetBreakingImpulseThreshold, {F(5)}, false);
  // Only the middle parameter is a float, so this adds a single row, and the parameter number and
  // axis stay as given.
  AddNonFinite(rows, K::P2P, action::ConstraintSetParam, {I(3), F(0.5f), I(-1)}, false);
  for (int32_t a = action::ConstraintP2PSetTau; a <= action::ConstraintP2PSetDamping; ++a)
    AddNonFinite(rows, K::P2P, a, {F(0.5f)}, true);
  AddNonFinite(rows, K::P2P, action::ConstraintP2PSetPivotA, {F(1), F(2), F(3)}, true);
  AddNonFinite(rows, K::P2P, action::ConstraintP2PSetPivotB, {F(1), F(2), F(3)}, true);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetAxis, {F(1), F(0), F(0)}, true);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetLimit,
               {F(-1), F(1), F(0.9f), F(0.3f), F(1)}, true);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetMaxMotorImpulse, {F(3)}, false);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetMotorTarget, {F(1), F(0.5f)}, true);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetPivotA, pivot, true);
  AddNonFinite(rows, K::Hinge, action::ConstraintHingeSetPivotB, pivot, true);
  // Walks the slider setters by number and gives each a single float. The two Powered setters lie
  // within the range and are stepped over.
  for (int32_t a = action::ConstraintSliderSetLowerLinearLimit;
       a <= action::ConstraintSliderSetMaxAngMotorForce; ++a) {
    if (a == action::ConstraintSliderSetPoweredLinMotor || a == action::ConstraintSliderSetPoweredAngMotor)
      continue;
    // Only the two angular limits also get infinity rows; the other slider setters get NaN alone.
    const bool angle = a == action::ConstraintSliderSetLowerAngularLimit ||
                       a == action::ConstraintSliderSetUpperAngularLimit;
    AddNonFinite(rows, K::Slider, a, {F(0.5f)}, angle);
  }
  AddNonFinite(rows, K::Slider, action::ConstraintSliderSetPivotA, pivot, true);
  AddNonFinite(rows, K::Slider, action::ConstraintSliderSetPivotB, pivot, true);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetDamping, {F(0.1f)}, false);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetFixThresh, {F(0.1f)}, false);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetLimit,
               {F(0.5f), F(0.6f), F(0.7f), F(0.8f), F(0.3f), F(1)}, true);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetMaxMotorImpulse, {F(1)}, false);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetMotorTarget, {F(30), F(10), F(5)}, true);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetMotorTargetAxis,
               {F(0), F(0), F(1), F(90)}, true);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetPivotA, pivot, true);
  AddNonFinite(rows, K::ConeTwist, action::ConstraintConeTwistSetPivotB, pivot, true);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetAxis, {F(0), F(0), F(1), F(0), F(1), F(0)}, true);
  for (int32_t a : {action::Constraint6DofSetLinearLowerLimit, action::Constraint6DofSetLinearUpperLimit,
                    action::Constraint6DofSetTranslationalLimitMotorLowerLimit,
                    action::Constraint6DofSetTranslationalLimitMotorTargetVelocity,
                    action::Constraint6DofSetTranslationalLimitMotorMaxForce})
    AddNonFinite(rows, K::Dof, a, {F(1), F(2), F(3)}, false);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetAngularLowerLimit, {F(-1), F(-0.5f), F(-0.2f)}, true);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetAngularUpperLimit, {F(1), F(0.5f), F(0.2f)}, true);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetTranslationalLimitMotorRestitution, {I(0), F(0.2f)}, false);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetTranslationalLimitMotorDamping, {F(0.2f)}, false);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetTranslationalLimitMotorLimitSoftness, {F(0.2f)}, false);
  for (int32_t a = action::Constraint6DofSetRotationalLimitMotorLowLimit;
       a <= action::Constraint6DofSetRotationalLimitMotorMaxLimitForce; ++a) {
    // The range starts at the low limit, so this holds for everything up to the upper limit and,
    // for those, adds the infinity rows. A setter numbered between the two would be treated as an
    // angle as well.
    const bool angle = a <= action::Constraint6DofSetRotationalLimitMotorUpperLimit;
    AddNonFinite(rows, K::Dof, a, {I(1), F(0.5f)}, angle);
    // Motor indexes outside 0-2, taken as unsigned.
    for (int32_t motor : {-1, 3, INT32_MIN}) rows.push_back({K::Dof, a, {I(motor), F(0.5f)}});
  }
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetPivotA, pivot, true);
  AddNonFinite(rows, K::Dof, action::Constraint6DofSetPivotB, pivot, true);
  // The same indexes for two actions whose parameters are both integers, where AddNonFinite would
  // find no float to replace.
  for (int32_t motor : {-1, 3, INT32_MIN}) {
    rows.push_back({K::Dof, action::Constraint6DofSetTranslationalLimitMotor, {I(motor), I(1)}});
    rows.push_back({K::Dof, action::Constraint6DofSetRotationalLimitMotor, {I(motor), I(1)}});
  }

  // Axes that give NaN frames, or frames that hold nothing.
  for (const std::vector<float>& axis : std::vector<std::vector<float>>{
           {0, 0, 0}, {1e-30f, 0, 0}, {0, -1e-25f, 1e-25f}, {3e19f, 0, 0}}) {
    // In single precision the squares of 1e-30 and 1e-25 underflow to 0, so those axes have a
    // computed length of zero, while 3e19 squared is 9e38, above the largest float of about
    // 3.4e38, and gives an infinite length. All the components are finite, so a check for NaN and
    // infinity alone would let them through.
    rows.push_back({K::Hinge, action::ConstraintHingeSetAxis, {F(axis[0]), F(axis[1]), F(axis[2])}});
    rows.push_back({K::ConeTwist, action::ConstraintConeTwistSetMotorTargetAxis,
                    {F(axis[0]), F(axis[1]), F(axis[2]), F(45)}});
    // The bad axis is tried as the first of the pair here and as the second in the next row, the
    // other axis being a unit vector each time.
    rows.push_back({K::Dof, action::Constraint6DofSetAxis,
                    {F(axis[0]), F(axis[1]), F(axis[2]), F(0), F(1), F(0)}});
    rows.push_back({K::Dof, action::Constraint6DofSetAxis,
                    {F(0), F(1), F(0), F(axis[0]), F(axis[1]), F(axis[2])}});
  }
  // These second axes are parallel, opposite or nearly parallel to the first, (0, 0, 1). Their
  // cross product with it is zero for the first two and only 1e-9 long for the third, so the pair
  // does not fix a frame although each axis has a usable length.
  for (const std::vector<float>& second : std::vector<std::vector<float>>{
           {0, 0, 2}, {0, 0, -1}, {1e-9f, 0, 1}})
    rows.push_back({K::Dof, action::Constraint6DofSetAxis,
                    {F(0), F(0), F(1), F(second[0]), F(second[1]), F(second[2])}});
  // A hinge motor target over a dt that is not positive, or so small that the velocity
  // would be infinite.
  for (float dt : {0.0f, -0.0f, -1.0f, 1e-45f})
    rows.push_back({K::Hinge, action::ConstraintHingeSetMotorTarget, {F(2), F(dt)}});
  // Parameter pairs out of range.
  for (const std::vector<int32_t>& pa : std::vector<std::vector<int32_t>>{{0, -1}, {5, -1}, {3, 6}, {3, -2}})
    rows.push_back({K::P2P, action::ConstraintSetParam, {I(pa[0]), F(0.5f), I(pa[1])}});
  return rows;
}


// Both ids must belong to existing bodies, or a row could be refused for its body and not for the
// value under test. The kind of a row does not follow its action here: add and self put P2P in all
// of theirs, so go by the action.
std::vector<RefusedRow> RefusedCreations(int32_t a, int32_t b) {
  // Two sets of six floats, one for each body. The second triple of each set is not zero, so the
  // same values also serve the hinge action, which reads those triples as axes. Twelve floats give
  // 36 rows for each action.
  const std::vector<HostParam> frames{F(0), F(-1), F(0), F(0.1f), F(0), F(0),
                                      F(0), F(1),  F(0), F(0),    F(0), F(0.2f)};
  std::vector<RefusedRow> rows;
  auto add = [&](int32_t act, std::vector<HostParam> lead, std::vector<HostParam> floats,
                 std::vector<HostParam> tail) {
    std::vector<RefusedRow> made;
    // Only the floats are varied; body ids and flags are put round them afterwards. The one-body
    // point-to-point call has three floats, so it gives nine rows of five parameters: the body,
    // the three floats and the flag.
    AddNonFinite(made, JointKind::P2P, act, floats, true);
    for (RefusedRow& r : made) {
      r.params.insert(r.params.begin(), lead.begin(), lead.end());
      r.params.insert(r.params.end(), tail.begin(), tail.end());
      rows.push_back(r);
    }
  };
  add(action::ConstraintNewPoint2Point, {I(a)}, {F(0), F(1), F(0)}, {I(1)});
  add(action::ConstraintNewPoint2PointTwoBodies, {I(a), I(b)},
      {F(0), F(-1), F(0), F(0), F(1), F(0)}, {I(1)});
  add(action::ConstraintNewHinge, {I(a)}, {F(0), F(1), F(0), F(0), F(0), F(1)}, {I(1), I(0)});
  add(action::ConstraintNewHingeTwoBodies, {I(a), I(b)}, frames, {I(1), I(0)});
  add(action::ConstraintNewSlider, {I(a), I(b)}, frames, {I(1), I(1)});
  add(action::ConstraintNewConeTwist, {I(a)}, {F(0), F(1), F(0), F(0), F(0), F(0)}, {I(1)});
  add(action::ConstraintNewConeTwistTwoBodies, {I(a), I(b)}, frames, {I(1)});
  add(action::ConstraintNewGeneric6DoF, {I(a), I(b)}, frames, {I(1), I(1)});
  // Finite values with an axis that has no direction: zero in the one-body form.
  rows.push_back({JointKind::Hinge, action::ConstraintNewHinge,
                  {I(a), F(0), F(1), F(0), F(0), F(0), F(0), I(1), I(0)}});
  // The same for the second body's axis, the first being a valid (0, 0, 1).
  rows.push_back({JointKind::Hinge, action::ConstraintNewHingeTwoBodies,
                  {I(a), I(b), F(0), F(-1), F(0), F(0), F(0), F(1), F(0), F(1), F(0), F(0), F(0),
                   F(0), I(1), I(0)}});
  // Now the first axis is at fault, not zero but so short that its squared length underflows to 0.
  rows.push_back({JointKind::Hinge, action::ConstraintNewHingeTwoBodies,
                  {I(a), I(b), F(0), F(-1), F(0), F(1e-30f), F(0), F(0), F(0), F(1), F(0), F(0),
                   F(0), F(1), I(1), I(0)}});
  // A body with itself, every value valid.
  auto self = [&](int32_t act, std::vector<HostParam> floats, std::vector<HostParam> tail) {
    std::vector<HostParam> p{I(a), I(a)};
    p.insert(p.end(), floats.begin(), floats.end());
    p.insert(p.end(), tail.begin(), tail.end());
    rows.push_back({JointKind::P2P, act, p});
  };
  // Only the two-body actions are listed, since the others name a single body.
  self(action::ConstraintNewPoint2PointTwoBodies, {F(0), F(-1), F(0), F(0), F(1), F(0)}, {I(1)});
  self(action::ConstraintNewHingeTwoBodies, frames, {I(1), I(0)});
  self(action::ConstraintNewSlider, frames, {I(1), I(1)});
  self(action::ConstraintNewConeTwistTwoBodies, frames, {I(1)});
  self(action::ConstraintNewGeneric6DoF, frames, {I(1), I(1)});
  return rows;
}
