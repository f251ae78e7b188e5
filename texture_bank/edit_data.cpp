// Kolvane's stored record: the instance's list made from it, the conversion of version 1
// and the host's renumbering of the bank images it names.
#include <windows.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "kolvane.h"

uint32_t StoredEntryCount(const KolvaneEditHead* ed, uint32_t entrySize) {
  if (!ed || ed->header.editSize < sizeof(KolvaneEditHead)) return 0;
  uint32_t held = (ed->header.editSize - uint32_t(sizeof(KolvaneEditHead))) / entrySize;
  return ed->textureCount < held ? ed->textureCount : held;
}

static const TextureEntry* StoredEntries(const KolvaneEditHead* ed) {
  return reinterpret_cast<const TextureEntry*>(ed + 1);
}

extern "C" int32_t HX_CALL CreateRunObject(KolvaneRunData* rd, const KolvaneEditHead* ed,
                                           const CreationRecord*) {
  rd->textureCount = 0;
  rd->loadedCount = 0;
  rd->lastLoadedIndex = 0;
  rd->entries = nullptr;
  uint32_t n = StoredEntryCount(ed, sizeof(TextureEntry));
  if (n == 0) return 0;
  rd->entries = static_cast<BankTexture*>(std::calloc(n, sizeof(BankTexture)));
  if (!rd->entries) return 0;
  const TextureEntry* stored = StoredEntries(ed);
  for (uint32_t i = 0; i < n; ++i) {
    BankTexture& e = rd->entries[i];
    e.imageHandle = stored[i].imageHandle;
    std::memcpy(e.name, stored[i].name, sizeof stored[i].name);  // name[32] stays NUL
    e.minFilter = stored[i].minFilter;
    e.magFilter = stored[i].magFilter;
    e.mipmap = stored[i].mipmap;
    e.wrapS = stored[i].wrapS;
    e.wrapT = stored[i].wrapT;
  }
  rd->textureCount = n;
  return 0;
}

// Deletes without counting: the instance ends.
extern "C" int32_t HX_CALL DestroyRunObject(KolvaneRunData* rd, int32_t) {
  for (uint32_t i = 0; i < rd->textureCount; ++i)
    if (rd->entries[i].texture) glDeleteTextures(1, &rd->entries[i].texture);
  std::free(rd->entries);
  rd->entries = nullptr;
  rd->textureCount = 0;
  return 0;
}

// Gives a new global block in version 2, or 0 when there is nothing to convert.
extern "C" int32_t HX_CALL UpdateEditStructure(int32_t, const KolvaneEditHead* old) {
  if (!old || old->header.editVersion >= kKolvaneEditVersion) return 0;
  uint32_t n = StoredEntryCount(old, sizeof(TextureEntryV1));
  uint64_t size = sizeof(KolvaneEditHead) + uint64_t(n) * sizeof(TextureEntry);
  if (size > 0x7FFFFFFFu) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, SIZE_T(size));
  if (!block) return 0;
  auto* ed = static_cast<KolvaneEditHead*>(GlobalLock(block));
  if (!ed) {
    GlobalFree(block);
    return 0;
  }
  ed->header = old->header;
  ed->header.editSize = uint32_t(size);
  ed->header.editVersion = kKolvaneEditVersion;
  ed->textureCount = n;
  auto* from = reinterpret_cast<const TextureEntryV1*>(old + 1);
  auto* to = reinterpret_cast<TextureEntry*>(ed + 1);
  for (uint32_t i = 0; i < n; ++i) {
    to[i].imageHandle = from[i].imageHandle;
    // Up to and including the NUL; a name of 16 characters ends in the zeroed rest.
    size_t length = strnlen(from[i].name, sizeof from[i].name);
    std::memcpy(to[i].name, from[i].name, length < sizeof from[i].name ? length + 1 : length);
    to[i].minFilter = from[i].minFilter;
    to[i].magFilter = from[i].magFilter;
    to[i].wrapS = from[i].wrapS;
    to[i].wrapT = from[i].wrapT;
  }
  GlobalUnlock(block);
  return int32_t(intptr_t(block));
}

typedef int32_t(HX_CALL* EnumRoutine)(uint16_t* imageHandle, int32_t zero, int32_t value1,
                                      int32_t value2);

// The host renumbers the bank images; a refusal undoes the entries done so far, last first.
extern "C" int32_t HX_CALL EnumElts(int32_t, KolvaneEditHead* ed, EnumRoutine enumerate,
                                    EnumRoutine undo, int32_t value1, int32_t value2) {
  if (!ed || !enumerate) return 0;
  // The handle is the first field of each entry.
  auto handleAt = [ed](uint32_t i) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(ed + 1) +
                                       size_t(i) * sizeof(TextureEntry));
  };
  uint32_t n = StoredEntryCount(ed, sizeof(TextureEntry));
  for (uint32_t i = 0; i < n; ++i) {
    int32_t r = enumerate(handleAt(i), 0, value1, value2);
    if (r == 0) continue;
    if (undo)
      for (uint32_t j = i; j-- > 0;) undo(handleAt(j), 0, value1, value2);
    return r;
  }
  return 0;
}
