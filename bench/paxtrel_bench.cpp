// What one "Render objects" of Paxtrel costs under a moving camera, against a bare loop that
// issues the same OpenGL calls over data sorted beforehand, at 1,000, 10,000 and 50,000
// objects; what Paxtrel's own work (sort and walk) costs per object with the list nearly
// sorted and reversed; and the animation step. The goals follow the table: own share at most
// 3% at 10,000 and 50,000 objects, and own ns/object flat (50,000 within 1.5 times 1,000).
#include <windows.h>

#include "bench_clock.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app_folder.h"
#include "checked_call.h"
#include "module.h"
#include "render_window/tessaro.h"
#include "paxtrel_aces.h"
#include "tessaro_aces.h"
#include "runtime.h"
#include "tessaro_settings.h"
#include "sprites3d/paxtrel.h"

namespace {

// Takes its samples by value, so the sort leaves the caller's vector in frame order. An empty
// vector gives 0, and an even count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A camera circling the scene, turned by `yaw` degrees.
void SetCamera(float yaw) {
  // Vertices meet these transforms in reverse: first the yaw about y, then the 20 degree tilt,
  // then the move 150 away. With positions within 50 of the origin on each axis, the scene stays
  // between the near and far planes. Modelview is left as the current matrix mode.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -150);
  glRotatef(20, 1, 0, 0);
  glRotatef(yaw, 0, 1, 0);
}

// APIENTRY has to match the driver's calling convention, since the function is reached through a
// pointer fetched at run time.
typedef void(APIENTRY* BindBufferFn)(GLenum, GLuint);

// The same calls as the pass, one object after the other, over records copied out in the
// order the pass left them; the choice of direction and frame is the module's own code.
struct BareObject {
  float x, y, z, sx, sy, sz, alpha;
  int32_t additive;
  GLuint texture, buffer;
};

// Needs a current context with the camera already in the modelview matrix. Both attribute stacks
// are pushed first and popped at the end, so the next timed pass doesn't inherit this state.
void BarePass(const std::vector<BareObject>& objects, BindBufferFn bindBuffer) {
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glPushAttrib(0x45048 | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  float m[16], c[16];
  // Read before the loop while the matrix holds the camera alone; the one facing matrix then
  // serves every object.
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  CameraFacingMatrix(m, c);
  for (const BareObject& o : objects) {
    glPushMatrix();
    // The quad is scaled first, then turned to the camera, then moved to its place; another order
    // would skew it or shift its position.
    glTranslatef(o.x, o.y, o.z);
    glMultMatrixf(c);
    glScalef(o.sx, o.sy, o.sz);
    glBlendFunc(GL_SRC_ALPHA, o.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    // Additive objects leave the depth buffer alone, so they don't hide what is drawn after them.
    glDepthMask(o.additive ? GL_FALSE : GL_TRUE);
    glColor4f(1, 1, 1, o.alpha);
    glBindTexture(GL_TEXTURE_2D, o.texture);
    bindBuffer(0x8892, o.buffer);
    // With a buffer bound, the pointers are byte offsets into it, so the bind must come first. A
    // vertex is 16 bytes: texture coordinates at 0, position at 8.
    glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(0));
    glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
    glDrawArrays(GL_QUADS, 0, 4);
    glPopMatrix();
  }
  glPopAttrib();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glPopClientAttrib();
}

}  // namespace

int main() {
  AppFolder app;
  StandinModule tessaro(app.Install("Tessaro.hxo"));
  StandinModule paxtrel(app.Install("Paxtrel.hxo"));
  StandinRuntime host;
  StandinInstance* window = host.CreateInstance(tessaro, TessaroSettings(256, 256));
  host.Action(window, tessaro_ace::kCreateWindow);
  if (!wglGetCurrentContext()) {
    std::fprintf(stderr, "paxtrel_bench: no render window\n");
    return 1;
  }
  auto bindBuffer = reinterpret_cast<BindBufferFn>(
      reinterpret_cast<void*>(wglGetProcAddress("glBindBufferARB")));

  PaxtrelEditData ed{};
  ed.header.editSize = sizeof ed;
  ed.header.editVersion = 1;
  StandinInstance* pax = host.CreateInstance(paxtrel, ed);
  host.Action(pax, paxtrel_ace::kEnableSorting);
  std::vector<GLuint> textures(32);
  glGenTextures(GLsizei(textures.size()), textures.data());
  for (size_t i = 0; i < textures.size(); ++i) {
    std::vector<uint32_t> texels(64, 0xFF000000u | uint32_t(i * 0x070503u));
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  host.OnEvent(pax, paxtrel_ace::kOnTextureRequest, [&] {
    int32_t cell = host.Expression(pax, paxtrel_ace::kRequestedTexture).value;
    host.Action(pax, paxtrel_ace::kPassTexture, {}, int32_t(textures[size_t(cell) % textures.size()]));
  });
  host.Action(pax, paxtrel_ace::kNewSprite, {HostParam::Text("s"), HostParam::Int(8), HostParam::Int(4),
                                HostParam::Float(2), HostParam::Float(2), HostParam::Float(1),
                                HostParam::Float(1)});
  host.ClearEventHandlers();
  auto* rd = pax->As<PaxtrelRunData>();
  const SpriteRecord* sprite = rd->firstSprite;

  std::printf("Paxtrel render pass under a camera turning 0.5 degrees a frame (glFinish after "
              "each pass)\n");
  std::printf("%8s %10s %10s %7s | %14s %14s | %12s\n", "objects", "pass ms", "bare ms",
              "own %", "own ns/object", "reversed ns/o", "anim ns/o");
  uint32_t seed = 7;
  auto random = [&](float range) {
    seed = seed * 1664525u + 1013904223u;
    return (float(seed >> 8) / float(1 << 24) - 0.5f) * range;
  };
  // Own share and own ns/object at each size, for the goals printed after the table.
  double ownShare[3] = {}, ownPerObject[3] = {};
  int size = 0;
  for (int n : {1000, 10000, 50000}) {
    host.Action(pax, paxtrel_ace::kRemoveAllObjects);
    for (int i = 0; i < n; ++i) {
      host.Action(pax, paxtrel_ace::kAddObject, {}, int32_t(intptr_t("s")));
      host.Action(pax, paxtrel_ace::kSetX, {HostParam::Float(random(100))});
      host.Action(pax, paxtrel_ace::kSetY, {HostParam::Float(random(100))});
      host.Action(pax, paxtrel_ace::kSetZ, {HostParam::Float(random(100))});
      host.Action(pax, paxtrel_ace::kSetAngle, {HostParam::Float(random(360))});
      if (i % 8 == 0) host.Action(pax, paxtrel_ace::kBlendAdditive);
      host.Action(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(0), HostParam::Float(-1),
                                         HostParam::Float(0.25f), HostParam::Int(-1)});
    }
    const int frames = n >= 50000 ? 9 : 21;
    float yaw = 0;
    SetCamera(yaw);
    host.Action(pax, paxtrel_ace::kRender);  // the first sort orders the random list
    glFinish();

    // Medians of the frames; the two loops take turns going first.
    std::vector<double> pass, bare;
    for (int f = 0; f < frames; ++f) {
      SetCamera(yaw += 0.5f);
      auto timePass = [&] {
        double t0 = Now();
        host.Action(pax, paxtrel_ace::kRender);
        glFinish();
        pass.push_back(Now() - t0);
      };
      auto timeBare = [&] {
        // What the pass draws, in its order, with the textures it chooses.
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const float cameraYaw = CameraYaw(m);
        std::vector<BareObject> sorted;
        sorted.reserve(size_t(n));
        for (const BindRecord* r = rd->firstObject; r; r = r->next) {
          int32_t d = ChooseDirection(sprite->directions, r->rotationY, cameraYaw,
                                      sprite->angleOffset);
          int32_t cell = d * sprite->framesPerDirection +
                         ChooseFrame(sprite->framesPerDirection, SaturatingTruncate(r->frame));
          sorted.push_back({r->x, r->y, r->z, r->scaleX, r->scaleY, r->scaleZ, r->alpha,
                            r->blendMode, sprite->textures[cell], sprite->vertexBuffer});
        }
        glFinish();
        double t0 = Now();
        BarePass(sorted, bindBuffer);
        glFinish();
        bare.push_back(Now() - t0);
      };
      if (f % 2) {
        host.Action(pax, paxtrel_ace::kRender);  // sorts for this camera, so the bare loop copies its order
        timeBare();
        timePass();
      } else {
        timePass();
        timeBare();
      }
    }
    const double passTime = Median(pass), bareTime = Median(bare);

    // Paxtrel's own work alone: every object hidden, so the pass only sorts and walks.
    for (BindRecord* r = rd->firstObject; r; r = r->next) r->visible = 0;
    std::vector<double> own, reversed, animation;
    for (int f = 0; f < frames; ++f) {
      SetCamera(yaw += 0.5f);
      double t0 = Now();
      host.Action(pax, paxtrel_ace::kRender);
      own.push_back(Now() - t0);
      SetCamera(yaw += 180);  // the whole list turns round
      t0 = Now();
      host.Action(pax, paxtrel_ace::kRender);
      reversed.push_back(Now() - t0);
    }
    for (BindRecord* r = rd->firstObject; r; r = r->next) r->visible = 1;
    for (int f = 0; f < frames; ++f) {
      double t0 = Now();
      paxtrel.Call("HandleRunObject", {Word(pax->rd)});
      animation.push_back(Now() - t0);
    }

    ownShare[size] = 100.0 * std::max(0.0, passTime - bareTime) / passTime;
    ownPerObject[size] = Median(own) * 1e9 / n;
    ++size;
    std::printf("%8d %10.2f %10.2f %6.1f%% | %14.1f %14.1f | %12.1f\n", n, passTime * 1e3,
                bareTime * 1e3, ownShare[size - 1], ownPerObject[size - 1],
                Median(reversed) * 1e9 / n, Median(animation) * 1e9 / n);
  }
  std::printf("own %%: (pass - bare) / pass. Linear cost shows as flat ns/object columns.\n");
  std::printf("goal own %% <= 3.0: %.1f%% at 10000, %.1f%% at 50000\n", ownShare[1], ownShare[2]);
  std::printf("goal own ns/object 50000 / 1000 <= 1.50: %.2f\n", ownPerObject[2] / ownPerObject[0]);
  host.DestroyInstance(pax);
  glDeleteTextures(GLsizei(textures.size()), textures.data());
  host.DestroyInstance(window);
  return 0;
}
