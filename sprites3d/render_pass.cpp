// The render pass: every visible object as a camera-facing quad, optionally sorted along
// the view's dominant axis, with the texture of its direction and frame.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "gl_buffers.h"
#include "paxtrel.h"

// Texture, colour buffer, transform, lighting, polygon, and the depth buffer group, so an
// additive object cannot leave depth writes off for the next frame's clear.
constexpr GLbitfield kSavedAttributes = GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT |
                                        GL_LIGHTING_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT;
static_assert(kSavedAttributes == (0x45048 | 0x100));

void BeginSpriteState() {
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glPushAttrib(kSavedAttributes);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);  // fully transparent texels are not drawn
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
}

void EndSpriteState() {
  glPopAttrib();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glPopClientAttrib();  // also the array-buffer binding
}

// The transpose of the view's rotation: it cancels the camera's turn after the translation.
void CameraFacingMatrix(const float m[16], float c[16]) {
  c[0] = m[0];
  c[1] = m[4];
  c[2] = m[8];
  c[4] = m[1];
  c[5] = m[5];
  c[6] = m[9];
  c[8] = m[2];
  c[9] = m[6];
  c[10] = m[10];
  c[3] = c[7] = c[11] = c[12] = c[13] = c[14] = 0.0f;
  c[15] = 1.0f;
}

int32_t SaturatingTruncate(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

int32_t ChooseFrame(int32_t framesPerDirection, int32_t frame) {
  if (framesPerDirection <= 0) return 0;
  int32_t index = frame % framesPerDirection;
  return index < 0 ? index + framesPerDirection : index;
}

// Direction d covers the angles within half a sector of d * 360 / n.
int32_t ChooseDirection(int32_t directions, float objectAngle, float cameraYaw, float angleOffset) {
  if (directions <= 1) return 0;
  const float n = float(directions);
  float r = float((double(objectAngle) - double(cameraYaw) - double(angleOffset)) * double(n) /
                      360.0 + 0.5);
  if (!std::isfinite(r)) return 0;
  // Most angles already fall in the first turn, where the remainder is r itself.
  float g = r >= 0 && r < n ? r : float(std::fmod(double(r), double(n)));
  if (g < 0) g = float(double(g) + double(n));
  int32_t d = SaturatingTruncate(g);
  return d >= 0 && d < directions ? d : 0;
}

void DrawSprite(const SpriteRecord* sprite, float cameraYaw, float objectAngle, int32_t frame) {
  const int32_t f = ChooseFrame(sprite->framesPerDirection, frame);
  const int32_t d = ChooseDirection(sprite->directions, objectAngle, cameraYaw, sprite->angleOffset);
  glBindTexture(GL_TEXTURE_2D, sprite->textures ? sprite->textures[d * sprite->framesPerDirection + f] : 0);
  glBindBufferARB(kArrayBuffer, sprite->vertexBuffer);
  glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, s)));
  glVertexPointer(2, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, x)));
  glDrawArrays(GL_QUADS, 0, 4);
}

// --- sorting --------------------------------------------------------------------------------

namespace {

struct DepthOrder {
  bool descending;
  // True when key b must come before key a; equal keys and NaN never reorder.
  bool Before(float b, float a) const { return descending ? b > a : b < a; }
};

// The end of the longest run from i, in order. A run in strictly reversed order (no equal
// keys, so stability holds) is turned round in place.
int32_t RunEnd(DepthEntry* e, int32_t i, int32_t n, DepthOrder order, bool& changed) {
  int32_t j = i + 1;
  if (j < n && order.Before(e[j].key, e[i].key)) {
    changed = true;
    while (++j < n && order.Before(e[j].key, e[j - 1].key)) {
    }
    std::reverse(e + i, e + j);
    return j;
  }
  while (j < n && !order.Before(e[j].key, e[j - 1].key)) ++j;
  return j;
}

// Stable: on equal keys the left run's entry goes first.
void Merge(const DepthEntry* a, const DepthEntry* aEnd, const DepthEntry* b,
           const DepthEntry* bEnd, DepthEntry* out, DepthOrder order) {
  while (a < aEnd && b < bEnd) *out++ = order.Before(b->key, a->key) ? *b++ : *a++;
  while (a < aEnd) *out++ = *a++;
  while (b < bEnd) *out++ = *b++;
}

void LoadDepthKeys(DepthEntry* e, int32_t n, int axis) {
  float BindRecord::*const field =
      axis == 0 ? &BindRecord::x : axis == 1 ? &BindRecord::y : &BindRecord::z;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchLine(&(e[i + kPrefetchAhead].record->*field));
    e[i].key = e[i].record->*field;
  }
}

}  // namespace

