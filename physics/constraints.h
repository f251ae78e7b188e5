// Frames, axes and motor targets of constraints. One builder of each, so that a constraint
// made elsewhere from the same numbers rounds the same.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "LinearMath/btQuaternion.h"
#include "LinearMath/btTransform.h"

// A pivot frame: the identity, its basis from btMatrix3x3::setEulerZYX with the rotation
// in radians (about X, then Y, then Z), its origin at the pivot.
btTransform ConstraintFrame(float x, float y, float z, float rotX, float rotY, float rotZ);

// Cone-twist motor targets from degrees: btQuaternion::setEuler (yaw about Y, pitch about
// X, roll about Z), or btQuaternion::setRotation about an axis.
btQuaternion ConeTwistTargetFromEuler(float yaw, float pitch, float roll);
btQuaternion ConeTwistTargetFromAxis(float x, float y, float z, float angle);

// Parameter checks. A NaN reaches every body of the constraint's island within a step;
// an infinite pivot, axis or angle does the same.
inline bool NoneNaN(std::initializer_list<float> values) {
  for (float v : values)
    if (std::isnan(v)) return false;
  return true;
}
inline bool AllFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// An axis Bullet can turn into a basis: finite, and long enough (and short enough) that its
// squared length is far from the ends of the float range. A zero axis gives NaN frames.
bool UsableAxis(const btVector3& axis);

class btTypedConstraint;

// The (parameter, axis) pairs of "Constraint - Set Param" and "ConstraintParam(" that the
// kind's setParam (reading: getParam) serves, parameter 1-4 and axis -1-5 given; Bullet
// answers the others with 0 or the largest float, or asserts on them.
bool ServesParam(const btTypedConstraint* c, int32_t param, int32_t axis, bool reading);
