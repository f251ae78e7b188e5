// Constraint actions: the selection, and the settings of the selected constraint (the
// common ones, then each kind's). A setter of a kind does nothing unless the selected
// constraint is of that kind. A NaN never reaches Bullet; nor does an infinite pivot, axis,
// rotation or angle (limits in radians, motor targets): either turns the bodies of the
// island to NaN within a step. Infinite thresholds, impulses, forces and linear limits
// stand for "none" and pass.
#include <cmath>

#include "btBulletDynamicsCommon.h"
#include "constraints.h"
#include "extension.h"

namespace {

// The selected constraint when it is of kind T (type number `type`), else null.
template <class T>
T* Selected(const Extension& e, int type) {
  // static_cast checks nothing at run time, so `type` has to be the number that Bullet gives to T;
  // the wrappers below fix those pairs in one place. With nothing selected the answer is null too,
  // so a single null test in a setter covers both "no selection" and "another kind".
  btTypedConstraint* c = e.selectedConstraint;
  return c && c->getConstraintType() == type ? static_cast<T*>(c) : nullptr;
}

btPoint2PointConstraint* SelectedP2P(const Extension& e) {
  return Selected<btPoint2PointConstraint>(e, POINT2POINT_CONSTRAINT_TYPE);
}
btHingeConstraint* SelectedHinge(const Extension& e) {
  return Selected<btHingeConstraint>(e, HINGE_CONSTRAINT_TYPE);
}
btSliderConstraint* SelectedSlider(const Extension& e) {
  return Selected<btSliderConstraint>(e, SLIDER_CONSTRAINT_TYPE);
}
btConeTwistConstraint* SelectedConeTwist(const Extension& e) {
  return Selected<btConeTwistConstraint>(e, CONETWIST_CONSTRAINT_TYPE);
}
// Bullet's spring variant derives from this class but carries its own number,
// D6_SPRING_CONSTRAINT_TYPE, so it does not match here and the 6-DoF setters leave it alone.
btGeneric6DofConstraint* Selected6Dof(const Extension& e) {
  return Selected<btGeneric6DofConstraint>(e, D6_CONSTRAINT_TYPE);
}

// A motor index of the 6-DoF actions, taken as unsigned: 0-2.
bool MotorIndex(int32_t motor) { return uint32_t(motor) <= 2; }

// The frames of each kind as its setFrames takes them.
const btTransform& FrameA(btHingeConstraint* c) { return c->getAFrame(); }
// Overloads on the kind let SetFrame be written once: hinge and cone-twist call their frames
// AFrame and BFrame, slider and 6-DoF call them frame offsets. Each returns a reference into the
// constraint itself, not a copy. A further kind passed to SetFrame needs its own pair here.
const btTransform& FrameB(btHingeConstraint* c) { return c->getBFrame(); }
const btTransform& FrameA(btConeTwistConstraint* c) { return c->getAFrame(); }
const btTransform& FrameB(btConeTwistConstraint* c) { return c->getBFrame(); }
const btTransform& FrameA(btSliderConstraint* c) { return c->getFrameOffsetA(); }
const btTransform& FrameB(btSliderConstraint* c) { return c->getFrameOffsetB(); }
const btTransform& FrameA(btGeneric6DofConstraint* c) { return c->getFrameOffsetA(); }
const btTransform& FrameB(btGeneric6DofConstraint* c) { return c->getFrameOffsetB(); }

// Pivot setters: the new frame replaces frame A (or B); the other stays as it is.
template <class T>
void SetFrame(T* c, bool frameA, float x, float y, float z, float rx, float ry, float rz) {
  // A null `c` means that the selection is of another kind, which lets callers pass the result of
  // a Selected... wrapper straight in. One bad component rejects the whole call, so a frame is
  // never half replaced.
  if (!c || !AllFinite({x, y, z, rx, ry, rz})) return;
  const btTransform frame = ConstraintFrame(x, y, z, rx, ry, rz);
  if (frameA) {
    // A copy, not a reference: FrameB refers to the constraint's own member and setFrames writes
    // both members, so the frame to keep is taken out by value first. Going through setFrames also
    // lets Bullet refresh what it derives from the frames, which a direct write to one of them
    // would skip.
    const btTransform other = FrameB(c);
    c->setFrames(frame, other);
  } else {
    // The mirror case: frame A is kept and the new one goes second, since setFrames takes A before
    // B.
    const btTransform other = FrameA(c);
    c->setFrames(other, frame);
  }
}

// The slider's float setters share one signature, so each comes in as a member pointer and the
// tests on kind and NaN stay here. Infinity gets through, which suits linear limits and forces;
// the two angular limits have to stop it before they call this.
void SetSlider(const Extension& e, float value, void (btSliderConstraint::*set)(btScalar)) {
  btSliderConstraint* c = SelectedSlider(e);
  if (c && !std::isnan(value)) (c->*set)(value);
}

// A field of the rotational limit motor `motor` of the selected 6-DoF constraint.
void SetRotationalMotor(const Extension& e, int32_t motor, float value,
                        btScalar btRotationalLimitMotor::*field) {
  // The index is tested before the call because Bullet uses it on a three-element array: -1
  // becomes 4294967295 as unsigned and fails just as 3 does. `->*` binds tighter than `=`, so the
  // value lands in the field of that one motor. Infinity passes here as well.
  btGeneric6DofConstraint* c = Selected6Dof(e);
  if (c && MotorIndex(motor) && !std::isnan(value)) c->getRotationalLimitMotor(motor)->*field = value;
}

}  // namespace

