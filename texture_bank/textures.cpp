// Kolvane's list at run time: lookups, loading, unloading and the texture settings.
#include <windows.h>

#include <GL/gl.h>

#include <cstring>

#include "host_surface.h"
#include "kolvane.h"
#include "kolvane_aces.h"
#include "object_template.h"
#include "texture_upload.h"

int32_t FindTextureByName(const KolvaneRunData* rd, const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < rd->textureCount; ++i)
    if (std::strcmp(rd->entries[i].name, name) == 0) return int32_t(i);
  return -1;
}

int32_t FindTextureByHandle(const KolvaneRunData* rd, uint32_t handle) {
  for (uint32_t i = 0; i < rd->textureCount; ++i)
    if (rd->entries[i].texture == handle) return int32_t(i);
  return -1;
}

BankTexture* EntryAt(KolvaneRunData* rd, int32_t index) {
  if (index < 0 || uint32_t(index) >= rd->textureCount) return nullptr;
  return &rd->entries[index];
}

// Without its bank image, or with a pitch that stops the upload, the texture keeps no
// image and the load goes on; only a refused upload makes it fail.
static bool UploadBankTexture(const BankTexture& entry, HostRunHeader* host, uint32_t texture) {
  UploadSettings s;
  s.minLinear = entry.minFilter != 0;
  s.magLinear = entry.magFilter != 0;
  s.repeatS = entry.wrapS != 0;
  s.repeatT = entry.wrapT != 0;
  s.mipmaps = entry.mipmap != 0;
  s.keyed = true;
  glBindTexture(GL_TEXTURE_2D, texture);
  HostSurface copy;
  if (!CopyBankImage(host->applicationId, entry.imageHandle, copy, s.key)) return true;
  return UploadSurface(copy, texture, s) != UploadResult::Refused;
}

void LoadEntry(KolvaneRunData* rd, int32_t index) {
  BankTexture* entry = EntryAt(rd, index);
  if (!entry || entry->texture) return;
  uint32_t texture = NewTextureName();
  if (!texture) return;
  // A refused upload leaves no texture: the entry stays as it was.
  if (!UploadBankTexture(*entry, rd->header.runHeader, texture)) {
    glDeleteTextures(1, &texture);
    return;
  }
  entry->texture = texture;
  rd->loadedCount += 1;
  rd->lastLoadedIndex = index;
  RaiseCondition(&rd->header, kolvane_ace::kOnLoaded);
}

void UnloadEntry(KolvaneRunData* rd, int32_t index) {
  BankTexture* entry = EntryAt(rd, index);
  if (!entry || !entry->texture) return;
  glDeleteTextures(1, &entry->texture);
  entry->texture = 0;
  rd->loadedCount -= 1;
}

// Per setting: the texture parameter, its two values and the entry's byte.
struct SettingInfo {
  GLenum parameter;
  GLint on, off;
  uint8_t BankTexture::*stored;
};
static const SettingInfo kSettings[] = {
    {GL_TEXTURE_MIN_FILTER, GL_LINEAR, GL_NEAREST, &BankTexture::minFilter},
    {GL_TEXTURE_MAG_FILTER, GL_LINEAR, GL_NEAREST, &BankTexture::magFilter},
    {GL_TEXTURE_WRAP_S, GL_REPEAT, GL_CLAMP, &BankTexture::wrapS},
    {GL_TEXTURE_WRAP_T, GL_REPEAT, GL_CLAMP, &BankTexture::wrapT},
};

void ApplySetting(BankTexture* entry, Setting setting, int32_t value) {
  const SettingInfo& info = kSettings[int(setting)];
  bool on = value != 0;
  // Also a mipmapped texture gets a plain minifying filter until its next load.
  if (entry->texture) {
    glBindTexture(GL_TEXTURE_2D, entry->texture);
    glTexParameteri(GL_TEXTURE_2D, info.parameter, on ? info.on : info.off);
  }
  // Stored as the flag that was applied, so a reload matches it (256 is "on" too).
  entry->*info.stored = on ? 1 : 0;
}

static int32_t BankImageSize(KolvaneRunData* rd, const BankTexture* entry, bool width) {
  if (!entry) return 0;
  HostSurface bank;
  if (!LockBankImage(rd->header.runHeader->applicationId, entry->imageHandle, &bank, 0)) return 0;
  int32_t size = width ? bank.GetWidth() : bank.GetHeight();
  UnlockBankImage(&bank);
  return size;
}

int32_t BankImageWidth(KolvaneRunData* rd, const BankTexture* entry) {
  return BankImageSize(rd, entry, true);
}

int32_t BankImageHeight(KolvaneRunData* rd, const BankTexture* entry) {
  return BankImageSize(rd, entry, false);
}
