// The record of one placed Paxtrel object. Its address is the object's ID; another module
// (a binder, such as the physics object) may link to it, write its pose and hand it a
// callback, so every offset here is fixed across separately built modules.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "records shared between modules are 32-bit");

struct BindRecord;
struct SpriteRecord;

// Both callbacks take the record's address and leave it for the caller to remove.
typedef void(__cdecl* BindCallback)(BindRecord* record);

// "BIND" read as a big-endian number: bytes 0x44 0x4E 0x49 0x42 in memory.
constexpr uint32_t kBindRecordMagic = 0x42494E44;

struct BindRecord {
  uint32_t magic;               // +0: kBindRecordMagic while live, 0 once removed
  uint32_t reserved;            // +4: 1
  int32_t bound;                // +8: the binder's flag, 1 while linked
  void* owner;                  // +12: the owning Paxtrel instance's RunData
  void* binder;                 // +16: the binder's context
  BindCallback unbindCallback;  // +20: set by the binder; called when the owner removes a bound record
  BindCallback removeCallback;  // +24: the owner's; a binder calls it to have the record removed
  float x, y, z;                // +28, +32, +36
  float rotationX;              // +40: degrees, written by the binder only
  float rotationY;              // +44: degrees, the object's angle
  float rotationZ;              // +48: degrees, written by the binder only
  float scaleX, scaleY, scaleZ; // +52, +56, +60
  int32_t visible;              // +64
  int32_t blendMode;            // +68: 0 alpha, otherwise additive
  float alpha;                  // +72
  int32_t animating;            // +76: 1 while an animation runs
  int32_t loopsLeft;            // +80: negative plays forever
  float animStart;              // +84
  float animEnd;                // +88: exclusive
  float frame;                  // +92
  float speed;                  // +96: frames per host frame
  SpriteRecord* sprite;         // +100
  BindRecord* prev;             // +104
  BindRecord* next;             // +108: in the object list, or in the pool
};
static_assert(offsetof(BindRecord, magic) == 0);
static_assert(offsetof(BindRecord, reserved) == 4);
static_assert(offsetof(BindRecord, bound) == 8);
static_assert(offsetof(BindRecord, owner) == 12);
static_assert(offsetof(BindRecord, binder) == 16);
static_assert(offsetof(BindRecord, unbindCallback) == 20);
static_assert(offsetof(BindRecord, removeCallback) == 24);
static_assert(offsetof(BindRecord, x) == 28);
static_assert(offsetof(BindRecord, y) == 32);
static_assert(offsetof(BindRecord, z) == 36);
static_assert(offsetof(BindRecord, rotationX) == 40);
static_assert(offsetof(BindRecord, rotationY) == 44);
static_assert(offsetof(BindRecord, rotationZ) == 48);
static_assert(offsetof(BindRecord, scaleX) == 52);
static_assert(offsetof(BindRecord, scaleY) == 56);
static_assert(offsetof(BindRecord, scaleZ) == 60);
static_assert(offsetof(BindRecord, visible) == 64);
static_assert(offsetof(BindRecord, blendMode) == 68);
static_assert(offsetof(BindRecord, alpha) == 72);
static_assert(offsetof(BindRecord, animating) == 76);
static_assert(offsetof(BindRecord, loopsLeft) == 80);
static_assert(offsetof(BindRecord, animStart) == 84);
static_assert(offsetof(BindRecord, animEnd) == 88);
static_assert(offsetof(BindRecord, frame) == 92);
static_assert(offsetof(BindRecord, speed) == 96);
static_assert(offsetof(BindRecord, sprite) == 100);
static_assert(offsetof(BindRecord, prev) == 104);
static_assert(offsetof(BindRecord, next) == 108);
static_assert(sizeof(BindRecord) == 112);
