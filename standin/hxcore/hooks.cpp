
/*
 * Sets the shared switches that the image and surface code consult, and puts switches, bank and
 * editor surfaces back to their defaults together.
 */
#include "hooks.h"

#include "image.h"

void ResetEditorSurface();

HXSTANDIN_API void HxStandinSetPitchZero(int32_t on) { Switches().pitchZero = on != 0; }
HXSTANDIN_API void HxStandinSetPixelPadding(int32_t bytes) {
  Switches().pixelPadding = bytes < 0 ? 0 : bytes;
}
HXSTANDIN_API void HxStandinSetLockFails(int32_t on) { Switches().lockFails = on != 0; }
HXSTANDIN_API void HxStandinSetResourceLoadFails(int32_t on) { Switches().resourceFails = on != 0; }

HXSTANDIN_API void HxStandinReset() {
  // The counts are not assigned here.
  Switches() = StandinSwitches{};
  HxStandinBankClear();
  ResetEditorSurface();
}