// A natural merge sort of the order beside the list, by keys read once: an already sorted
// list costs one pass of comparisons, and so does a reversed one (the camera turned round);
// n log n at worst, never n squared. Runs are cut and merged in pairs, pass after pass, just
// as the sort over the list's own links did, so every order, ties and NaN keys included, stays
// as games have seen it. The list is relinked only when its order changed.
void SortObjectsByDepth(PaxtrelRunData* rd, int axis, bool descending) {
  ObjectOrder* o = CurrentObjectOrder(rd);
  if (!o || o->count == 0) return;
  const DepthOrder order{descending};
  const int32_t n = o->count;
  LoadDepthKeys(o->entries, n, axis);
  DepthEntry* src = o->entries;
  DepthEntry* dst = o->scratch;
  bool changed = false;
  for (;;) {
    int32_t merged = 0;
    int32_t i = 0;
    bool whole = false;
    while (i < n) {
      const int32_t j = RunEnd(src, i, n, order, changed);
      if (j < n) {
        const int32_t k = RunEnd(src, j, n, order, changed);
        Merge(src + i, src + j, src + j, src + k, dst + i, order);
        changed = true;
        i = k;
      } else if (i == 0) {
        whole = true;  // one run: it stays where it is
        i = j;
      } else {
        std::memcpy(dst + i, src + i, size_t(j - i) * sizeof *src);
        i = j;
      }
      ++merged;
    }
    if (whole) break;
    std::swap(src, dst);
    if (merged <= 1) break;
  }
  o->entries = src;
  o->scratch = dst;
  if (changed) RelinkObjectList(rd, o);
}

// --- the pass -------------------------------------------------------------------------------

struct ViewAxis {
  int axis;
  bool descending;
};

// Depth runs along the view direction, the third row of the model-view (M[2], M[6], M[10]):
// eye-space depth is that row dotted with the position, so farther objects come first.
static ViewAxis DominantAxis(const float m[16]) {
  const float a = std::fabs(m[2]), b = std::fabs(m[6]), c = std::fabs(m[10]);
  if (b <= a && c <= a) return {0, m[2] <= 0};
  if (b > a && c <= b) return {1, m[6] <= 0};
  return {2, m[10] < 0};
}

// The camera's turn about the vertical axis, from the view direction projected on x-z.
float CameraYaw(const float m[16]) {
  return float(double(float(std::atan2(-double(m[2]), double(m[10])))) * 180.0 /
               3.1415927410125732);
}

// Invisible objects cost nothing but the test.
static void DrawObject(const BindRecord* r, const float c[16], float yaw) {
  if (!r->visible) return;
  glPushMatrix();
  glTranslatef(r->x, r->y, r->z);
  glMultMatrixf(c);
  glScalef(r->scaleX, r->scaleY, r->scaleZ);
  if (r->blendMode) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
  }
  glColor4f(1.0f, 1.0f, 1.0f, r->alpha);
  DrawSprite(r->sprite, yaw, r->rotationY, SaturatingTruncate(r->frame));
  glPopMatrix();
}

// Every line of the fields a draw reads, position (+28) to sprite (+100).
static void PrefetchDrawnFields(const BindRecord* r) {
  const char* p = reinterpret_cast<const char*>(r);
  PrefetchLine(p + offsetof(BindRecord, x));
  PrefetchLine(p + offsetof(BindRecord, visible));
  PrefetchLine(p + offsetof(BindRecord, sprite) + 3);
}

void DrawAllObjects(PaxtrelRunData* rd) {
  float m[16], c[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  CameraFacingMatrix(m, c);
  const ViewAxis view = DominantAxis(m);
  if (rd->depthSorting) SortObjectsByDepth(rd, view.axis, view.descending);
  const float yaw = CameraYaw(m);

  const ObjectOrder* o = CurrentObjectOrder(rd);
  if (!o) {
    for (const BindRecord* r = rd->firstObject; r; r = r->next) DrawObject(r, c, yaw);
    return;
  }
  const DepthEntry* e = o->entries;
  const int32_t n = o->count;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) PrefetchDrawnFields(e[i + kPrefetchAhead].record);
    DrawObject(e[i].record, c, yaw);
  }
}
