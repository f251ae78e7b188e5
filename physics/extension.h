// The physics object's run-time object: one per instance in a running frame. Its
// handlers are member functions bound to the ACEs through the static list that
// ExtensionHandlers() gives (see frame/handlers.h). Each is declared with
// QUORVEL_HANDLER(Name), which takes its signature from its row in physics/res/aces.tbl.
#pragma once

#include <cstdint>

#include "edit_data.h"
#include "frame/dispatch.h"
#include "host_records.h"
#include "quorvel_aces.h"

class Extension {
 public:
  // editData may be null or shorter than the record (then the defaults stand).
  Extension(HostObjectHeader* runData, const void* editData, const CreationRecord* creation);
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  // Once per host frame; 0 asks to be called again.
  int32_t Handle();

  HostObjectHeader* runData;
  HostRunHeader* runHeader;
  FrameRuntime frameRuntime;
  int16_t broadphaseType;
  float timeStep;
  int32_t maxSubSteps;
  int32_t numIterations;
  bool warmStarting;
  bool useCCD;
  bool useSplitImpulse;
  bool autoUpdate;
  float resetGravity[3];
};
