// Constraint expressions and conditions: constraints read by id (the selection only for
// "ConstraintSelectedID("). An id that names nothing, or a constraint of another kind,
// gives each row's own answer; nothing here changes anything.
#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "constraints.h"
#include "dynamics_world.h"
#include "extension.h"

namespace {

// The constraint of the id when it is of kind T (type number `type`), else null.
template <class T>
T* Of(const Extension& e, int32_t id, int type) {
  // static_cast checks nothing, so `type` has to be Bullet's number for T; the helpers below keep
  // each class and its number together. A null result means either that the id is unknown or that
  // the kind is different, and callers do not learn which.
  btTypedConstraint* c = e.FindConstraint(id);
  return c && c->getConstraintType() == type ? static_cast<T*>(c) : nullptr;
}

// A value of a constraint of kind T: -1.0 (-1 for flags) for another kind or no constraint.
template <class T, class F>
float KindFloat(const Extension& e, int32_t id, int type, F read) {
  // -1.0 can also be a real value, such as a limit of -1, so a caller who must tell the two apart
  // asks ConstraintIsHinge or one of its neighbours first. `read` runs only on a constraint of the
  // right kind, so the lambdas passed in need no null test.
  T* c = Of<T>(e, id, type);
  return c ? float(read(c)) : -1.0f;
}
template <class T, class F>
int32_t KindFlag(const Extension& e, int32_t id, int type, F read) {
  // Three answers: 1 for on, 0 for off, -1 when there is no such constraint. A caller who only
  // tests for non-zero would take -1 for on.
  T* c = Of<T>(e, id, type);
  return c ? (read(c) ? 1 : 0) : -1;
}

// This and the next helpers bind a class to its type number, so the queries pass only an id and a
// lambda. The class is named explicitly and F is deduced from the lambda.
template <class F>
float P2P(const Extension& e, int32_t id, F read) {
  return KindFloat<btPoint2PointConstraint>(e, id, POINT2POINT_CONSTRAINT_TYPE, read);
}
template <class F>
float Hinge(const Extension& e, int32_t id, F read) {
  return KindFloat<btHingeConstraint>(e, id, HINGE_CONSTRAINT_TYPE, read);
}
template <class F>
int32_t HingeFlag(const Extension& e, int32_t id, F read) {
  return KindFlag<btHingeConstraint>(e, id, HINGE_CONSTRAINT_TYPE, read);
}
template <class F>
float ConeTwist(const Extension& e, int32_t id, F read) {
  return KindFloat<btConeTwistConstraint>(e, id, CONETWIST_CONSTRAINT_TYPE, read);
}
template <class F>
int32_t ConeTwistFlag(const Extension& e, int32_t id, F read) {
  return KindFlag<btConeTwistConstraint>(e, id, CONETWIST_CONSTRAINT_TYPE, read);
}
// A 6-DoF spring constraint has a type number of its own and gives -1.0 here, although its class
// derives from this one.
template <class F>
float Dof(const Extension& e, int32_t id, F read) {
  return KindFloat<btGeneric6DofConstraint>(e, id, D6_CONSTRAINT_TYPE, read);
}

// Bullet's plain slider getters share this non-const signature, so they are passed as member
// pointers. A const getter does not convert to this pointer type, which is why the two position
// queries further down use KindFloat with a lambda.
float Slider(const Extension& e, int32_t id, btScalar (btSliderConstraint::*get)()) {
  return KindFloat<btSliderConstraint>(e, id, SLIDER_CONSTRAINT_TYPE,
                                       [get](btSliderConstraint* c) { return (c->*get)(); });
}
int32_t SliderFlag(const Extension& e, int32_t id, bool (btSliderConstraint::*get)()) {
  return KindFlag<btSliderConstraint>(e, id, SLIDER_CONSTRAINT_TYPE,
                                      [get](btSliderConstraint* c) { return (c->*get)(); });
}

// The 6-DoF vectors read by component.
enum class Limit { LinearLower, LinearUpper, AngularLower, AngularUpper };
float DofLimit(const Extension& e, int32_t id, Limit which, int axis) {
  // Capturing by reference is sound because Dof runs the lambda before it returns; nothing keeps
  // it.
  return Dof(e, id, [&](btGeneric6DofConstraint* c) {
    // Bullet's getters fill a vector handed to them, so `v` starts without values. Each Limit has
    // its case below; a new enumerator without one would leave v[axis] to be read unset.
    btVector3 v;
    switch (which) {
      case Limit::LinearLower: c->getLinearLowerLimit(v); break;
      case Limit::LinearUpper: c->getLinearUpperLimit(v); break;
      case Limit::AngularLower: c->getAngularLowerLimit(v); break;
      case Limit::AngularUpper: c->getAngularUpperLimit(v); break;
    }
    return v[axis];
  });
}
// Reads one component, 0 for X to 2 for Z, of a vector field. The overload after it reads a scalar
// field that the three axes share, and the extra axis argument tells the two apart.
float Translational(const Extension& e, int32_t id, btVector3 btTranslationalLimitMotor::*field,
                    int axis) {
  return Dof(e, id, [&](btGeneric6DofConstraint* c) {
    // The parentheses are needed: [] binds tighter than ->*, so without them the index would apply
    // to the member pointer and not to the vector.
    return (c->getTranslationalLimitMotor()->*field)[axis];
  });
}
float Translational(const Extension& e, int32_t id, btScalar btTranslationalLimitMotor::*field) {
  return Dof(e, id, [&](btGeneric6DofConstraint* c) {
    return c->getTranslationalLimitMotor()->*field;
  });
}
// A field of rotational motor `motor` (0-2, taken as unsigned); -1.0 outside.
float Rotational(const Extension& e, int32_t id, int32_t motor,
                 btScalar btRotationalLimitMotor::*field) {
  // One comparison rejects both sides: -1 turns into 4294967295 as unsigned, and 3 is simply too
  // large. It has to come before the lambda, since Bullet uses the number as an index into three
  // motors.
  if (uint32_t(motor) > 2) return -1.0f;
  return Dof(e, id, [&](btGeneric6DofConstraint* c) {
    return c->getRotationalLimitMotor(motor)->*field;
  });
}

// Frames A and B as each kind holds them; null for a point-to-point (its pivots have no
// rotation) and for kinds the object never makes.
const btTransform* Frame(btTypedConstraint* c, bool frameB) {
  // `c` must not be null. The result is a pointer so that "no frame" has an answer of its own; it
  // points into the constraint, so callers read from it at once and do not keep it.
  switch (c->getConstraintType()) {
    case HINGE_CONSTRAINT_TYPE: {
      auto* h = static_cast<btHingeConstraint*>(c);
      return frameB ? &h->getBFrame() : &h->getAFrame();
    }
    case CONETWIST_CONSTRAINT_TYPE: {
      auto* t = static_cast<btConeTwistConstraint*>(c);
      return frameB ? &t->getBFrame() : &t->getAFrame();
    }
    case SLIDER_CONSTRAINT_TYPE: {
      auto* s = static_cast<btSliderConstraint*>(c);
      return frameB ? &s->getFrameOffsetB() : &s->getFrameOffsetA();
    }
    // Only the plain 6-DoF lands here; the spring variant has another type number and goes to the
    // default.
    case D6_CONSTRAINT_TYPE: {
      auto* d = static_cast<btGeneric6DofConstraint*>(c);
      return frameB ? &d->getFrameOffsetB() : &d->getFrameOffsetA();
    }
    default:
      return nullptr;
  }
}

float Pivot(const Extension& e, int32_t id, bool frameB, int axis) {
  btTypedConstraint* c = e.FindConstraint(id);
  if (!c) return -1.0f;
  // Handled before Frame, which has no answer for this kind. In both branches the coordinate is in
  // the space of the body concerned, not in the world's, so it does not change as the bodies move.
  if (c->getConstraintType() == POINT2POINT_CONSTRAINT_TYPE) {
    auto* p = static_cast<btPoint2PointConstraint*>(c);
    return (frameB ? p->getPivotInB() : p->getPivotInA())[axis];
  }
  // A kind that Frame does not know gives the same -1.0 as an unknown id, and a pivot can really
  // lie at -1, so the number alone does not prove a failure.
  const btTransform* frame = Frame(c, frameB);
  return frame ? frame->getOrigin()[axis] : -1.0f;
}

// Yaw, pitch and roll of a basis (Bullet's getEulerYPR: about Z, Y, X), in degrees.
enum class Angle { Yaw, Pitch, Roll };
float EulerDegrees(const btMatrix3x3& basis, Angle which) {
  // getEulerYPR fills all three outputs in radians, so one is picked and the others are dropped. A
  // quarter turn about Z comes out as a yaw of pi/2 and is returned as 90. Pitch stays between -90
  // and 90; at those two ends yaw and roll are not unique, so they may differ from the angles used
  // to build the frame.
  btScalar yaw, pitch, roll;
  basis.getEulerYPR(yaw, pitch, roll);
  return Degrees(which == Angle::Yaw ? yaw : which == Angle::Pitch ? pitch : roll);
}

float FrameAngle(const Extension& e, int32_t id, bool frameB, Angle which) {
  btTypedConstraint* c = e.FindConstraint(id);
  // Both ways to fail, an unknown id and a kind without frames, meet in the null pointer. Keep in
  // mind that -1 is also a possible angle in degrees.
  const btTransform* frame = c ? Frame(c, frameB) : nullptr;
  return frame ? EulerDegrees(frame->getBasis(), which) : -1.0f;
}

float TargetAngle(const Extension& e, int32_t id, Angle which) {
  return ConeTwist(e, id, [&](btConeTwistConstraint* c) {
    // The target is a quaternion and EulerDegrees wants a matrix, hence the conversion. Bullet
    // keeps the target relative to the constraint's frames and clamped to its limits, so these
    // angles need not equal those that were passed to the setter.
    btMatrix3x3 basis;
    basis.setRotation(c->getMotorTarget());
    return EulerDegrees(basis, which);
  });
}

int32_t BodyIdOf(const btRigidBody& body) {
  // The record is what links a Bullet body to the id that users know; a body without one is
  // reported as -1.
  const BodyRecord* record = Extension::RecordOf(&body);
  return record ? record->id : -1;
}

bool IsType(const Extension& e, int32_t id, int type) {
  // Only the exact type number counts, not the class hierarchy: a 6-DoF spring answers to
  // ConstraintIsD6Spring and not to ConstraintIsD6.
  btTypedConstraint* c = e.FindConstraint(id);
  return c && c->getConstraintType() == type;
}

}  // namespace