// --- common -------------------------------------------------------------------------------

void Extension::ConstraintSelectByID(int32_t id) {
  // An id that is not found leaves the earlier selection in place, so the setters that follow go
  // on acting on the constraint selected before.
  if (btTypedConstraint* c = FindConstraint(id)) selectedConstraint = c;
}

void Extension::ConstraintSetBreakingImpulseThreshold(float value) {
  // Bullet disables a constraint once its applied impulse reaches this threshold, so an infinite
  // one means that it never breaks. ConstraintSetEnabled can turn a broken constraint on again.
  if (selectedConstraint && !std::isnan(value))
    selectedConstraint->setBreakingImpulseThreshold(value);
}

void Extension::ConstraintSetEnabled(int32_t value) {
  // Only 1 enables; 0, 2 and -1 all disable. The other on/off setters below read their flag in the
  // same way.
  if (selectedConstraint) selectedConstraint->setEnabled(value == 1);
}

// Bullet's setParam asserts on the pairs a kind does not serve (in a Release build it
// ignores them or writes a value that the kind never reads): those do nothing.
void Extension::ConstraintSetParam(int32_t param, float value, int32_t axis) {
  btTypedConstraint* c = selectedConstraint;
  // Parameters 1 to 4 are Bullet's ERP, STOP_ERP, CFM and STOP_CFM. Axis -1 is setParam's default,
  // meaning no particular axis; for a 6-DoF 0 to 2 are the linear axes and 3 to 5 the angular
  // ones.
  if (!c || param < 1 || param > 4 || axis < -1 || axis > 5 || std::isnan(value)) return;
  // The last argument is false for a write; ConstraintParam puts the same question with true
  // before it reads.
  if (ServesParam(c, param, axis, false)) c->setParam(param, value, axis);
}

// --- point-to-point -------------------------------------------------------------------------

void Extension::ConstraintP2PSetTau(float value) {
  // The three settings of this kind are written straight into Bullet's public m_setting, with no
  // setter in between. They must be finite, unlike the force limits of the slider and the 6-DoF,
  // where infinity is accepted.
  btPoint2PointConstraint* c = SelectedP2P(*this);
  if (c && std::isfinite(value)) c->m_setting.m_tau = value;
}
void Extension::ConstraintP2PSetImpulseClamp(float value) {
  // Bullet clamps only when this value is above 0, so 0 is the way to ask for no clamp.
  btPoint2PointConstraint* c = SelectedP2P(*this);
  if (c && std::isfinite(value)) c->m_setting.m_impulseClamp = value;
}
void Extension::ConstraintP2PSetDamping(float value) {
  btPoint2PointConstraint* c = SelectedP2P(*this);
  if (c && std::isfinite(value)) c->m_setting.m_damping = value;
}
void Extension::ConstraintP2PSetPivotB(float x, float y, float z) {
  // This kind holds one point in the space of each body and no frames, so there is no rotation to
  // pass and SetFrame does not apply. The other pivot stays where it was, and the solver draws the
  // two points together over the following steps.
  btPoint2PointConstraint* c = SelectedP2P(*this);
  if (c && AllFinite({x, y, z})) c->setPivotB(btVector3(x, y, z));
}
void Extension::ConstraintP2PSetPivotA(float x, float y, float z) {
  btPoint2PointConstraint* c = SelectedP2P(*this);
  if (c && AllFinite({x, y, z})) c->setPivotA(btVector3(x, y, z));
}

