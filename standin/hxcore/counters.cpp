// Counts behind HxStandinGetCounts.

#include "hooks.h"
#include "image.h"

StandinCounts& Counts() {
  static StandinCounts c;
  return c;
}

LiveImageCount::LiveImageCount() { Counts().liveImages += 1; }
// A copy is one more live image, so copying counts too; without this the copy's destructor would
// take the count one too low.
LiveImageCount::LiveImageCount(const LiveImageCount&) { Counts().liveImages += 1; }
LiveImageCount::~LiveImageCount() { Counts().liveImages -= 1; }

HXSTANDIN_API void HxStandinGetCounts(int32_t* liveImages, int32_t* bankLocks,
                                      int32_t* lockedBuffers) {
  // Each pointer may be null, for a caller that wants just some counts.
  if (liveImages) *liveImages = Counts().liveImages;
  if (bankLocks) *bankLocks = Counts().bankLocks;
  if (lockedBuffers) *lockedBuffers = Counts().lockedBuffers;
}
