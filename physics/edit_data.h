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

// The record of a new object.
QuorvelEditData DefaultQuorvelEditData();