// --- hinge ----------------------------------------------------------------------------------

void Extension::ConstraintHingeSetAngularOnly(int32_t value) {
  if (btHingeConstraint* c = SelectedHinge(*this)) c->setAngularOnly(value == 1);
}

void Extension::ConstraintHingeSetAxis(float x, float y, float z) {
  btHingeConstraint* c = SelectedHinge(*this);
  // A named, non-const local, because the hinge's setAxis takes a non-const reference. UsableAxis
  // guards against a vector without a direction: from a zero axis Bullet cannot build the two
  // perpendicular ones, and the frames would fill with NaN.
  btVector3 axis(x, y, z);
  // Bullet rebuilds the rotation of both frames from the new axis and keeps only the pivot point
  // in A, from which it works out the one in B. A rotation given earlier through the pivot setters
  // is lost, so the axis goes first and the pivots after it.
  if (c && AllFinite({x, y, z}) && UsableAxis(axis)) c->setAxis(axis);
}

void Extension::ConstraintHingeSetLimit(float low, float high, float softness, float bias,
                                        float relaxation) {
  btHingeConstraint* c = SelectedHinge(*this);
  // A low limit above the high one leaves the hinge free, which is Bullet's way to switch the
  // limits off, so the order is not checked. Infinity cannot serve for that: Bullet wraps these
  // angles with fmod, which gives NaN for it.
  if (c && AllFinite({low, high, softness, bias, relaxation}))
    c->setLimit(low, high, softness, bias, relaxation);
}

void Extension::ConstraintHingeSetMotor(int32_t value) {
  if (btHingeConstraint* c = SelectedHinge(*this)) c->enableMotor(value == 1);
}

void Extension::ConstraintHingeSetMaxMotorImpulse(float value) {
  btHingeConstraint* c = SelectedHinge(*this);
  if (c && !std::isnan(value)) c->setMaxMotorImpulse(value);
}

// Bullet divides the way to the target by dt: only a finite angle and a positive finite dt
// pass, and a velocity that would still come out infinite (a tiny dt) is not kept.
void Extension::ConstraintHingeSetMotorTarget(float angle, float dt) {
  btHingeConstraint* c = SelectedHinge(*this);
  if (!c || !AllFinite({angle, dt}) || !(dt > 0)) return;
  // Saved so that it can be put back. Bullet sets the velocity to (target - current angle) / dt,
  // with the target first clamped to the hinge's limits: from 0.2 to 0.5 rad with a dt of 0.1
  // gives 3 rad/s, while a dt of 1e-40 overflows a float.
  const btScalar before = c->getMotorTargetVelocity();
  c->setMotorTarget(angle, dt);
  // The velocity is worked out once, from the angle at this moment, so following a target takes a
  // new call as the hinge moves. It also has no effect until ConstraintHingeSetMotor turns the
  // motor on and the maximum impulse is above 0.
  if (!std::isfinite(c->getMotorTargetVelocity())) c->setMotorTargetVelocity(before);
}

void Extension::ConstraintHingeSetPivotB(float x, float y, float z, float rx, float ry, float rz) {
  SetFrame(SelectedHinge(*this), false, x, y, z, rx, ry, rz);
}
void Extension::ConstraintHingeSetPivotA(float x, float y, float z, float rx, float ry, float rz) {
  SetFrame(SelectedHinge(*this), true, x, y, z, rx, ry, rz);
}

// --- slider ---------------------------------------------------------------------------------

