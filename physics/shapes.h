// Shapes: what other families use of the registry's building blocks.
#pragma once

#include "LinearMath/btTransform.h"

// The transform of a compound child: origin, then btQuaternion::setEuler of the angles in
// radians (yaw about Y, pitch about X, roll about Z) written into the basis.
btTransform CompoundChildTransform(float x, float y, float z, float yaw, float pitch, float roll);