// --- conditions -----------------------------------------------------------------------------

bool Extension::ConstraintIsValid(int32_t id) { return FindConstraint(id) != nullptr; }
bool Extension::ConstraintIsEnabled(int32_t id) {
  // False covers both a disabled constraint and an id that names nothing; ConstraintIsValid tells
  // them apart. A constraint that broke under load also reads as disabled, because Bullet breaks
  // it by clearing this flag.
  btTypedConstraint* c = FindConstraint(id);
  return c && c->isEnabled();
}
bool Extension::ConstraintIsP2P(int32_t id) { return IsType(*this, id, POINT2POINT_CONSTRAINT_TYPE); }
bool Extension::ConstraintIsHinge(int32_t id) { return IsType(*this, id, HINGE_CONSTRAINT_TYPE); }
bool Extension::ConstraintIsConeTwist(int32_t id) {
  return IsType(*this, id, CONETWIST_CONSTRAINT_TYPE);
}
bool Extension::ConstraintIsD6(int32_t id) { return IsType(*this, id, D6_CONSTRAINT_TYPE); }
bool Extension::ConstraintIsSlider(int32_t id) { return IsType(*this, id, SLIDER_CONSTRAINT_TYPE); }
bool Extension::ConstraintIsContact(int32_t id) {
  return IsType(*this, id, CONTACT_CONSTRAINT_TYPE);
}
bool Extension::ConstraintIsD6Spring(int32_t id) {
  return IsType(*this, id, D6_SPRING_CONSTRAINT_TYPE);
}