void Extension::ConstraintSliderSetLowerLinearLimit(float v) {
  // Bullet reads a lower limit above the upper one as a free axis and equal limits as a locked
  // one. The pair is therefore not compared here, and the two can be set in either order.
  SetSlider(*this, v, &btSliderConstraint::setLowerLinLimit);
}
void Extension::ConstraintSliderSetUpperLinearLimit(float v) {
  SetSlider(*this, v, &btSliderConstraint::setUpperLinLimit);
}
void Extension::ConstraintSliderSetLowerAngularLimit(float v) {
  // SetSlider lets infinity through, so it is stopped here: Bullet wraps the slider's angles into
  // -pi to pi, and wrapping infinity gives NaN.
  if (std::isfinite(v)) SetSlider(*this, v, &btSliderConstraint::setLowerAngLimit);
}
void Extension::ConstraintSliderSetUpperAngularLimit(float v) {
  if (std::isfinite(v)) SetSlider(*this, v, &btSliderConstraint::setUpperAngLimit);
}
void Extension::ConstraintSliderSetSoftnessDirLin(float v) {
  // Softness, restitution and damping come in three groups: motion along or about the slider's
  // axis (Dir), at a limit (Lim) and across the axis (Ortho), each for Lin and Ang. All these
  // setters have the same type, so a mixed-up pointer would still compile; check the name against
  // the pointer when you change one.
  SetSlider(*this, v, &btSliderConstraint::setSoftnessDirLin);
}
void Extension::ConstraintSliderSetRestitutionDirLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionDirLin);
}
void Extension::ConstraintSliderSetDampingDirLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingDirLin);
}
void Extension::ConstraintSliderSetSoftnessDirAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setSoftnessDirAng);
}
void Extension::ConstraintSliderSetRestitutionDirAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionDirAng);
}
void Extension::ConstraintSliderSetDampingDirAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingDirAng);
}
void Extension::ConstraintSliderSetSoftnessLimLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setSoftnessLimLin);
}
void Extension::ConstraintSliderSetRestitutionLimLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionLimLin);
}
void Extension::ConstraintSliderSetDampingLimLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingLimLin);
}
void Extension::ConstraintSliderSetSoftnessLimAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setSoftnessLimAng);
}
void Extension::ConstraintSliderSetRestitutionLimAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionLimAng);
}
void Extension::ConstraintSliderSetDampingLimAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingLimAng);
}
void Extension::ConstraintSliderSetSoftnessOrthoLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setSoftnessOrthoLin);
}
void Extension::ConstraintSliderSetRestitutionOrthoLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionOrthoLin);
}
void Extension::ConstraintSliderSetDampingOrthoLin(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingOrthoLin);
}
void Extension::ConstraintSliderSetSoftnessOrthoAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setSoftnessOrthoAng);
}
void Extension::ConstraintSliderSetRestitutionOrthoAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setRestitutionOrthoAng);
}
void Extension::ConstraintSliderSetDampingOrthoAng(float v) {
  SetSlider(*this, v, &btSliderConstraint::setDampingOrthoAng);
}
void Extension::ConstraintSliderSetPoweredLinMotor(int32_t value) {
  // This setter takes a bool, so it does not fit the btScalar pointer of SetSlider and does its
  // own test of the kind.
  if (btSliderConstraint* c = SelectedSlider(*this)) c->setPoweredLinMotor(value == 1);
}
void Extension::ConstraintSliderSetTargetLinMotorVelocity(float v) {
  // The velocity counts only while the motor is powered and its maximum force is above 0; the
  // three settings are independent and can be made in any order.
  SetSlider(*this, v, &btSliderConstraint::setTargetLinMotorVelocity);
}
void Extension::ConstraintSliderSetMaxLinMotorForce(float v) {
  SetSlider(*this, v, &btSliderConstraint::setMaxLinMotorForce);
}
void Extension::ConstraintSliderSetPoweredAngMotor(int32_t value) {
  if (btSliderConstraint* c = SelectedSlider(*this)) c->setPoweredAngMotor(value == 1);
}
void Extension::ConstraintSliderSetTargetAngMotorVelocity(float v) {
  SetSlider(*this, v, &btSliderConstraint::setTargetAngMotorVelocity);
}
void Extension::ConstraintSliderSetMaxAngMotorForce(float v) {
  SetSlider(*this, v, &btSliderConstraint::setMaxAngMotorForce);
}

void Extension::ConstraintSliderSetPivotB(float x, float y, float z, float rx, float ry, float rz) {
  // A slider moves along the X axis of its frames, so the rotation passed here decides the
  // direction of travel, not just the position of the pivot.
  SetFrame(SelectedSlider(*this), false, x, y, z, rx, ry, rz);
}
void Extension::ConstraintSliderSetPivotA(float x, float y, float z, float rx, float ry, float rz) {
  SetFrame(SelectedSlider(*this), true, x, y, z, rx, ry, rz);
}

// --- cone-twist -----------------------------------------------------------------------------

void Extension::ConstraintConeTwistSetAngularOnly(int32_t value) {
  if (btConeTwistConstraint* c = SelectedConeTwist(*this)) c->setAngularOnly(value == 1);
}

