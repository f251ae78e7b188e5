// Paxtrel: camera-facing textured sprites in 3D, placed as BindRecords, depth-sorted,
// animated and drawn into the current OpenGL context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bind_record.h"
#include "host_records.h"

constexpr uint32_t kPaxtrelId = FourCC("PXTR");

// One vertex of a sprite's quad, the format of its vertex buffer.
struct SpriteVertex {
  float s, t;  // +0, +4
  float x, y;  // +8, +12: in the sprite's plane, z is 0
};
static_assert(offsetof(SpriteVertex, s) == 0);
static_assert(offsetof(SpriteVertex, t) == 4);
static_assert(offsetof(SpriteVertex, x) == 8);
static_assert(offsetof(SpriteVertex, y) == 12);
static_assert(sizeof(SpriteVertex) == 16);

// A sprite: a grid of texture handles (direction-major) sharing one quad.
struct SpriteRecord {
  char* name;
  int32_t directions;
  int32_t framesPerDirection;
  uint32_t* textures;
  float angleOffset;
  uint32_t vertexBuffer;
  SpriteVertex quad[4];
  SpriteRecord* prev;
  SpriteRecord* next;
  // While its texture requests run the record must outlive a deletion from inside them.
  int32_t filling;
  int32_t deleted;
};

// Larger grids are refused: each cell costs a request event and four bytes.
constexpr int64_t kMaxSpriteCells = 1 << 16;

struct PaxtrelRunData {
  HostObjectHeader header;
  int32_t depthSorting;          // +184
  int32_t spriteCount;           // +188
  SpriteRecord* firstSprite;     // +192: newest first
  SpriteRecord* selectedSprite;  // +196
  int32_t requestedTexture;      // +200: grid index during a texture request
  uint32_t passedTexture;        // +204: the game's answer to it
  int32_t objectCount;           // +208
  BindRecord* firstObject;       // +212
  BindRecord* selectedObject;    // +216
  BindRecord* freeRecords;       // +220: pool of removed records, most recent first
};
static_assert(offsetof(PaxtrelRunData, depthSorting) == 184);
static_assert(offsetof(PaxtrelRunData, spriteCount) == 188);
static_assert(offsetof(PaxtrelRunData, firstSprite) == 192);
static_assert(offsetof(PaxtrelRunData, selectedSprite) == 196);
static_assert(offsetof(PaxtrelRunData, requestedTexture) == 200);
static_assert(offsetof(PaxtrelRunData, passedTexture) == 204);
static_assert(offsetof(PaxtrelRunData, objectCount) == 208);
static_assert(offsetof(PaxtrelRunData, firstObject) == 212);
static_assert(offsetof(PaxtrelRunData, selectedObject) == 216);
static_assert(offsetof(PaxtrelRunData, freeRecords) == 220);
static_assert(sizeof(PaxtrelRunData) == 224);

// Stored in the game file, version 1.
struct PaxtrelEditData {
  EditHeader header;
  int32_t depthSorting;  // +20
};
static_assert(offsetof(PaxtrelEditData, depthSorting) == 20);
static_assert(sizeof(PaxtrelEditData) == 24);

constexpr uint32_t kDepthSortingProperty = 0x80001;

// --- sprites ------------------------------------------------------------------------------
bool LoadBufferEntryPoints();
bool CreateSprite(PaxtrelRunData* rd, const char* name, int32_t directions,
                  int32_t framesPerDirection, float width, float height, float hotspotX,
                  float hotspotY);
SpriteRecord* FindSprite(PaxtrelRunData* rd, const char* name);
void DeleteSprite(PaxtrelRunData* rd, SpriteRecord* sprite);
void DeleteSpriteRecords(PaxtrelRunData* rd);
void FillQuad(SpriteVertex quad[4], float width, float height, float hotspotX, float hotspotY);