// --- registry and common ----------------------------------------------------------------------

int32_t Extension::ConstraintLastCreatedID() { return nextConstraintId - 1; }

int32_t Extension::ConstraintSelectedID() {
  // The id is stored in the constraint itself, so no search is needed. The pointer is followed
  // without asking the registry, which means that whatever deletes a constraint has to clear the
  // selection when it points there.
  return selectedConstraint ? selectedConstraint->getUserConstraintId() : -1;
}

// The world's list: while a deletion waits for an open scope its entry names nothing (-1);
// a constraint made meanwhile joins the list when the scope closes.
int32_t Extension::ConstraintIDFromIndex(int32_t index) {
  // The bound is the length of the world's list, the array being indexed, and not constraintCount.
  // Without a world there is no list, so every index gives -1.
  if (!world || index < 0 || index >= world->getNumConstraints()) return -1;
  // An index is not a lasting name: Bullet removes an entry by moving the last one into its place,
  // so after a deletion the same index can mean another constraint. A loop that deletes as it goes
  // should collect the ids first or run from the end down.
  btTypedConstraint* c = world->getConstraint(index);
  const int32_t id = c->getUserConstraintId();
  // Comparing the pointers asks for more than "something has this id": the registry must hold this
  // very constraint under it. An entry that the registry has already dropped fails the test, since
  // the lookup no longer returns it.
  return FindConstraint(id) == c ? id : -1;
}

