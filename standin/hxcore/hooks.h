// Test hooks of the stand-in hxcore, exported by name (the real library has none).
#pragma once

#include <cstdint>

#ifdef HXCORE_BUILD
#define HXSTANDIN_API extern "C" __declspec(dllexport)
#else
#define HXSTANDIN_API extern "C" __declspec(dllimport)
#endif

// Puts a width x height image (B, G, R, A bytes, rows without gaps) into the bank;
// alpha (one byte a pixel) gives it an alpha plane when not null.
HXSTANDIN_API void HxStandinBankPut(uint32_t applicationId, uint32_t imageHandle, int32_t width,
                                    int32_t height, const uint8_t* bgra, const uint8_t* alpha,
                                    uint32_t transparent);
HXSTANDIN_API void HxStandinBankClear();
// GetPitch answers pitch while on, whatever the image; LockBuffer's rows stay width * 4
// bytes without gaps, as the host's do.
HXSTANDIN_API void HxStandinSetPitch(int32_t on, int32_t pitch);
// LockBuffer answers null while on.
HXSTANDIN_API void HxStandinSetLockFails(int32_t on);
// LoadImageResource answers 0 while on.
HXSTANDIN_API void HxStandinSetResourceLoadFails(int32_t on);
// The surface GetEditorSurface gives for editWindowId (null: none).
HXSTANDIN_API void HxStandinSetEditorSurface(uint32_t editWindowId, void* surface);
// Images alive, bank images attached and not unlocked, pixel buffers locked and not
// unlocked: a module that balances its calls leaves the last two as it found them.
HXSTANDIN_API void HxStandinGetCounts(int32_t* liveImages, int32_t* bankLocks,
                                      int32_t* lockedBuffers);
// Back to the defaults: no switches, empty bank, no editor surface.
HXSTANDIN_API void HxStandinReset();
