// Merisk's list of textures: creation from a surface, lookup and unloading.
#include <windows.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "host_surface.h"
#include "loading.h"
#include "merisk.h"
#include "texture_upload.h"

// Keeps a doubly linked list of heap nodes, each owning one OpenGL texture and a copy of its name.
// CreateTextureFromSurface links a node at the head only once its upload has succeeded, so a
// failed load leaves the list untouched and a lookup finds the newest of equal names. FreeNode
// changes neither links nor count; its callers do that.
LoadedTexture* FindLoadedTexture(MeriskRunData* rd, const char* name) {
  if (!name) return nullptr;
  for (LoadedTexture* n = rd->head; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return n;
  return nullptr;
}

bool CreateTextureFromSurface(MeriskRunData* rd, HostSurface& surface, const char* name,
                              int32_t filter, int32_t repeat, int32_t mipmap, uint32_t key,
                              bool keyed) {
  size_t length = std::strlen(name);
  auto* node = static_cast<LoadedTexture*>(std::calloc(1, sizeof(LoadedTexture)));
  char* copy = static_cast<char*>(std::malloc(length + 1));
  // Freeing null does nothing, so one branch serves either failure; no texture name exists yet.
  if (!node || !copy) {
    std::free(node);
    std::free(copy);
    return false;
  }
  std::memcpy(copy, name, length + 1);
  uint32_t texture = NewTextureName();
  UploadSettings s;
  s.minLinear = (filter & 1) != 0;
  s.magLinear = (filter & 2) != 0;
  s.repeatS = (repeat & 1) != 0;
  s.repeatT = (repeat & 2) != 0;
  s.mipmaps = mipmap != 0;
  s.keyed = keyed;
  s.key = key;
  // A pitch that stops the upload fails the load like any refusal.
  if (!texture || UploadSurface(surface, texture, s) != UploadResult::Uploaded) {
    if (texture) glDeleteTextures(1, &texture);
    std::free(copy);
    std::free(node);
    return false;
  }
  node->texture = texture;
  node->name = copy;
  node->width = surface.GetWidth();
  node->height = surface.GetHeight();
  // The node's prev is still null from calloc, which marks it as the newest.
  node->next = rd->head;
  if (rd->head) rd->head->prev = node;
  rd->head = node;
  rd->textureCount += 1;
  return true;
}

static void FreeNode(LoadedTexture* node) {
  glDeleteTextures(1, &node->texture);
  std::free(node->name);
  std::free(node);
}

// Needs a node of this list, never null, so a failed lookup must be caught before the call.
void UnloadTexture(MeriskRunData* rd, LoadedTexture* node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  if (rd->head == node) rd->head = node->next;
  FreeNode(node);
  rd->textureCount -= 1;
}

void UnloadAllTextures(MeriskRunData* rd) {
  for (LoadedTexture* n = rd->head; n;) {
    // Read before FreeNode releases the node that holds it.
    LoadedTexture* next = n->next;
    FreeNode(n);
    n = next;
  }
  rd->head = nullptr;
  rd->textureCount = 0;
}
