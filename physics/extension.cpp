#include "extension.h"

#include <cstring>
#include <new>

#include "frame/extension_link.h"

QuorvelEditData DefaultQuorvelEditData() {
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

// The host's record, or the defaults when it is missing or too short to hold the settings.
static QuorvelEditData SettingsFrom(const void* editData) {
  QuorvelEditData d = DefaultQuorvelEditData();
  if (editData) {
    uint32_t size = static_cast<const EditHeader*>(editData)->editSize;
    if (size >= offsetof(QuorvelEditData, editMenus))
      std::memcpy(&d, editData, offsetof(QuorvelEditData, editMenus));
  }
  return d;
}

Extension::Extension(HostObjectHeader* rd, const void* editData, const CreationRecord*)
    : runData(rd), runHeader(rd ? rd->runHeader : nullptr), frameRuntime(rd) {
  QuorvelEditData s = SettingsFrom(editData);
  broadphaseType = s.broadphase;
  timeStep = s.timeStep;
  maxSubSteps = s.maxSubSteps;
  numIterations = s.numIterations;
  warmStarting = s.warmStarting == 1;
  useCCD = s.useCCD == 1;
  useSplitImpulse = s.useSplitImpulse == 1;
  autoUpdate = s.autoUpdate == 1;
  for (int i = 0; i < 3; ++i) resetGravity[i] = s.gravity[i];
}

int32_t Extension::Handle() { return 0; }

Extension* NewExtension(HostObjectHeader* rd, void* editData, CreationRecord* creation) {
  try {
    return new (std::nothrow) Extension(rd, editData, creation);
  } catch (...) {
    return nullptr;
  }
}

void DeleteExtension(Extension* e) { delete e; }

int32_t HandleExtension(Extension* e) { return e->Handle(); }