void Extension::ConstraintConeTwistSetDamping(float value) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  if (c && !std::isnan(value)) c->setDamping(value);
}

void Extension::ConstraintConeTwistSetFixThresh(float value) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  if (c && !std::isnan(value)) c->setFixThresh(value);
}

void Extension::ConstraintConeTwistSetLimit(float swing1, float swing2, float twist,
                                            float softness, float bias, float relaxation) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  // The two swings and the twist are angles allowed to either side of the rest pose. Six values go
  // in together or not at all, so a bad softness also leaves the old spans in force.
  if (c && AllFinite({swing1, swing2, twist, softness, bias, relaxation}))
    c->setLimit(swing1, swing2, twist, softness, bias, relaxation);
}

void Extension::ConstraintConeTwistSetMotor(int32_t value) {
  if (btConeTwistConstraint* c = SelectedConeTwist(*this)) c->enableMotor(value == 1);
}

void Extension::ConstraintConeTwistSetMaxMotorImpulse(float value) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  if (c && !std::isnan(value)) c->setMaxMotorImpulse(value);
}

void Extension::ConstraintConeTwistSetMotorTarget(float yaw, float pitch, float roll) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  // Bullet takes the target as a quaternion, expresses it in the constraint's frames and clamps it
  // to the swing and twist limits at the time of the call. Pivots and limits therefore belong
  // before the target; changing them later does not work the stored target out again.
  if (c && AllFinite({yaw, pitch, roll})) c->setMotorTarget(ConeTwistTargetFromEuler(yaw, pitch, roll));
}

void Extension::ConstraintConeTwistSetMotorTargetAxis(float x, float y, float z, float angle) {
  btConeTwistConstraint* c = SelectedConeTwist(*this);
  // Finite numbers are not enough here: without a direction there is no rotation to build. Both
  // target setters overwrite the same stored target, so the last call wins.
  if (c && AllFinite({x, y, z, angle}) && UsableAxis(btVector3(x, y, z)))
    c->setMotorTarget(ConeTwistTargetFromAxis(x, y, z, angle));
}

void Extension::ConstraintConeTwistSetPivotB(float x, float y, float z, float rx, float ry,
                                             float rz) {
  SetFrame(SelectedConeTwist(*this), false, x, y, z, rx, ry, rz);
}
void Extension::ConstraintConeTwistSetPivotA(float x, float y, float z, float rx, float ry,
                                             float rz) {
  SetFrame(SelectedConeTwist(*this), true, x, y, z, rx, ry, rz);
}

// --- generic 6-DoF --------------------------------------------------------------------------

// Axis 1 is the frame's Z, axis 2 its Y: parallel axes leave no X.
void Extension::Constraint6DofSetAxis(float x1, float y1, float z1, float x2, float y2, float z2) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  const btVector3 axis1(x1, y1, z1), axis2(x2, y2, z2);
  if (!c || !AllFinite({x1, y1, z1, x2, y2, z2}) || !UsableAxis(axis1) || !UsableAxis(axis2))
    return;
  // The same product that Bullet forms for its X axis, taken in advance. Axis 1 (0,0,1) with axis
  // 2 (0,1,0) gives (1,0,0), squared length 1, and passes; axis 2 (0,0,2) gives a zero vector and
  // is refused. normalized() would divide by zero on a zero vector, so the UsableAxis tests have
  // to come first.
  const btVector3 x = axis2.normalized().cross(axis1.normalized());
  if (!(x.length2() > SIMD_EPSILON * SIMD_EPSILON)) return;
  // Bullet reads both axes in world space and builds the two frames anew from them, origins
  // included. Pivots set earlier are replaced, so they have to be set after this call.
  c->setAxis(axis1, axis2);
}

void Extension::Constraint6DofSetLinearLowerLimit(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  // This is the same stored vector that Constraint6DofSetTranslationalLimitMotorLowerLimit writes,
  // so of the two actions the later one wins.
  if (c && NoneNaN({x, y, z})) c->setLinearLowerLimit(btVector3(x, y, z));
}

// Also action 165: the translational motor's upper limit is the linear upper limit.
void Extension::Constraint6DofSetLinearUpperLimit(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && NoneNaN({x, y, z})) c->setLinearUpperLimit(btVector3(x, y, z));
}

