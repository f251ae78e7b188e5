
/*
 * Exported test hooks that write the switches the surface code reads; the reset also empties the
 * bank and clears the editor surface.
 */
#include "hooks.h"

#include "image.h"

void ResetEditorSurface();

HXSTANDIN_API void HxStandinSetPitch(int32_t on, int32_t pitch) {
  Switches().pitchSet = on != 0;
  Switches().pitch = pitch;
}
HXSTANDIN_API void HxStandinSetLockFails(int32_t on) { Switches().lockFails = on != 0; }
HXSTANDIN_API void HxStandinSetResourceLoadFails(int32_t on) { Switches().resourceFails = on != 0; }

HXSTANDIN_API void HxStandinReset() {
  Switches() = StandinSwitches{};
  HxStandinBankClear();
  ResetEditorSurface();
}