// --- objects ------------------------------------------------------------------------------
BindRecord* AddObjectRecord(PaxtrelRunData* rd, SpriteRecord* sprite);
void RemoveObjectRecord(PaxtrelRunData* rd, BindRecord* record);
void RemoveAllObjectRecords(PaxtrelRunData* rd);
void FreeObjectPool(PaxtrelRunData* rd);
void SelectObjectById(PaxtrelRunData* rd, uint32_t id);
void RaiseObjectLoop(PaxtrelRunData* rd);
// Removes every object that shows sprite.
void RemoveObjectsOfSprite(PaxtrelRunData* rd, SpriteRecord* sprite);
void __cdecl RemoveObjectCallback(BindRecord* record);

// A walk over the object list that runs game events (or other callers) between steps:
// a removal moves `next` on past the removed record, so the walk never visits it.
struct ObjectWalk {
  BindRecord* next;
  ObjectWalk* outer;
};
void BeginObjectWalk(ObjectWalk* walk, BindRecord* first);
void EndObjectWalk(ObjectWalk* walk);
// The next record of the walk (taken before anything else happens to it), or null.
BindRecord* TakeNextObject(ObjectWalk* walk);

// Instances alive in this module: the remove callback accepts only their records.
void RegisterInstance(PaxtrelRunData* rd);
void UnregisterInstance(PaxtrelRunData* rd);
bool IsLiveInstance(const void* rd);

// --- the order array beside the object list ---------------------------------------------
// One entry per live object, in list order while `current`; the key is filled by the sort.
struct DepthEntry {
  float key;
  BindRecord* record;
};
struct ObjectOrder {
  const PaxtrelRunData* owner;
  DepthEntry* entries;
  DepthEntry* scratch;  // the other half of the sort's merges
  int32_t count;
  int32_t capacity;
  bool current;      // false once objects were added or removed: rebuilt on next use
  uint32_t changes;  // moves on with every change of the list, so a walk can tell
};
// The instance's order, or null when it has none (no object was ever added).
ObjectOrder* FindObjectOrder(const PaxtrelRunData* rd);
// Room for count objects, made before an object is added; false when there is none.
bool ReserveObjectOrder(const PaxtrelRunData* rd, int32_t count);
// An object was added or removed.
void NoteObjectListChange(const PaxtrelRunData* rd);
void DeleteObjectOrder(const PaxtrelRunData* rd);
// The order in list order, rebuilt from the list when stale; null when there is none.
ObjectOrder* CurrentObjectOrder(PaxtrelRunData* rd);
// Links the list in the order's order.
void RelinkObjectList(PaxtrelRunData* rd, ObjectOrder* order);

// How many records ahead a walk over the order asks for its records' memory.
constexpr int32_t kPrefetchAhead = 8;
// An explicit prefetcht0: for this target the compiler's builtin emits nothing.
inline void PrefetchLine(const void* p) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  (void)p;
#endif
}

// --- render pass --------------------------------------------------------------------------
void BeginSpriteState();
void DrawAllObjects(PaxtrelRunData* rd);
void EndSpriteState();
void CameraFacingMatrix(const float m[16], float c[16]);
// Degrees between -180 and 180.
float CameraYaw(const float m[16]);
void SortObjectsByDepth(PaxtrelRunData* rd, int axis, bool descending);
void DrawSprite(const SpriteRecord* sprite, float cameraYaw, float objectAngle, int32_t frame);
// The grid cell an object shows; out-of-range or non-finite input gives cell 0 of its kind.
int32_t ChooseDirection(int32_t directions, float objectAngle, float cameraYaw, float angleOffset);
int32_t ChooseFrame(int32_t framesPerDirection, int32_t frame);
// Truncates towards zero; NaN gives 0, values beyond the range saturate.
int32_t SaturatingTruncate(double value);

// --- animation ----------------------------------------------------------------------------
void StartAnimation(PaxtrelRunData* rd, float start, float end, float speed, int32_t loops);
void StepAnimations(PaxtrelRunData* rd);