void Extension::Constraint6DofSetAngularLowerLimit(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  // The three angles go to rotational motors 0, 1 and 2, the fields that the per-motor limit
  // actions write one at a time. This path wraps them into -pi to pi; the per-motor actions store
  // the number as given.
  if (c && AllFinite({x, y, z})) c->setAngularLowerLimit(btVector3(x, y, z));
}

void Extension::Constraint6DofSetAngularUpperLimit(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && AllFinite({x, y, z})) c->setAngularUpperLimit(btVector3(x, y, z));
}

void Extension::Constraint6DofSetTranslationalLimitMotor(int32_t motor, int32_t value) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  // `motor` is the axis here, 0 for X to 2 for Z, and it indexes a plain array of three flags, so
  // the range test has to come before the write.
  if (c && MotorIndex(motor)) c->getTranslationalLimitMotor()->m_enableMotor[motor] = value == 1;
}

void Extension::Constraint6DofSetTranslationalLimitMotorLowerLimit(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && NoneNaN({x, y, z})) c->getTranslationalLimitMotor()->m_lowerLimit = btVector3(x, y, z);
}

// One restitution serves the three axes: the index is not used.
void Extension::Constraint6DofSetTranslationalLimitMotorRestitution(int32_t, float value) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && !std::isnan(value)) c->getTranslationalLimitMotor()->m_restitution = value;
}

void Extension::Constraint6DofSetTranslationalLimitMotorDamping(float value) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  // One damping for the three axes, like the restitution above.
  if (c && !std::isnan(value)) c->getTranslationalLimitMotor()->m_damping = value;
}

void Extension::Constraint6DofSetTranslationalLimitMotorLimitSoftness(float value) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && !std::isnan(value)) c->getTranslationalLimitMotor()->m_limitSoftness = value;
}

void Extension::Constraint6DofSetTranslationalLimitMotorTargetVelocity(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  // Each component counts only on an axis whose motor is enabled and has a maximum force above 0.
  if (c && NoneNaN({x, y, z}))
    c->getTranslationalLimitMotor()->m_targetVelocity = btVector3(x, y, z);
}

void Extension::Constraint6DofSetTranslationalLimitMotorMaxForce(float x, float y, float z) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && NoneNaN({x, y, z})) c->getTranslationalLimitMotor()->m_maxMotorForce = btVector3(x, y, z);
}

void Extension::Constraint6DofSetRotationalLimitMotor(int32_t motor, int32_t value) {
  btGeneric6DofConstraint* c = Selected6Dof(*this);
  if (c && MotorIndex(motor)) c->getRotationalLimitMotor(motor)->m_enableMotor = value == 1;
}

void Extension::Constraint6DofSetRotationalLimitMotorLowLimit(int32_t motor, float value) {
  // Infinity would pass SetRotationalMotor, so the two angle limits refuse it before the call; the
  // fields further down go straight through.
  if (std::isfinite(value))
    SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_loLimit);
}
void Extension::Constraint6DofSetRotationalLimitMotorUpperLimit(int32_t motor, float value) {
  if (std::isfinite(value))
    SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_hiLimit);
}
void Extension::Constraint6DofSetRotationalLimitMotorBounce(int32_t motor, float value) {
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_bounce);
}
void Extension::Constraint6DofSetRotationalLimitMotorDamping(int32_t motor, float value) {
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_damping);
}
void Extension::Constraint6DofSetRotationalLimitMotorLimitSoftness(int32_t motor, float value) {
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_limitSoftness);
}
void Extension::Constraint6DofSetRotationalLimitMotorTargetVelocity(int32_t motor, float value) {
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_targetVelocity);
}
void Extension::Constraint6DofSetRotationalLimitMotorMaxForce(int32_t motor, float value) {
  // Bounds the push of the motor; the MaxLimitForce action below bounds the force used to hold the
  // joint at a limit.
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_maxMotorForce);
}
void Extension::Constraint6DofSetRotationalLimitMotorMaxLimitForce(int32_t motor, float value) {
  SetRotationalMotor(*this, motor, value, &btRotationalLimitMotor::m_maxLimitForce);
}

void Extension::Constraint6DofSetPivotB(float x, float y, float z, float rx, float ry, float rz) {
  SetFrame(Selected6Dof(*this), false, x, y, z, rx, ry, rz);
}
void Extension::Constraint6DofSetPivotA(float x, float y, float z, float rx, float ry, float rz) {
  SetFrame(Selected6Dof(*this), true, x, y, z, rx, ry, rz);
}
