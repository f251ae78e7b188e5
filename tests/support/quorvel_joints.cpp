#include "quorvel_joints.h"

using namespace qa;

const char* KindName(JointKind kind) {
  switch (kind) {
    case JointKind::P2P: return "point-to-point";
    case JointKind::Hinge: return "hinge";
    case JointKind::Slider: return "slider";
    case JointKind::ConeTwist: return "cone-twist";
    case JointKind::Dof: return "6-DoF";
  }
  return "";
}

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

bool HasOneBodyForm(JointKind kind) {
  return kind == JointKind::P2P || kind == JointKind::Hinge || kind == JointKind::ConeTwist;
}

JointKind OtherKind(JointKind kind) { return JointKind((int(kind) + 1) % 5); }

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
  return q.Int(expression::ConstraintLastCreatedID);
}

std::vector<int32_t> ReadAll(StandinRuntime* host, const QuorvelCalls& q, int32_t id) {
  std::vector<int32_t> bits;
  auto read = [&](int32_t n, std::vector<HostParam> p) {
    bits.push_back(host->Expression(q.instance(), n, std::move(p)).value);
  };
  auto range = [&](int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
      if (n == expression::ConstraintType$) continue;  // a pointer, not a value
      if (n == expression::ConstraintParam) {
        for (int32_t p = 1; p <= 4; ++p)
          for (int32_t axis = -1; axis <= 5; ++axis) read(n, {I(id), I(p), I(axis)});
      } else if (n == expression::Constraint6DofTranslationalLimitMotor ||
                 n >= expression::Constraint6DofRotationalLimitMotor) {
        for (int32_t motor = 0; motor < 3; ++motor) read(n, {I(id), I(motor)});
      } else {
        read(n, {I(id)});
      }
    }
  };
  range(expression::ConstraintType, expression::ConstraintSliderAngularPos);
  range(expression::ConstraintConeTwistAngularOnly,
        expression::Constraint6DofRotationalLimitMotorMaxLimitForce);
  return bits;
}
