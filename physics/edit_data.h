// Quorvel's stored settings of its dynamics world, as the game file holds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_records.h"

struct QuorvelEditData {
  EditHeader header;
  int16_t broadphase;       // 0 "Dynamic AABB Tree", 1 "Sweep and Prune"
  uint16_t alignment;
  float worldMin[3];
  float worldMax[3];
  float gravity[3];
  float timeStep;
  int32_t maxSubSteps;
  int32_t numIterations;
  int32_t warmStarting;     // check boxes: only 1 is on
  int32_t useCCD;
  int32_t useSplitImpulse;
  int32_t autoUpdate;
  uint8_t editMenus[24];    // the editor's scratch bytes, never read at run time
};
static_assert(offsetof(QuorvelEditData, broadphase) == 20);
static_assert(offsetof(QuorvelEditData, worldMin) == 24);
static_assert(offsetof(QuorvelEditData, worldMax) == 36);
static_assert(offsetof(QuorvelEditData, gravity) == 48);
static_assert(offsetof(QuorvelEditData, timeStep) == 60);
static_assert(offsetof(QuorvelEditData, maxSubSteps) == 64);
static_assert(offsetof(QuorvelEditData, numIterations) == 68);
static_assert(offsetof(QuorvelEditData, warmStarting) == 72);
static_assert(offsetof(QuorvelEditData, useCCD) == 76);
static_assert(offsetof(QuorvelEditData, useSplitImpulse) == 80);
static_assert(offsetof(QuorvelEditData, autoUpdate) == 84);
static_assert(offsetof(QuorvelEditData, editMenus) == 88);
static_assert(sizeof(QuorvelEditData) == 112);

// The scratch bytes that older editors kept their menus in; the editor keeps them zero.
constexpr uint32_t kEditMenusOffset = offsetof(QuorvelEditData, editMenus);
constexpr uint32_t kEditMenusSize = sizeof(QuorvelEditData::editMenus);

// The record of a new object: the defaults every reader of a missing or short record uses.
inline QuorvelEditData DefaultQuorvelEditData() {
  QuorvelEditData d{};
  d.header.editSize = sizeof d;
  d.broadphase = 0;
  for (int i = 0; i < 3; ++i) {
    d.worldMin[i] = -1000.0f;
    d.worldMax[i] = 1000.0f;
  }
  d.gravity[1] = -10.0f;
  d.timeStep = 0.02f;
  d.maxSubSteps = 5;
  d.numIterations = 10;
  d.warmStarting = 1;
  d.useCCD = 1;
  return d;
}

// Property-sheet ids of the fields (physics/property_sheet.cpp); 0x80001 is the group title.
constexpr uint32_t kPropGroup = 0x80001;
constexpr uint32_t kPropBroadphase = 0x80002;
constexpr uint32_t kPropWorldMinX = 0x80003;   // world box: min x, y, z, then max x, y, z
constexpr uint32_t kPropWorldMaxZ = 0x80008;
constexpr uint32_t kPropGravityX = 0x80009;
constexpr uint32_t kPropTimeStep = 0x8000c;    // the last of the float fields
constexpr uint32_t kPropMaxSubSteps = 0x8000d;
constexpr uint32_t kPropNumIterations = 0x8000e;
constexpr uint32_t kPropWarmStarting = 0x8000f;  // the four check boxes, in field order
constexpr uint32_t kPropAutoUpdate = 0x80012;

// Where a property's field lies: floats from 24, the two integers, the check boxes from 72.
constexpr size_t FloatFieldOffset(uint32_t id) { return 24 + 4 * size_t(id - kPropWorldMinX); }
constexpr size_t IntegerFieldOffset(uint32_t id) { return id == kPropMaxSubSteps ? 64 : 68; }
constexpr size_t CheckFieldOffset(uint32_t id) { return 72 + 4 * size_t(id - kPropWarmStarting); }
static_assert(FloatFieldOffset(kPropWorldMinX) == offsetof(QuorvelEditData, worldMin));
static_assert(FloatFieldOffset(kPropWorldMaxZ) == offsetof(QuorvelEditData, worldMax) + 8);
static_assert(FloatFieldOffset(kPropGravityX) == offsetof(QuorvelEditData, gravity));
static_assert(FloatFieldOffset(kPropTimeStep) == offsetof(QuorvelEditData, timeStep));
static_assert(IntegerFieldOffset(kPropMaxSubSteps) == offsetof(QuorvelEditData, maxSubSteps));
static_assert(IntegerFieldOffset(kPropNumIterations) == offsetof(QuorvelEditData, numIterations));
static_assert(CheckFieldOffset(kPropWarmStarting) == offsetof(QuorvelEditData, warmStarting));
static_assert(CheckFieldOffset(kPropAutoUpdate) == offsetof(QuorvelEditData, autoUpdate));
