// Paxtrel's conditions, actions and expressions, and its routine tables.
#include "gl_buffers.h"
#include "object_template.h"
#include "paxtrel.h"
#include "paxtrel_aces.h"

static PaxtrelRunData* P(HostObjectHeader* rd) { return RunDataOf<PaxtrelRunData>(rd); }
// A text parameter arrives as its address in an int32_t. That holds a whole pointer only because
// the module is 32-bit.
static const char* TextOf(int32_t param) { return reinterpret_cast<const char*>(intptr_t(param)); }

// --- sprites ----------------------------------------------------------------------------

static int32_t HX_CALL NewSprite(HostObjectHeader* rd, int32_t, int32_t) {
  // The parameters are fetched one after another without an index, so the order of these
  // statements is the order of the parameters. Fetching them inside the CreateSprite call would
  // leave that order to the compiler.
  const char* name = ActionParamText(rd);
  int32_t directions = ActionParamInt(rd);
  int32_t frames = ActionParamInt(rd);
  float width = ActionParamFloat(rd);
  float height = ActionParamFloat(rd);
  float hotspotX = ActionParamFloat(rd);
  float hotspotY = ActionParamFloat(rd);
  CreateSprite(P(rd), name, directions, frames, width, height, hotspotX, hotspotY);
  return 0;
}

static int32_t HX_CALL SelectSprite(HostObjectHeader* rd, int32_t name, int32_t) {
  // The result is stored as it comes, so a null from FindSprite clears the selection and the
  // actions on the selected sprite then do nothing.
  P(rd)->selectedSprite = FindSprite(P(rd), TextOf(name));
  return 0;
}

static int32_t HX_CALL SetTextureHandle(HostObjectHeader* rd, int32_t, int32_t) {
  SpriteRecord* s = P(rd)->selectedSprite;
  if (!s) return 0;
  int32_t direction = ActionParamInt(rd);
  int32_t frame = ActionParamInt(rd);
  // Both indexes are checked before the array is touched, because a column past framesPerDirection
  // would land in the next direction's textures.
  if (direction < 0 || direction >= s->directions || frame < 0 || frame >= s->framesPerDirection)
    return 0;
  uint32_t handle = uint32_t(ActionParamInt(rd));
  // The textures lie direction by direction in one flat array. With 8 frames per direction,
  // direction 2 and frame 3 use element 2 * 8 + 3 = 19.
  s->textures[direction * s->framesPerDirection + frame] = handle;
  return 0;
}

static int32_t HX_CALL SetAngleOffset(HostObjectHeader* rd, int32_t, int32_t) {
  if (SpriteRecord* s = P(rd)->selectedSprite) s->angleOffset = ActionParamFloat(rd);
  return 0;
}

static int32_t HX_CALL DeleteSelectedSprite(HostObjectHeader* rd, int32_t, int32_t) {
  SpriteRecord* s = P(rd)->selectedSprite;
  if (!s) return 0;
  // The objects go first because each holds a pointer to its sprite. Deleting the sprite before
  // them would leave those pointers dangling while the unbind callbacks run.
  RemoveObjectsOfSprite(P(rd), s);
  DeleteSprite(P(rd), s);
  return 0;
}

static int32_t HX_CALL DeleteAllSprites(HostObjectHeader* rd, int32_t, int32_t) {
  // Objects before sprites, for the same reason as in DeleteSelectedSprite. Here the records are
  // freed, whereas removing objects one at a time puts them in the pool.
  RemoveAllObjectRecords(P(rd));
  DeleteSpriteRecords(P(rd));
  return 0;
}

static int32_t HX_CALL PassRequestedTexture(HostObjectHeader* rd, int32_t handle, int32_t) {
  // The counterpart of the RequestedTexture expression: the game reads requestedTexture there and
  // answers here through passedTexture.
  P(rd)->passedTexture = uint32_t(handle);
  return 0;
}

// --- objects ----------------------------------------------------------------------------

static int32_t HX_CALL AddObject(HostObjectHeader* rd, int32_t name, int32_t) {
  // AddObjectRecord also selects the new object, so the setters that follow apply to it. A name
  // without a sprite adds nothing and leaves the previous object selected.
  if (SpriteRecord* s = FindSprite(P(rd), TextOf(name))) AddObjectRecord(P(rd), s);
  return 0;
}

static int32_t HX_CALL RemoveObject(HostObjectHeader* rd, int32_t, int32_t) {
  // With nothing selected this passes null, which RemoveObjectRecord ignores. After a removal the
  // selection is null, so running the action twice removes one object, not two.
  RemoveObjectRecord(P(rd), P(rd)->selectedObject);
  return 0;
}

static int32_t HX_CALL RemoveAllObjects(HostObjectHeader* rd, int32_t, int32_t) {
  RemoveAllObjectRecords(P(rd));
  return 0;
}

static int32_t HX_CALL SelectObject(HostObjectHeader* rd, int32_t id, int32_t) {
  // An ID that matches no object in the list leaves nothing selected, not the earlier object.
  SelectObjectById(P(rd), uint32_t(id));
  return 0;
}

static int32_t HX_CALL LoopThroughObjects(HostObjectHeader* rd, int32_t, int32_t) {
  // The loop selects each object before raising its event and does not restore the earlier
  // selection afterwards. The event may remove objects, since the walk is corrected whenever a
  // record is unlinked.
  RaiseObjectLoop(P(rd));
  return 0;
}

