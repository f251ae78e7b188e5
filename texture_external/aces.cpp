// Merisk's actions, conditions and expressions (the routines that aces.tbl names) and its
// instance exports. Every action parameter is read from the host in its host form, in order.
#include "loading.h"
#include "merisk.h"
#include "merisk_aces.h"
#include "object_template.h"

static MeriskRunData* M(HostObjectHeader* rd) { return RunDataOf<MeriskRunData>(rd); }

// Each call takes the next parameter, so callers must read in the order the action lists them; two
// swapped reads would exchange their values.
static int32_t NextParam(HostObjectHeader* rd) {
  return rd->runHeader->GetActionParameter(rd, kParamHost, 0);
}
static const char* NextText(HostObjectHeader* rd) {
  return reinterpret_cast<const char*>(intptr_t(NextParam(rd)));
}

// The four parameters after the source, all read whatever happens next.
static LoadRequest NextRequest(HostObjectHeader* rd) {
  // Separate statements fix the reading order, which function arguments would not. The name is
  // still the host's pointer here; CreateTextureFromSurface makes the lasting copy.
  LoadRequest r;
  r.name = NextText(rd);
  r.filter = NextParam(rd);
  r.repeat = NextParam(rd);
  r.mipmap = NextParam(rd);
  return r;
}

extern "C" int32_t HX_CALL CreateRunObject(MeriskRunData* rd, const EditHeader*,
                                           const CreationRecord*) {
  // A null head with a count of 0 is the empty list. Lookups and unloads start from head, so both
  // must be set before any of them runs.
  rd->textureCount = 0;
  rd->head = nullptr;
  return 0;
}

extern "C" int32_t HX_CALL DestroyRunObject(MeriskRunData* rd, int32_t) {
  // Nodes, name copies and OpenGL textures live outside the run data, so they have to be released
  // here.
  UnloadAllTextures(rd);
  return 0;
}

// --- actions --------------------------------------------------------------------------

static int32_t HX_CALL LoadFileAction(HostObjectHeader* rd, int32_t, int32_t) {
  const char* file = NextText(rd);
  LoadRequest r = NextRequest(rd);
  LoadFromFile(M(rd), file, r);
  return 0;
}

static int32_t HX_CALL UnloadAction(HostObjectHeader* rd, int32_t, int32_t) {
  // A null or unknown name finds no node, and the action then does nothing and raises no
  // condition.
  if (LoadedTexture* node = FindLoadedTexture(M(rd), NextText(rd))) UnloadTexture(M(rd), node);
  return 0;
}

static int32_t HX_CALL UnloadAllAction(HostObjectHeader* rd, int32_t, int32_t) {
  UnloadAllTextures(M(rd));
  return 0;
}

static int32_t HX_CALL LoadObjectAction(HostObjectHeader* rd, int32_t, int32_t) {
  auto* object = reinterpret_cast<HostObjectHeader*>(intptr_t(NextParam(rd)));
  LoadRequest r = NextRequest(rd);
  // With false, an overlay object ends in the failed condition; LoadFixedAction passes true and
  // accepts one.
  LoadFromObject(M(rd), object, r, false);
  return 0;
}

// The object by its fixed value: the low 16 bits index the host's object table.
static int32_t HX_CALL LoadFixedAction(HostObjectHeader* rd, int32_t, int32_t) {
  uint32_t fixed = uint32_t(NextParam(rd));
  LoadRequest r = NextRequest(rd);
  const HostObjectTableEntry* table = rd->runHeader->objectTable;
  // For example, 0x00030005 & 0xFFFF picks entry 5. Without a table the object stays null, which
  // LoadFromObject reports as a failed load.
  HostObjectHeader* object = table ? table[fixed & 0xFFFF].object : nullptr;
  LoadFromObject(M(rd), object, r, true);
  return 0;
}

// --- expressions ----------------------------------------------------------------------

static LoadedTexture* ByName(HostObjectHeader* rd, int32_t p) {
  return FindLoadedTexture(M(rd), ExpressionParamText(rd, p));
}

static int32_t HX_CALL HandleExpr(HostObjectHeader* rd, int32_t p) {
  LoadedTexture* n = ByName(rd, p);
  // No node holds texture 0, so 0 can stand for a name that is not loaded.
  return n ? int32_t(n->texture) : 0;
}
static int32_t HX_CALL NameExpr(HostObjectHeader* rd, int32_t p) {
  // Undoes the signed cast of HandleExpr, so handles above 0x7FFFFFFF still match. A handle of 0
  // matches no node and gives the empty text.
  uint32_t handle = uint32_t(ExpressionParamInt(rd, p));
  for (LoadedTexture* n = M(rd)->head; n; n = n->next)
    if (n->texture == handle) return ReturnText(rd, n->name);
  return ReturnText(rd, "");
}
static int32_t HX_CALL LoadedHandle(HostObjectHeader* rd, int32_t) {
  // The head is the newest texture still in the list: after loading A, then B, this gives B, and
  // once B is unloaded, A. Loading a name already in use leaves the head as it was.
  return M(rd)->head ? int32_t(M(rd)->head->texture) : 0;
}
static int32_t HX_CALL LoadedName(HostObjectHeader* rd, int32_t) {
  return ReturnText(rd, M(rd)->head ? M(rd)->head->name : "");
}
static int32_t HX_CALL Textures(HostObjectHeader* rd, int32_t) {
  return int32_t(M(rd)->textureCount);
}
// Numbers, although their keywords end in "$(".
static int32_t HX_CALL WidthExpr(HostObjectHeader* rd, int32_t p) {
  // The size was stored in the node at load time, so OpenGL is not asked and no context is needed.
  LoadedTexture* n = ByName(rd, p);
  return n ? n->width : 0;
}
static int32_t HX_CALL HeightExpr(HostObjectHeader* rd, int32_t p) {
  LoadedTexture* n = ByName(rd, p);
  return n ? n->height : 0;
}

// --- routine tables -------------------------------------------------------------------

#include "merisk_routines.inc"

extern const ObjectInfo kObjectInfo = {
    kMeriskId, merisk_ace::kConditionCount, merisk_ace::kActionCount, merisk_ace::kExpressionCount,
    sizeof(EditHeader), 0, 1, sizeof(MeriskRunData), 243, kConditions, kActions, kExpressions};
