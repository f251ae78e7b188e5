// The record behind every rigid body's user pointer.
#pragma once

#include <cstdint>

#include "LinearMath/btTransform.h"

class btRigidBody;

struct BodyRecord {
  int32_t type = 0;              // collision type, 0..63: row and column of the type table
  int32_t id = -1;               // the body's key in Extension::bodyMap
  void* linkedRecord = nullptr;  // the pose record linked by "Body - Link", or null
  uint32_t linkedMagic = 0;      // its kind when it was linked: a record changing kind is let go
  bool inWorld = false;          // added to the world (an add waits while a scope is open)
  bool dead = false;             // deleted: out of the maps, removal and free queued
};

// The start pose of "Body - New Body": origin, then btQuaternion::setEuler of the angles in
// degrees (yaw about Y, pitch about X, roll about Z). One builder, so that a pose made
// elsewhere from the same numbers rounds the same.
btTransform BodyStartTransform(float x, float y, float z, float yaw, float pitch, float roll);