// The object's own counter, not the length of the list that ConstraintIDFromIndex walks, so a loop
// bounded by it has to be ready for -1 answers.
int32_t Extension::NumConstraints() { return constraintCount; }

int32_t Extension::ConstraintType(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // Bullet's own number is passed on unchanged. 0 is free to mean "none", because the numbers of
  // Bullet's constraint kinds start at 3, the point-to-point.
  return c ? c->getConstraintType() : 0;
}

const char* Extension::ConstraintType$(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // -1 matches no case, so an unknown id and a kind that is not listed both end in the empty text.
  // The texts are literals that last for the whole program, so the pointer stays valid and must
  // not be freed.
  switch (c ? c->getConstraintType() : -1) {
    case POINT2POINT_CONSTRAINT_TYPE: return "POINT2POINT";
    case HINGE_CONSTRAINT_TYPE: return "HINGE";
    case CONETWIST_CONSTRAINT_TYPE: return "CONETWIST";
    case D6_CONSTRAINT_TYPE: return "D6";
    case SLIDER_CONSTRAINT_TYPE: return "SLIDER";
    case CONTACT_CONSTRAINT_TYPE: return "CONTACT";
    case D6_SPRING_CONSTRAINT_TYPE: return "D6_SPRING";
    default: return "";
  }
}

int32_t Extension::ConstraintFirstBodyID(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // -1 has two meanings here, no such constraint or a body without a record; ConstraintIsValid
  // separates them.
  return c ? BodyIdOf(c->getRigidBodyA()) : -1;
}
int32_t Extension::ConstraintSecondBodyID(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  return c ? BodyIdOf(c->getRigidBodyB()) : -1;  // Bullet's fixed body has no record
}

// In these calls the flag selects the frame, false for A and true for B, and the last number the
// axis, 0 for X to 2 for Z. Each query looks the id up again, so nothing is cached between them.
float Extension::ConstraintPivotAX(int32_t id) { return Pivot(*this, id, false, 0); }
float Extension::ConstraintPivotAY(int32_t id) { return Pivot(*this, id, false, 1); }
float Extension::ConstraintPivotAZ(int32_t id) { return Pivot(*this, id, false, 2); }
float Extension::ConstraintPivotBX(int32_t id) { return Pivot(*this, id, true, 0); }
float Extension::ConstraintPivotBY(int32_t id) { return Pivot(*this, id, true, 1); }
float Extension::ConstraintPivotBZ(int32_t id) { return Pivot(*this, id, true, 2); }
float Extension::ConstraintPivotAYaw(int32_t id) { return FrameAngle(*this, id, false, Angle::Yaw); }
float Extension::ConstraintPivotAPitch(int32_t id) {
  return FrameAngle(*this, id, false, Angle::Pitch);
}
float Extension::ConstraintPivotARoll(int32_t id) { return FrameAngle(*this, id, false, Angle::Roll); }
float Extension::ConstraintPivotBYaw(int32_t id) { return FrameAngle(*this, id, true, Angle::Yaw); }
float Extension::ConstraintPivotBPitch(int32_t id) {
  return FrameAngle(*this, id, true, Angle::Pitch);
}
float Extension::ConstraintPivotBRoll(int32_t id) { return FrameAngle(*this, id, true, Angle::Roll); }

float Extension::ConstraintAppliedImpulse(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // An unknown id gives 0.0, not the -1.0 of the reads tied to a kind, so it looks like a
  // constraint that carries no load. The value is the one the solver stored last, and the one
  // Bullet compares with the breaking threshold.
  return c ? c->getAppliedImpulse() : 0.0f;
}

float Extension::ConstraintBreakingImpulseThreshold(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // Here too an unknown id gives 0.0. A constraint whose threshold was never set gives a huge
  // number, since by default Bullet makes constraints unbreakable.
  return c ? c->getBreakingImpulseThreshold() : 0.0f;
}

int32_t Extension::ConstraintEnabled(int32_t id) {
  btTypedConstraint* c = FindConstraint(id);
  // && binds tighter than ?:, so a null constraint gives 0. There is no -1 here as there is in the
  // flags of a kind; the test is the one of ConstraintIsEnabled, returned as a number.
  return c && c->isEnabled() ? 1 : 0;
}

