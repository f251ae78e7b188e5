// Sprite definitions: the sprite list, the quad in its vertex buffer and the texture-handle
// requests that fill a new sprite's grid.
#include <cstdlib>
#include <cstring>

#include "gl_buffers.h"
#include "object_template.h"
#include "paxtrel.h"
#include "paxtrel_aces.h"

SpriteRecord* FindSprite(PaxtrelRunData* rd, const char* name) {
  if (!name) return nullptr;
  for (SpriteRecord* s = rd->firstSprite; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// The hotspot, measured from the image's top-left corner, lands on the object's origin.
void FillQuad(SpriteVertex quad[4], float width, float height, float hotspotX, float hotspotY) {
  const float left = -hotspotX, right = width - hotspotX;
  const float top = hotspotY, bottom = hotspotY - height;
  quad[0] = {0, 0, left, top};
  quad[1] = {0, 1, left, bottom};
  quad[2] = {1, 1, right, bottom};
  quad[3] = {1, 0, right, top};
}

static void FreeSpriteParts(SpriteRecord* s) {
  std::free(s->textures);
  std::free(s->name);
  s->textures = nullptr;
  s->name = nullptr;
}

static void DeleteBuffer(SpriteRecord* s) {
  // Without a context the buffer went with the context that held it.
  if (s->vertexBuffer && glDeleteBuffersARB && HaveCurrentContext())
    glDeleteBuffersARB(1, &s->vertexBuffer);
  s->vertexBuffer = 0;
}

// Raises one request per grid cell, direction-major. The game may create or delete sprites
// inside a request: the outer request's state is put back afterwards, and a sprite deleted
// from inside its own requests is neither written nor freed until they stop.
static void RequestTextures(PaxtrelRunData* rd, SpriteRecord* s) {
  const int32_t outerRequested = rd->requestedTexture;
  const uint32_t outerPassed = rd->passedTexture;
  const int32_t cells = s->directions * s->framesPerDirection;
  s->filling = 1;
  for (int32_t cell = 0; cell < cells && !s->deleted; ++cell) {
    rd->requestedTexture = cell;
    rd->passedTexture = 0;
    RaiseCondition(&rd->header, paxtrel_ace::kOnTextureRequest);
    if (!s->deleted) s->textures[cell] = rd->passedTexture;
  }
  s->filling = 0;
  rd->requestedTexture = outerRequested;
  rd->passedTexture = outerPassed;
  if (s->deleted) std::free(s);
}

bool CreateSprite(PaxtrelRunData* rd, const char* name, int32_t directions,
                  int32_t framesPerDirection, float width, float height, float hotspotX,
                  float hotspotY) {
  if (!name || directions <= 0 || framesPerDirection <= 0) return false;
  if (int64_t(directions) * framesPerDirection > kMaxSpriteCells) return false;
  if (FindSprite(rd, name)) return false;
  if (!HaveCurrentContext()) return false;

  auto* s = static_cast<SpriteRecord*>(std::calloc(1, sizeof(SpriteRecord)));
  if (!s) return false;
  size_t nameSize = std::strlen(name) + 1;
  s->name = static_cast<char*>(std::malloc(nameSize));
  if (s->name) s->textures = static_cast<uint32_t*>(
      std::calloc(size_t(directions) * size_t(framesPerDirection), sizeof(uint32_t)));
  if (!s->name || !s->textures || !LoadBufferEntryPoints()) {
    FreeSpriteParts(s);
    std::free(s);
    return false;
  }
  std::memcpy(s->name, name, nameSize);
  s->directions = directions;
  s->framesPerDirection = framesPerDirection;
  s->angleOffset = 0;
  FillQuad(s->quad, width, height, hotspotX, hotspotY);

  // Popping the client state puts back the array-buffer binding the game had.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glGenBuffersARB(1, &s->vertexBuffer);
  if (s->vertexBuffer) {
    glBindBufferARB(kArrayBuffer, s->vertexBuffer);
    glBufferDataARB(kArrayBuffer, sizeof s->quad, s->quad, kStaticDraw);
  }
  glPopClientAttrib();
  if (!s->vertexBuffer) {
    FreeSpriteParts(s);
    std::free(s);
    return false;
  }

  s->prev = nullptr;
  s->next = rd->firstSprite;
  if (rd->firstSprite) rd->firstSprite->prev = s;
  rd->firstSprite = s;
  rd->spriteCount += 1;
  rd->selectedSprite = s;

  RequestTextures(rd, s);
  return true;
}

static void UnlinkSprite(PaxtrelRunData* rd, SpriteRecord* s) {
  if (s->prev) s->prev->next = s->next;
  if (s->next) s->next->prev = s->prev;
  if (rd->firstSprite == s) rd->firstSprite = s->next;
  if (rd->selectedSprite == s) rd->selectedSprite = nullptr;
  s->prev = s->next = nullptr;
  rd->spriteCount -= 1;
}

// A sprite whose requests are running is only marked: its creation frees it.
static void ReleaseSprite(SpriteRecord* s) {
  DeleteBuffer(s);
  FreeSpriteParts(s);
  if (s->filling)
    s->deleted = 1;
  else
    std::free(s);
}

void DeleteSprite(PaxtrelRunData* rd, SpriteRecord* sprite) {
  if (!sprite) return;
  UnlinkSprite(rd, sprite);
  ReleaseSprite(sprite);
}

void DeleteSpriteRecords(PaxtrelRunData* rd) {
  SpriteRecord* s = rd->firstSprite;
  while (s) {
    SpriteRecord* next = s->next;
    ReleaseSprite(s);
    s = next;
  }
  rd->spriteCount = 0;
  rd->firstSprite = nullptr;
  rd->selectedSprite = nullptr;
}
