// Kolvane's actions, conditions and expressions: the routines that aces.tbl names.
// Parameters arrive in param1 and param2; expressions read theirs from the host.
#include "kolvane.h"
#include "kolvane_aces.h"
#include "object_template.h"

// Turns the host's calls into work on the instance's KolvaneRunData, which every routine reaches
// through K. Names and handles are first looked up as an index, and EntryAt makes a pointer of it,
// or null for -1 and other invalid indices. A miss therefore leaves actions without effect, makes
// conditions false and gives expressions 0, -1 or an empty text. The routine tables are included
// below the routines, since these must be declared before a table can name them.
static KolvaneRunData* K(HostObjectHeader* rd) { return RunDataOf<KolvaneRunData>(rd); }
// The host passes a text as its address in a 32-bit word, which works because pointers have 32
// bits here.
static const char* Text(int32_t param) { return reinterpret_cast<const char*>(intptr_t(param)); }

// --- actions --------------------------------------------------------------------------

template <Setting S>
static int32_t HX_CALL SetByIndex(HostObjectHeader* rd, int32_t index, int32_t value) {
  // Setting is a template argument, so each setting gets a routine of its own with the host's
  // fixed signature. ApplySetting also stores the value for an entry that is not loaded, and its
  // next load uses it.
  if (BankTexture* e = EntryAt(K(rd), index)) ApplySetting(e, S, value);
  return 0;
}
template <Setting S>
static int32_t HX_CALL SetByName(HostObjectHeader* rd, int32_t name, int32_t value) {
  // The comparison is case-sensitive and the first match wins, so a later entry of the same name
  // is reachable only by index.
  if (BankTexture* e = EntryAt(K(rd), FindTextureByName(K(rd), Text(name))))
    ApplySetting(e, S, value);
  return 0;
}
template <Setting S>
static int32_t HX_CALL SetAll(HostObjectHeader* rd, int32_t value, int32_t) {
  // The value comes in the first parameter here, not in the second as above, because no entry is
  // named.
  for (uint32_t i = 0; i < K(rd)->textureCount; ++i) ApplySetting(&K(rd)->entries[i], S, value);
  return 0;
}

static int32_t HX_CALL LoadByIndex(HostObjectHeader* rd, int32_t index, int32_t) {
  // LoadEntry itself skips invalid indices and entries already loaded, and raises the loaded
  // condition on success.
  LoadEntry(K(rd), index);
  return 0;
}
static int32_t HX_CALL UnloadByIndex(HostObjectHeader* rd, int32_t index, int32_t) {
  UnloadEntry(K(rd), index);
  return 0;
}
static int32_t HX_CALL LoadByName(HostObjectHeader* rd, int32_t name, int32_t) {
  LoadEntry(K(rd), FindTextureByName(K(rd), Text(name)));
  return 0;
}
static int32_t HX_CALL UnloadByName(HostObjectHeader* rd, int32_t name, int32_t) {
  UnloadEntry(K(rd), FindTextureByName(K(rd), Text(name)));
  return 0;
}
static int32_t HX_CALL LoadAll(HostObjectHeader* rd, int32_t, int32_t) {
  // An entry that fails does not stop the rest. Each success raises its own condition, and
  // lastLoadedIndex ends on the last entry that was newly loaded.
  for (uint32_t i = 0; i < K(rd)->textureCount; ++i) LoadEntry(K(rd), int32_t(i));
  return 0;
}
static int32_t HX_CALL UnloadAll(HostObjectHeader* rd, int32_t, int32_t) {
  // Brings loadedCount down to 0 but leaves lastLoadedIndex as it was.
  for (uint32_t i = 0; i < K(rd)->textureCount; ++i) UnloadEntry(K(rd), int32_t(i));
  return 0;
}

// --- conditions -----------------------------------------------------------------------

static int32_t HX_CALL IsLoadedByIndex(HostObjectHeader* rd, int32_t index, int32_t) {
  const BankTexture* e = EntryAt(K(rd), index);
  return e && e->texture ? 1 : 0;
}
static int32_t HX_CALL IsLoadedByName(HostObjectHeader* rd, int32_t name, int32_t) {
  const BankTexture* e = EntryAt(K(rd), FindTextureByName(K(rd), Text(name)));
  return e && e->texture ? 1 : 0;
}

// --- expressions ----------------------------------------------------------------------