// Pairs the kind does not serve give -1.0, as does a point-to-point value never set: Bullet
// leaves its ERP and CFM unset until setParam.
float Extension::ConstraintParam(int32_t id, int32_t param, int32_t axis) {
  if (param < 1 || param > 4 || axis < -1 || axis > 5) return -1.0f;
  btTypedConstraint* c = FindConstraint(id);
  // `true` asks whether the pair can be read; ConstraintSetParam passes false for writing. This
  // has to come before getParam, which asserts on pairs that the kind does not serve.
  if (!c || !ServesParam(c, param, axis, true)) return -1.0f;
  if (c->getConstraintType() == POINT2POINT_CONSTRAINT_TYPE) {
    // This kind has one ERP and one CFM, and the STOP variants are names for the same two values.
    // Parameters 1 and 2 therefore test the ERP flag, 3 and 4 the CFM flag: after setting 1,
    // reading 2 works while reading 3 still gives -1.0. Bullet raises the flag inside setParam,
    // and without it the field holds no defined value.
    const int flag = param <= BT_CONSTRAINT_STOP_ERP ? BT_P2P_FLAGS_ERP : BT_P2P_FLAGS_CFM;
    if (!(static_cast<btPoint2PointConstraint*>(c)->getFlags() & flag)) return -1.0f;
  }
  return c->getParam(param, axis);
}

// --- point-to-point ---------------------------------------------------------------------------

float Extension::ConstraintP2PDamping(int32_t id) {
  // These three read the same m_setting fields that the point-to-point actions write, so a value
  // comes back just as it was set.
  return P2P(*this, id, [](btPoint2PointConstraint* c) { return c->m_setting.m_damping; });
}
float Extension::ConstraintP2PImpulseClamp(int32_t id) {
  return P2P(*this, id, [](btPoint2PointConstraint* c) { return c->m_setting.m_impulseClamp; });
}
float Extension::ConstraintP2PTau(int32_t id) {
  return P2P(*this, id, [](btPoint2PointConstraint* c) { return c->m_setting.m_tau; });
}

// --- hinge ------------------------------------------------------------------------------------

int32_t Extension::ConstraintHingeAngularOnly(int32_t id) {
  return HingeFlag(*this, id, [](btHingeConstraint* c) { return c->getAngularOnly(); });
}
float Extension::ConstraintHingeLimitLow(int32_t id) {
  // The limits come back in radians, wrapped by Bullet into -pi to pi: a low limit set to -4 reads
  // as about 2.28. A low limit above the high one means that the hinge is free.
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getLowerLimit(); });
}
float Extension::ConstraintHingeLimitHigh(int32_t id) {
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getUpperLimit(); });
}
float Extension::ConstraintHingeLimitSoftness(int32_t id) {
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getLimitSoftness(); });
}
float Extension::ConstraintHingeLimitBiasFactor(int32_t id) {
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getLimitBiasFactor(); });
}
float Extension::ConstraintHingeLimitRelaxationFactor(int32_t id) {
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getLimitRelaxationFactor(); });
}
int32_t Extension::ConstraintHingeMotor(int32_t id) {
  return HingeFlag(*this, id, [](btHingeConstraint* c) { return c->getEnableAngularMotor(); });
}
float Extension::ConstraintHingeMaxMotorImpulse(int32_t id) {
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getMaxMotorImpulse(); });
}
float Extension::ConstraintHingeMotorTargetVelocity(int32_t id) {
  // After ConstraintHingeSetMotorTarget this is the velocity worked out from the angle and dt. The
  // target angle itself is not stored by Bullet, so it cannot be read back.
  return Hinge(*this, id, [](btHingeConstraint* c) { return c->getMotorTargetVelocity(); });
}
float Extension::ConstraintHingeAngle(int32_t id) {
  // Bullet works this angle out from the present transforms of the bodies, so it is current even
  // between steps. It is converted to degrees while the hinge limits above stay in radians: at a
  // limit of 1.5708 this reads about 90.
  return Hinge(*this, id, [](btHingeConstraint* c) { return Degrees(c->getHingeAngle()); });
}

// --- slider -----------------------------------------------------------------------------------

