// The render pass: every visible object as a camera-facing quad, optionally sorted along
// the view's dominant axis, with the texture of its direction and frame.
#include <cmath>
#include <climits>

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
  int axis;
  bool descending;
  float Key(const BindRecord* r) const { return axis == 0 ? r->x : axis == 1 ? r->y : r->z; }
  // True when b must come before a; equal keys and NaN never reorder.
  bool Before(const BindRecord* b, const BindRecord* a) const {
    return descending ? Key(b) > Key(a) : Key(b) < Key(a);
  }
};

struct Chain {
  BindRecord* head;
  BindRecord* tail;
};

// Cuts the longest run from the front of list, in order; list is left with the rest. A run
// in strictly reversed order (no equal keys, so stability holds) is turned round.
Chain CutRun(BindRecord*& list, const DepthOrder& order, bool& changed) {
  Chain run{list, list};
  BindRecord* rest = list->next;
  if (rest && order.Before(rest, list)) {
    changed = true;
    run.head->next = nullptr;
    while (rest && order.Before(rest, run.head)) {
      BindRecord* following = rest->next;
      rest->next = run.head;
      run.head = rest;
      rest = following;
    }
    list = rest;
    return run;
  }
  while (run.tail->next && !order.Before(run.tail->next, run.tail)) run.tail = run.tail->next;
  list = run.tail->next;
  run.tail->next = nullptr;
  return run;
}

// Stable: on equal keys the left run's record goes first.
Chain Merge(Chain a, Chain b, const DepthOrder& order) {
  BindRecord* head = nullptr;
  BindRecord** link = &head;
  BindRecord* x = a.head;
  BindRecord* y = b.head;
  while (x && y) {
    BindRecord*& taken = order.Before(y, x) ? y : x;
    *link = taken;
    link = &taken->next;
    taken = taken->next;
  }
  *link = x ? x : y;
  return Chain{head, x ? a.tail : b.tail};
}

}  // namespace

// A natural merge sort over the list's own links: an already sorted list costs one pass of
// comparisons, and so does a reversed one (the camera turned round); n log n at worst,
// never n squared.
void SortObjectsByDepth(PaxtrelRunData* rd, int axis, bool descending) {
  const DepthOrder order{axis, descending};
  BindRecord* list = rd->firstObject;
  if (!list) return;
  bool changed = false;
  for (;;) {
    Chain out{nullptr, nullptr};
    int runs = 0;
    while (list) {
      Chain merged = CutRun(list, order, changed);
      if (list) {
        merged = Merge(merged, CutRun(list, order, changed), order);
        changed = true;
      }
      if (out.tail)
        out.tail->next = merged.head;
      else
        out.head = merged.head;
      out.tail = merged.tail;
      ++runs;
    }
    list = out.head;
    if (runs <= 1) break;
  }
  rd->firstObject = list;
  if (!changed) return;
  BindRecord* prev = nullptr;
  for (BindRecord* r = list; r; r = r->next) {
    r->prev = prev;
    prev = r;
  }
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

void DrawAllObjects(PaxtrelRunData* rd) {
  float m[16], c[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  CameraFacingMatrix(m, c);
  const ViewAxis view = DominantAxis(m);
  if (rd->depthSorting) SortObjectsByDepth(rd, view.axis, view.descending);
  const float yaw = CameraYaw(m);

  for (const BindRecord* r = rd->firstObject; r; r = r->next) {
    if (!r->visible) continue;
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
}
