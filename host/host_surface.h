// hxcore, the host's run-time library, as the objects call it: imported by ordinal.
// A HostSurface lives in 16 bytes of the caller's storage; its methods are thiscall,
// the free functions stdcall.
#pragma once

#include <cstdint>

#ifdef HXCORE_BUILD
#define HXCORE_API
#else
// Importing modules get dllimport; a build that defines HXCORE_BUILD gets plain declarations, so
// it can define these functions itself.
#define HXCORE_API __declspec(dllimport)
#endif

// The constructor and destructor are imported too, so declaring a surface already calls the host.
// The compiler's implicit copy would duplicate the four words and then destroy both copies, so
// pass surfaces by pointer, as these signatures do.
class HXCORE_API HostSurface {
 public:
  HostSurface();                                            // 264
  ~HostSurface();                                           // 286
  int32_t Create(int32_t width, int32_t height, HostSurface* prototype);   // 372
  int32_t Blit(HostSurface* destination);                   // 342
  int32_t BlitAt(HostSurface* destination, int32_t x, int32_t y, int32_t mode, int32_t,
                 int32_t, int32_t);                         // 344
  int32_t CopyFrom(HostSurface* source, int32_t, int32_t);  // 355
  void Discard();                                           // 401
  int32_t GetWidth();                                       // 585
  int32_t GetHeight();                                      // 520
  int32_t HasAlpha();                                       // 587
  uint32_t GetTransparentColour();                          // 571
  void SetTransparentColour(uint32_t colour);               // 753
  uint8_t* LockBuffer();                                    // 620
  // Unlike UnlockAlpha, the colour unlock takes a pixel pointer, so the caller must still have one
  // after stepping through the rows.
  void UnlockBuffer(uint8_t* pixels);                       // 762
  int32_t GetPitch();                                       // 551
  uint8_t* LockAlpha();                                     // 619
  int32_t GetAlphaPitch();                                  // 462
  void UnlockAlpha();                                       // 761
  int32_t LoadImageResource(void* moduleInstance, int32_t bitmapId, int32_t flags);  // 616

  uint32_t storage[4];
};
// A virtual method would add a 4-byte table pointer on a 32-bit target, making 20 bytes; this
// check stops such a build.
static_assert(sizeof(HostSurface) == 16, "a surface lives in 16 bytes of caller storage");

// A memory file made by CreateMemoryFile; released through its second virtual slot.
struct HostMemoryFile;
struct HostMemoryFileSlots {
  void* slot0;
  // Called by position as the second pointer, so slot0 must stay even though nothing here gives it
  // a type. The object is passed by hand: file->slots->Release(file).
  void(__thiscall* Release)(HostMemoryFile* self);
};
struct HXCORE_API HostMemoryFile {
  // Must stay the first member: the slot table is reached through the pointer at the object's
  // start.
  HostMemoryFileSlots* slots;
  int32_t Reserve(uint32_t byteCount);  // 791
  uint8_t* GetBuffer();                 // 792
};

extern "C" {
// Under stdcall the callee pops the arguments, so the unnamed parameters must stay: dropping one
// would unbalance the stack.
HXCORE_API HostSurface* __stdcall GetEditorSurface(uint32_t editWindowId, int32_t);         // 34
HXCORE_API int32_t __stdcall GetSurfacePrototype(HostSurface** prototype, int32_t bits, int32_t,
                                                 int32_t);                                   // 172
HXCORE_API int32_t __stdcall LockBankImage(uint32_t applicationId, uint32_t imageHandle,
                                           HostSurface* surface, int32_t);                   // 169
HXCORE_API int32_t __stdcall UnlockBankImage(HostSurface* surface);                         // 170
HXCORE_API int32_t __stdcall LoadImageFile(void* imageFilterManager, const char* fileName,
                                           HostSurface* surface, int32_t, int32_t);          // 136
// filterId goes by address and is not const, so kPngFilterId has to be copied into a variable
// first.
HXCORE_API int32_t __stdcall ImportImage(void* imageFilterManager, HostMemoryFile* file,
                                         HostSurface* surface, uint32_t* filterId, int32_t); // 137
HXCORE_API HostMemoryFile* __stdcall CreateMemoryFile();                                    // 638
}

// The filter id ImportImage decodes with: the four bytes "PNG ".
constexpr uint32_t kPngFilterId = uint32_t('P') | uint32_t('N') << 8 | uint32_t('G') << 16 |
                                  uint32_t(' ') << 24;