// Field and value are template arguments, so each pair yields a plain function with the signature
// of an action routine and needs no parameter from the host.
template <int32_t BindRecord::*Field, int32_t Value>
static int32_t HX_CALL SetFlag(HostObjectHeader* rd, int32_t, int32_t) {
  if (BindRecord* r = P(rd)->selectedObject) r->*Field = Value;
  return 0;
}

// The parameter is fetched only when an object is selected.
template <float BindRecord::*Field>
static int32_t HX_CALL SetFloat(HostObjectHeader* rd, int32_t, int32_t) {
  if (BindRecord* r = P(rd)->selectedObject) r->*Field = ActionParamFloat(rd);
  return 0;
}

static int32_t HX_CALL SetUniformScale(HostObjectHeader* rd, int32_t, int32_t) {
  // Only the x and y scales are set; scaleZ keeps its value.
  if (BindRecord* r = P(rd)->selectedObject) r->scaleX = r->scaleY = ActionParamFloat(rd);
  return 0;
}

static int32_t HX_CALL StartObjectAnimation(HostObjectHeader* rd, int32_t, int32_t) {
  float start = ActionParamFloat(rd);
  float end = ActionParamFloat(rd);
  float speed = ActionParamFloat(rd);
  int32_t loops = ActionParamInt(rd);
  // StartAnimation checks the selection and resolves negative values: with the current frame at 2
  // and a sprite of 8 frames per direction, start -1 and end -1 play from 2 up to but not
  // including 8.
  StartAnimation(P(rd), start, end, speed, loops);
  return 0;
}

static int32_t HX_CALL SetAnimationFrame(HostObjectHeader* rd, int32_t, int32_t) {
  if (BindRecord* r = P(rd)->selectedObject) {
    float frame = ActionParamFloat(rd);
    // Only the lower bound is enforced here: -1 becomes 0, while a large frame is stored
    // unchanged. The animating flag is not touched, so a running animation goes on from the new
    // frame.
    r->frame = frame < 0 ? 0.0f : frame;
  }
  return 0;
}

// --- the instance -----------------------------------------------------------------------

static int32_t HX_CALL RenderObjects(HostObjectHeader* rd, int32_t, int32_t) {
  // Drawing needs a current context, and the entry points that a sprite's creation found.
  if (!HaveCurrentContext() || !glBindBufferARB) return 0;
  BeginSpriteState();
  DrawAllObjects(P(rd));
  EndSpriteState();
  return 0;
}

template <int32_t On>
static int32_t HX_CALL SetDepthSorting(HostObjectHeader* rd, int32_t, int32_t) {
  P(rd)->depthSorting = On;
  return 0;
}

// --- expressions ------------------------------------------------------------------------

static int32_t HX_CALL NumSprites(HostObjectHeader* rd, int32_t) { return P(rd)->spriteCount; }

static int32_t HX_CALL SpriteName(HostObjectHeader* rd, int32_t) {
  const SpriteRecord* s = P(rd)->selectedSprite;
  // Both a missing selection and a null name become empty text, so ReturnText is not handed a null
  // pointer.
  return ReturnText(rd, s && s->name ? s->name : "");
}

static int32_t HX_CALL NumDirs(HostObjectHeader* rd, int32_t) {
  return P(rd)->selectedSprite ? P(rd)->selectedSprite->directions : 0;
}

static int32_t HX_CALL NumFrames(HostObjectHeader* rd, int32_t) {
  // This counts the frames of one direction, not of the whole sprite: 4 directions of 8 frames
  // give 8, not 32.
  return P(rd)->selectedSprite ? P(rd)->selectedSprite->framesPerDirection : 0;
}

static int32_t HX_CALL AngleOffset(HostObjectHeader* rd, int32_t) {
  return ReturnFloat(rd, P(rd)->selectedSprite ? P(rd)->selectedSprite->angleOffset : 0.0f);
}

static int32_t HX_CALL NumObjects(HostObjectHeader* rd, int32_t) { return P(rd)->objectCount; }

static int32_t HX_CALL ObjectId(HostObjectHeader* rd, int32_t) {
  // The ID is the record's address, or 0 without a selection. An address from 0x80000000 up comes
  // out negative, but SelectObject casts it back to uint32_t, so the same bits are compared.
  return int32_t(uintptr_t(P(rd)->selectedObject));
}

template <float BindRecord::*Field>
static int32_t HX_CALL GetFloat(HostObjectHeader* rd, int32_t) {
  const BindRecord* r = P(rd)->selectedObject;
  // The float goes back through ReturnFloat because the routine itself can return only an int32_t.
  return ReturnFloat(rd, r ? r->*Field : 0.0f);
}

static int32_t HX_CALL RequestedTexture(HostObjectHeader* rd, int32_t) {
  return P(rd)->requestedTexture;
}

// --- routine tables ---------------------------------------------------------------------

#include "paxtrel_routines.inc"

// A const object at namespace scope is private to its source file by default; extern makes this
// one visible to the others. The initializer is positional, so its values must stay in the order
// of ObjectInfo's fields.
extern const ObjectInfo kObjectInfo = {
    kPaxtrelId, paxtrel_ace::kConditionCount, paxtrel_ace::kActionCount,
    paxtrel_ace::kExpressionCount, sizeof(PaxtrelEditData), 0, 1, sizeof(PaxtrelRunData), 243,
    kConditions, kActions, kExpressions};