float Extension::ConstraintSliderLowerLinLimit(int32_t id) {
  // Returned as held: a lower limit above the upper one means free travel, and an infinite limit
  // reads as infinite.
  return Slider(*this, id, &btSliderConstraint::getLowerLinLimit);
}
float Extension::ConstraintSliderUpperLinLimit(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getUpperLinLimit);
}
float Extension::ConstraintSliderLowerAngLimit(int32_t id) {
  // In radians and wrapped by Bullet into -pi to pi, so a limit set to 4 reads as about -2.28.
  return Slider(*this, id, &btSliderConstraint::getLowerAngLimit);
}
float Extension::ConstraintSliderUpperAngLimit(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getUpperAngLimit);
}
float Extension::ConstraintSliderSoftnessDirLin(int32_t id) {
  // The softness, restitution and damping getters follow the same Dir, Lim and Ortho grouping as
  // the setters. A pointer to the wrong getter would compile and return a plausible number, so
  // each name has to be matched with its setter by eye.
  return Slider(*this, id, &btSliderConstraint::getSoftnessDirLin);
}
float Extension::ConstraintSliderRestitutionDirLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionDirLin);
}
float Extension::ConstraintSliderDampingDirLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingDirLin);
}
float Extension::ConstraintSliderSoftnessDirAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getSoftnessDirAng);
}
float Extension::ConstraintSliderRestitutionDirAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionDirAng);
}
float Extension::ConstraintSliderDampingDirAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingDirAng);
}
float Extension::ConstraintSliderSoftnessLimLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getSoftnessLimLin);
}
float Extension::ConstraintSliderRestitutionLimLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionLimLin);
}
float Extension::ConstraintSliderDampingLimLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingLimLin);
}
float Extension::ConstraintSliderSoftnessLimAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getSoftnessLimAng);
}
float Extension::ConstraintSliderRestitutionLimAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionLimAng);
}
float Extension::ConstraintSliderDampingLimAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingLimAng);
}
float Extension::ConstraintSliderSoftnessOrthoLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getSoftnessOrthoLin);
}
float Extension::ConstraintSliderRestitutionOrthoLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionOrthoLin);
}
float Extension::ConstraintSliderDampingOrthoLin(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingOrthoLin);
}
float Extension::ConstraintSliderSoftnessOrthoAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getSoftnessOrthoAng);
}
float Extension::ConstraintSliderRestitutionOrthoAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getRestitutionOrthoAng);
}
float Extension::ConstraintSliderDampingOrthoAng(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getDampingOrthoAng);
}
int32_t Extension::ConstraintSliderPoweredLinMotor(int32_t id) {
  // The getter returns bool, so it goes through SliderFlag and gives -1, not -1.0, for another
  // kind.
  return SliderFlag(*this, id, &btSliderConstraint::getPoweredLinMotor);
}
float Extension::ConstraintSliderTarLinMotorVelocity(int32_t id) {
  // The velocity asked of the motor, not the speed at which the slider is moving.
  return Slider(*this, id, &btSliderConstraint::getTargetLinMotorVelocity);
}
float Extension::ConstraintSliderMaxLinMotorForce(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getMaxLinMotorForce);
}
int32_t Extension::ConstraintSliderPoweredAngMotor(int32_t id) {
  return SliderFlag(*this, id, &btSliderConstraint::getPoweredAngMotor);
}
float Extension::ConstraintSliderTarAngMotorVelocity(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getTargetAngMotorVelocity);
}
float Extension::ConstraintSliderMaxAngMotorForce(int32_t id) {
  return Slider(*this, id, &btSliderConstraint::getMaxAngMotorForce);
}
float Extension::ConstraintSliderLinearPos(int32_t id) {
  // getLinearPos is const in Bullet, so its pointer does not fit the parameter of Slider. It
  // returns a stored number that Bullet refreshes when it evaluates the slider's limits, so it can
  // lag behind a body that has been moved since.
  return KindFloat<btSliderConstraint>(*this, id, SLIDER_CONSTRAINT_TYPE,
                                       [](btSliderConstraint* c) { return c->getLinearPos(); });
}
float Extension::ConstraintSliderAngularPos(int32_t id) {
  // Also a const getter with a stored value. The angle is in radians, unlike the degrees of
  // ConstraintHingeAngle.
  return KindFloat<btSliderConstraint>(*this, id, SLIDER_CONSTRAINT_TYPE,
                                       [](btSliderConstraint* c) { return c->getAngularPos(); });
}

// --- cone-twist -------------------------------------------------------------------------------

