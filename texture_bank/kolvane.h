// Kolvane: textures made from images of the application's image bank, listed in its
// stored record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_records.h"

constexpr uint32_t kKolvaneId = FourCC("KLVN");

// Stored in the game file, version 2: the head, then textureCount entries.
#pragma pack(push, 1)
struct KolvaneEditHead {
  EditHeader header;      // editSize = 24 + 44 n, editVersion = 2
  uint32_t textureCount;  // +20
};
struct TextureEntry {
  uint16_t imageHandle;  // +0: the bank image
  char name[32];         // +2: NUL-terminated, or ending at the field's end
  uint8_t minFilter;     // +34: 0 nearest, else linear
  uint8_t magFilter;     // +35
  uint8_t mipmap;        // +36: 0 none, else mipmaps
  uint8_t wrapS;         // +37: 0 clamp, else repeat
  uint8_t wrapT;         // +38
  uint8_t zero;          // +39
  uint32_t texture;      // +40: 0 in the file
};
// The entries of version 1.
struct TextureEntryV1 {
  uint16_t imageHandle;  // +0
  char name[16];         // +2
  uint8_t minFilter;     // +18
  uint8_t magFilter;     // +19
  uint8_t wrapS;         // +20
  uint8_t wrapT;         // +21
  uint8_t notRead[6];    // +22
};
#pragma pack(pop)
static_assert(sizeof(KolvaneEditHead) == 24);
static_assert(offsetof(TextureEntry, name) == 2);
static_assert(offsetof(TextureEntry, minFilter) == 34);
static_assert(offsetof(TextureEntry, wrapT) == 38);
static_assert(offsetof(TextureEntry, texture) == 40);
static_assert(sizeof(TextureEntry) == 44);
static_assert(offsetof(TextureEntryV1, minFilter) == 18);
static_assert(offsetof(TextureEntryV1, wrapT) == 21);
static_assert(sizeof(TextureEntryV1) == 28);

constexpr uint32_t kKolvaneEditVersion = 2;

// The instance's own copy of one entry; the name always ends in a NUL.
struct BankTexture {
  uint32_t texture;  // 0 while not loaded
  uint16_t imageHandle;
  char name[33];
  uint8_t minFilter;
  uint8_t magFilter;
  uint8_t mipmap;
  uint8_t wrapS;
  uint8_t wrapT;
};

struct KolvaneRunData {
  HostObjectHeader header;
  uint32_t textureCount;    // +184
  uint32_t loadedCount;     // +188: entries whose texture is not 0
  int32_t lastLoadedIndex;  // +192
  BankTexture* entries;     // +196: textureCount records, freed by DestroyRunObject
};
static_assert(offsetof(KolvaneRunData, textureCount) == 184);
static_assert(offsetof(KolvaneRunData, entries) == 196);
static_assert(sizeof(KolvaneRunData) == 200);

// The number of entries of entrySize bytes that a stored record both counts and holds.
uint32_t StoredEntryCount(const KolvaneEditHead* ed, uint32_t entrySize);

// Lookups: an index, or -1.
int32_t FindTextureByName(const KolvaneRunData* rd, const char* name);
int32_t FindTextureByHandle(const KolvaneRunData* rd, uint32_t handle);
BankTexture* EntryAt(KolvaneRunData* rd, int32_t index);  // null for an invalid index

void LoadEntry(KolvaneRunData* rd, int32_t index);
void UnloadEntry(KolvaneRunData* rd, int32_t index);

// The four settings, in the order of their actions.
enum class Setting { MinFilter, MagFilter, WrapS, WrapT };
void ApplySetting(BankTexture* entry, Setting setting, int32_t value);

// Size of the entry's bank image, 0 when it cannot be attached.
int32_t BankImageWidth(KolvaneRunData* rd, const BankTexture* entry);
int32_t BankImageHeight(KolvaneRunData* rd, const BankTexture* entry);
