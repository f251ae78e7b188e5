// The record behind every rigid body's user pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "LinearMath/btTransform.h"

class btRigidBody;
class btTypedConstraint;

struct BodyRecord {
  int32_t type = 0;              // collision type, 0..63: row and column of the type table
  int32_t id = -1;               // the body's key in Extension::bodyMap
  void* linkedRecord = nullptr;  // the pose record linked by "Body - Link", or null
  bool inWorld = false;          // added to the world (an add waits while a scope is open)
  bool dead = false;             // deleted: out of the maps, removal and free queued
  // Every live constraint that names the body, whatever its col (constraints.cpp).
  std::vector<btTypedConstraint*> constraints;
};

// The start pose of "Body - New Body": origin, then btQuaternion::setEuler of the angles in
// degrees (yaw about Y, pitch about X, roll about Z). One builder, so that a pose made
// elsewhere from the same numbers rounds the same.
btTransform BodyStartTransform(float x, float y, float z, float yaw, float pitch, float roll);