int32_t Extension::ConstraintConeTwistAngularOnly(int32_t id) {
  return ConeTwistFlag(*this, id, [](btConeTwistConstraint* c) { return c->getAngularOnly(); });
}
float Extension::ConstraintConeTwistDamping(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getDamping(); });
}
float Extension::ConstraintConeTwistFixThresh(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getFixThresh(); });
}
float Extension::ConstraintConeTwistSwingSpan1(int32_t id) {
  // The spans are in radians and count to either side, so a span of 0.5 allows about 0.5 each way
  // and 1.0 in total.
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getSwingSpan1(); });
}
float Extension::ConstraintConeTwistSwingSpan2(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getSwingSpan2(); });
}
float Extension::ConstraintConeTwistTwistSpan(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getTwistSpan(); });
}
float Extension::ConstraintConeTwistSoftness(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getLimitSoftness(); });
}
float Extension::ConstraintConeTwistBiasFactor(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getBiasFactor(); });
}
float Extension::ConstraintConeTwistRelaxationFactor(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getRelaxationFactor(); });
}
int32_t Extension::ConstraintConeTwistMotorEnabled(int32_t id) {
  return ConeTwistFlag(*this, id, [](btConeTwistConstraint* c) { return c->isMotorEnabled(); });
}
float Extension::ConstraintConeTwistMaxMotorImpulse(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getMaxMotorImpulse(); });
}
float Extension::ConstraintConeTwistMotorTarYaw(int32_t id) {
  // The yaw, pitch and roll queries give degrees, whereas ConstraintConeTwistAngle gives radians,
  // although they describe the same stored target.
  return TargetAngle(*this, id, Angle::Yaw);
}
float Extension::ConstraintConeTwistMotorTarPitch(int32_t id) {
  return TargetAngle(*this, id, Angle::Pitch);
}
float Extension::ConstraintConeTwistMotorTarRoll(int32_t id) {
  return TargetAngle(*this, id, Angle::Roll);
}
float Extension::ConstraintConeTwistMotorTarAxisX(int32_t id) {
  // Bullet returns a unit vector. A target without rotation has no axis, and Bullet then answers
  // (1, 0, 0), so an X of 1 is only meaningful together with an angle that is not 0.
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getMotorTarget().getAxis().x(); });
}
float Extension::ConstraintConeTwistMotorTarAxisY(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getMotorTarget().getAxis().y(); });
}
float Extension::ConstraintConeTwistMotorTarAxisZ(int32_t id) {
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getMotorTarget().getAxis().z(); });
}
float Extension::ConstraintConeTwistAngle(int32_t id) {
  // The angle of the motor's target about the axis read above, in radians. It is not the present
  // angle between the bodies and does not change as they move.
  return ConeTwist(*this, id, [](btConeTwistConstraint* c) { return c->getMotorTarget().getAngle(); });
}

// --- generic 6-DoF ----------------------------------------------------------------------------

float Extension::Constraint6DofLinearLowerLimitX(int32_t id) {
  // Goes through Bullet's getter to the vector that
  // Constraint6DofTranslationalLimitMotorLowerLimitX reads directly, so the two queries give the
  // same number.
  return DofLimit(*this, id, Limit::LinearLower, 0);
}
float Extension::Constraint6DofLinearLowerLimitY(int32_t id) {
  return DofLimit(*this, id, Limit::LinearLower, 1);
}
float Extension::Constraint6DofLinearLowerLimitZ(int32_t id) {
  return DofLimit(*this, id, Limit::LinearLower, 2);
}
float Extension::Constraint6DofLinearUpperLimitX(int32_t id) {
  return DofLimit(*this, id, Limit::LinearUpper, 0);
}
float Extension::Constraint6DofLinearUpperLimitY(int32_t id) {
  return DofLimit(*this, id, Limit::LinearUpper, 1);
}
float Extension::Constraint6DofLinearUpperLimitZ(int32_t id) {
  return DofLimit(*this, id, Limit::LinearUpper, 2);
}
float Extension::Constraint6DofAngularLowerLimitX(int32_t id) {
  // X, Y and Z are rotational motors 0, 1 and 2: this returns what
  // Constraint6DofRotationalLimitMotorLowLimit gives for motor 0, in radians.
  return DofLimit(*this, id, Limit::AngularLower, 0);
}
float Extension::Constraint6DofAngularLowerLimitY(int32_t id) {
  return DofLimit(*this, id, Limit::AngularLower, 1);
}
float Extension::Constraint6DofAngularLowerLimitZ(int32_t id) {
  return DofLimit(*this, id, Limit::AngularLower, 2);
}
float Extension::Constraint6DofAngularUpperLimitX(int32_t id) {
  return DofLimit(*this, id, Limit::AngularUpper, 0);
}
float Extension::Constraint6DofAngularUpperLimitY(int32_t id) {
  return DofLimit(*this, id, Limit::AngularUpper, 1);
}
float Extension::Constraint6DofAngularUpperLimitZ(int32_t id) {
  return DofLimit(*this, id, Limit::AngularUpper, 2);
}

