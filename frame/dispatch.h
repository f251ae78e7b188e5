// The routines of Quorvel's three routine tables: each finds its ACE's number in the
// RunData, reads the ACE's parameters from the host as its AceInfo says, calls the bound
// handler on the instance's Extension and hands its result back in the host's form.
#pragma once

#include <cstdint>

#include "handlers.h"
#include "host_records.h"

class Extension;
class ExtensionDescription;

// Quorvel's RunData: the host's 360 bytes, then the instance's Extension.
struct QuorvelRunData {
  HostObjectHeader header;
  uint8_t hostFields[360 - sizeof(HostObjectHeader)];
  Extension* extension;  // null when none could be made
};
static_assert(offsetof(QuorvelRunData, extension) == 360);
static_assert(sizeof(QuorvelRunData) == 364);

inline Extension* ExtensionOf(HostObjectHeader* rd) {
  return rd ? reinterpret_cast<QuorvelRunData*>(rd)->extension : nullptr;
}

// The instance's way to raise its triggered conditions (held by the Extension).
class FrameRuntime {
 public:
  explicit FrameRuntime(HostObjectHeader* rd) : runData(rd) {}
  // The host runs the game's events of that condition before this returns. Inline: the
  // collision tracker raises tens of thousands a frame.
  int32_t GenerateEvent(int32_t condition) {
    HostRunHeader* h = runData ? runData->runHeader : nullptr;
    if (!h || !h->GenerateEvent) return 0;
    return h->GenerateEvent(runData, condition, 0);
  }

  HostObjectHeader* runData;
};

namespace Frame {
int32_t HX_CALL Action(HostObjectHeader* rd, int32_t param1, int32_t param2);
int32_t HX_CALL Condition(HostObjectHeader* rd, int32_t param1, int32_t param2);
int32_t HX_CALL Expression(HostObjectHeader* rd, int32_t param);
}  // namespace Frame

// Reads an action's or condition's parameters with GetActionParameter and calls h.
uint32_t CallWithParameters(const ExtensionDescription& d, AceKind kind, HandlerThunk h,
                            int32_t n, HostObjectHeader* rd, Extension* e);