static BankTexture* ByIndexParam(HostObjectHeader* rd, int32_t param) {
  return EntryAt(K(rd), ExpressionParamInt(rd, param));
}
static BankTexture* ByNameParam(HostObjectHeader* rd, int32_t param) {
  return EntryAt(K(rd), FindTextureByName(K(rd), ExpressionParamText(rd, param)));
}
static BankTexture* ByHandleParam(HostObjectHeader* rd, int32_t param) {
  // The cast undoes the one in HandleOf, so a handle above 0x7FFFFFFF, which the host sees as
  // negative, still matches.
  return EntryAt(K(rd), FindTextureByHandle(K(rd), uint32_t(ExpressionParamInt(rd, param))));
}
static BankTexture* LastLoaded(HostObjectHeader* rd) {
  // The index starts at 0 and survives unloading, so the entry given may have no texture; its
  // handle then reads 0.
  return EntryAt(K(rd), K(rd)->lastLoadedIndex);
}
static int32_t HandleOf(const BankTexture* e) { return e ? int32_t(e->texture) : 0; }
static int32_t NameOf(HostObjectHeader* rd, const BankTexture* e) {
  return ReturnText(rd, e ? e->name : "");
}

static int32_t HX_CALL HandleFromIndex(HostObjectHeader* rd, int32_t p) {
  return HandleOf(ByIndexParam(rd, p));
}
static int32_t HX_CALL HandleFromName(HostObjectHeader* rd, int32_t p) {
  return HandleOf(ByNameParam(rd, p));
}
static int32_t HX_CALL LoadedHandle(HostObjectHeader* rd, int32_t) {
  return HandleOf(LastLoaded(rd));
}
static int32_t HX_CALL NameFromIndex(HostObjectHeader* rd, int32_t p) {
  return NameOf(rd, ByIndexParam(rd, p));
}
static int32_t HX_CALL NameFromHandle(HostObjectHeader* rd, int32_t p) {
  return NameOf(rd, ByHandleParam(rd, p));
}
static int32_t HX_CALL LoadedName(HostObjectHeader* rd, int32_t) {
  return NameOf(rd, LastLoaded(rd));
}
static int32_t HX_CALL IndexFromName(HostObjectHeader* rd, int32_t p) {
  // An unknown name gives -1, as 0 is a valid index.
  return FindTextureByName(K(rd), ExpressionParamText(rd, p));
}
static int32_t HX_CALL IndexFromHandle(HostObjectHeader* rd, int32_t p) {
  return FindTextureByHandle(K(rd), uint32_t(ExpressionParamInt(rd, p)));
}
static int32_t HX_CALL LoadedIndex(HostObjectHeader* rd, int32_t) {
  // Gives 0 before any load as well as after loading entry 0.
  return K(rd)->lastLoadedIndex;
}
static int32_t HX_CALL Textures(HostObjectHeader* rd, int32_t) {
  return int32_t(K(rd)->textureCount);
}
static int32_t HX_CALL LoadedTextures(HostObjectHeader* rd, int32_t) {
  return int32_t(K(rd)->loadedCount);
}
static int32_t HX_CALL WidthFromIndex(HostObjectHeader* rd, int32_t p) {
  // Measured on the bank image, which is locked for each call, so it works before the texture is
  // loaded.
  return BankImageWidth(K(rd), ByIndexParam(rd, p));
}
static int32_t HX_CALL WidthFromName(HostObjectHeader* rd, int32_t p) {
  return BankImageWidth(K(rd), ByNameParam(rd, p));
}
static int32_t HX_CALL HeightFromIndex(HostObjectHeader* rd, int32_t p) {
  return BankImageHeight(K(rd), ByIndexParam(rd, p));
}
static int32_t HX_CALL HeightFromName(HostObjectHeader* rd, int32_t p) {
  return BankImageHeight(K(rd), ByNameParam(rd, p));
}

// --- routine tables -------------------------------------------------------------------

#include "kolvane_routines.inc"

// editDataSize is the size of a record with one entry.
extern const ObjectInfo kObjectInfo = {
    kKolvaneId, kolvane_ace::kConditionCount, kolvane_ace::kActionCount,
    kolvane_ace::kExpressionCount, sizeof(KolvaneEditHead) + sizeof(TextureEntry), 1,
    kKolvaneEditVersion, sizeof(KolvaneRunData), 243, kConditions, kActions, kExpressions};