int32_t Extension::Constraint6DofTranslationalLimitMotor(int32_t id, int32_t motor) {
  // The index is tested before the lookup because the lambda uses it on an array of three flags. A
  // bad index gives the same -1 as a wrong kind.
  if (uint32_t(motor) > 2) return -1;
  return KindFlag<btGeneric6DofConstraint>(*this, id, D6_CONSTRAINT_TYPE, [&](btGeneric6DofConstraint* c) {
    return c->getTranslationalLimitMotor()->m_enableMotor[motor];
  });
}
float Extension::Constraint6DofTranslationalLimitMotorLowerLimitX(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_lowerLimit, 0);
}
float Extension::Constraint6DofTranslationalLimitMotorLowerLimitY(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_lowerLimit, 1);
}
float Extension::Constraint6DofTranslationalLimitMotorLowerLimitZ(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_lowerLimit, 2);
}
float Extension::Constraint6DofTranslationalLimitMotorUpperLimitX(int32_t id) {
  // Reads the vector that Constraint6DofSetLinearUpperLimit writes, since a 6-DoF keeps its linear
  // limits inside the translational motor.
  return Translational(*this, id, &btTranslationalLimitMotor::m_upperLimit, 0);
}
float Extension::Constraint6DofTranslationalLimitMotorUpperLimitY(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_upperLimit, 1);
}
float Extension::Constraint6DofTranslationalLimitMotorUpperLimitZ(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_upperLimit, 2);
}
float Extension::Constraint6DofTranslationalLimitMotorRestitution(int32_t id) {
  // Restitution, damping and softness exist once for the three axes, so these queries have no axis
  // and use the scalar overload of Translational.
  return Translational(*this, id, &btTranslationalLimitMotor::m_restitution);
}
float Extension::Constraint6DofTranslationalLimitMotorDamping(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_damping);
}
float Extension::Constraint6DofTranslationalLimitMotorLimitSoftness(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_limitSoftness);
}
float Extension::Constraint6DofTranslationalLimitMotorTarVelocityX(int32_t id) {
  // The velocity asked of the motor on this axis, not a measured one; it is returned even while
  // that motor is off.
  return Translational(*this, id, &btTranslationalLimitMotor::m_targetVelocity, 0);
}
float Extension::Constraint6DofTranslationalLimitMotorTarVelocityY(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_targetVelocity, 1);
}
float Extension::Constraint6DofTranslationalLimitMotorTarVelocityZ(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_targetVelocity, 2);
}
float Extension::Constraint6DofTranslationalLimitMotorMaxForceX(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_maxMotorForce, 0);
}
float Extension::Constraint6DofTranslationalLimitMotorMaxForceY(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_maxMotorForce, 1);
}
float Extension::Constraint6DofTranslationalLimitMotorMaxForceZ(int32_t id) {
  return Translational(*this, id, &btTranslationalLimitMotor::m_maxMotorForce, 2);
}

int32_t Extension::Constraint6DofRotationalLimitMotor(int32_t id, int32_t motor) {
  // Tested here because this query goes to KindFlag directly; the float queries below get the same
  // test from Rotational.
  if (uint32_t(motor) > 2) return -1;
  return KindFlag<btGeneric6DofConstraint>(*this, id, D6_CONSTRAINT_TYPE, [&](btGeneric6DofConstraint* c) {
    return c->getRotationalLimitMotor(motor)->m_enableMotor;
  });
}
float Extension::Constraint6DofRotationalLimitMotorLowLimit(int32_t id, int32_t motor) {
  // In radians, just as stored: a limit set through the per-motor action comes back unwrapped, one
  // set through Constraint6DofSetAngularLowerLimit comes back within -pi to pi.
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_loLimit);
}
float Extension::Constraint6DofRotationalLimitMotorUpperLimit(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_hiLimit);
}
float Extension::Constraint6DofRotationalLimitMotorBounce(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_bounce);
}
float Extension::Constraint6DofRotationalLimitMotorDamping(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_damping);
}
float Extension::Constraint6DofRotationalLimitMotorLimitSoftness(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_limitSoftness);
}
float Extension::Constraint6DofRotationalLimitMotorTarVelocity(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_targetVelocity);
}
float Extension::Constraint6DofRotationalLimitMotorMaxMotorForce(int32_t id, int32_t motor) {
  // The bound on the motor's own push, separate from the next query, which is the bound on the
  // force at a limit.
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_maxMotorForce);
}
float Extension::Constraint6DofRotationalLimitMotorMaxLimitForce(int32_t id, int32_t motor) {
  return Rotational(*this, id, motor, &btRotationalLimitMotor::m_maxLimitForce);
}
