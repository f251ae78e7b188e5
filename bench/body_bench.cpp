// What body expressions and actions cost per call through the frame at 10 and at 10,000
// bodies (1,000 shapes), against the same ACE answered by a handler that returns a
// constant, and what "Set Internal Collision Mask" (a re-add) costs in total over every
// body at 1,000, 3,000 and 10,000 bodies against Bullet's own removal and add. The frame and
// the physics are linked into this program; the host's parameter routines are the bench's
// own.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "frame/description.h"
#include "frame/dispatch.h"
#include "frame/loading.h"
#include "physics/aligned.h"
#include "physics/dynamics_world.h"
#include "physics/extension.h"
#include "quorvel_aces.h"
#include "checked_call.h"
#include "runtime.h"
#include "tests/support/frame_exports.h"

namespace {

namespace qa = quorvel_ace;

// The parameters of the next call, as the host hands them out.
uint32_t gWords[8];
int gNext = 0;
int32_t HX_CALL FirstParameter(HostObjectHeader*, int32_t, int32_t) {
  gNext = 1;
  return int32_t(gWords[0]);
}
int32_t HX_CALL NextParameter(HostObjectHeader*, int32_t, int32_t) { return int32_t(gWords[gNext++]); }
int32_t HX_CALL ActionParameter(HostObjectHeader*, int32_t, int32_t) { return int32_t(gWords[gNext++]); }

uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

volatile uint32_t gSink;
uint32_t ConstantThunk(void*, const uint32_t*) { return 0x3F800000u; }

template <typename F>
double Best(int rounds, int iterations, F f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    for (int i = 0; i < iterations; ++i) f(i);
    double t = (Now() - t0) / iterations;
    if (t < best) best = t;
  }
  return best;
}

// One instance with `bodies` bodies over 1,000 shapes, spread so that none touch, and a
// constraint (collisions between its bodies off) on every second pair.
struct Scene {
  StandinRuntime* host;
  StandinInstance* instance;
  HostObjectHeader* rd;
  Extension* e;
  HostRunHeader bench{};

  Scene(StandinRuntime& h, StandinModule& module, int bodies) : host(&h) {
    QuorvelEditData record{};
    record.header.editSize = sizeof record;
    record.timeStep = 1.0f / 60;
    record.maxSubSteps = 1;
    record.numIterations = 10;
    instance = h.CreateInstance(module, static_cast<const void*>(&record), sizeof record);
    rd = instance->rd;
    e = ExtensionOf(rd);
    for (int i = 0; i < 1000; ++i)
      h.Action(instance, qa::action::ShapeNewBox, {HostParam::Float(0.4f), HostParam::Float(0.4f), HostParam::Float(0.4f)});
    for (int i = 0; i < bodies; ++i)
      h.Action(instance, qa::action::BodyNew,
               {HostParam::Int(i % 1000), HostParam::Float(float(i % 100) * 2), HostParam::Float(float(i / 100) * 2),
                HostParam::Float(0), HostParam::Float(0), HostParam::Float(0), HostParam::Float(0),
                HostParam::Float(1), HostParam::Float(0.5f), HostParam::Float(0)});
    for (int i = 0, id = 0; i + 1 < bodies; i += 4, ++id) {
      auto* c = aligned::New<btPoint2PointConstraint>(*e->FindBody(i), *e->FindBody(i + 1),
                                                       btVector3(1, 0, 0), btVector3(-1, 0, 0));
      c->setUserConstraintId(id);
      e->constraintMap[id] = c;
      ++e->constraintCount;
      e->world->addConstraint(c, true);
    }
    // Stepped a while, as in a game: the broadphase tree settles.
    for (int i = 0; i < 30; ++i) h.Action(instance, qa::action::WorldUpdate);
    h.Action(instance, qa::action::BodySelect, {HostParam::Int(0)});
    std::memcpy(&bench, rd->runHeader, sizeof bench);
    bench.GetExpressionParameter = FirstParameter;
    bench.GetNextExpressionParameter = NextParameter;
    bench.GetActionParameter = ActionParameter;
  }
  ~Scene() { host->DestroyInstance(instance); }

  // One call of an ACE through the frame's routine, the host's parameter routines swapped
  // for ours (gWords holds the parameters).
  void Call(AceKind kind, int32_t n) {
    HostRunHeader* original = rd->runHeader;
    rd->runHeader = &bench;
    gNext = 0;
    rd->aceNumber = n;
    if (kind == AceKind::Expression)
      gSink = uint32_t(Frame::Expression(rd, 0));
    else
      Frame::Action(rd, 0, 0);
    rd->runHeader = original;
  }
  // Per call, the best of 9 rounds; words(i) fills the parameters of call i.
  template <typename W>
  double Time(AceKind kind, int32_t n, W words, int iterations) {
    return Best(9, iterations, [&](int i) {
      words(i);
      Call(kind, n);
    });
  }
};

// Per call of one ACE, and of the same ACE answered by a constant, at both counts.
struct Row {
  const char* what;
  AceKind kind;
  int32_t n;
  void (*words)(int i);
};

void PrintRow(Scene& small, Scene& large, const Row& r, int iterations) {
  std::vector<HandlerThunk>& table = r.kind == AceKind::Expression
                                         ? Frame::description->expressionHandlers
                                         : Frame::description->actionHandlers;
  double at10 = small.Time(r.kind, r.n, r.words, iterations);
  double at10k = large.Time(r.kind, r.n, r.words, iterations);
  HandlerThunk handler = table[size_t(r.n)];
  table[size_t(r.n)] = ConstantThunk;
  double constant = large.Time(r.kind, r.n, r.words, iterations);
  table[size_t(r.n)] = handler;
  std::printf("  %-26s %7.1f ns %7.1f ns   %5.2fx      %7.1f ns   %5.2fx\n", r.what, at10 * 1e9,
              at10k * 1e9, at10k / at10, constant * 1e9, at10k / constant);
}

// The re-add of every body, one after the other, against Bullet's own way out of the world
// and back, which searches the moving list: btDiscreteDynamicsWorld's removeRigidBody and
// addRigidBody called by their qualified names on the same world (same bodies, broadphase
// and moving list), past DynamicsWorld's overrides. Those leave the moving index the
// overrides keep stale, so they run after every round of the action; the overrides' removal
// checks the index, so the teardown stays right. The selection is set as Body - Select
// leaves it, a store inside the loop.
struct MaskTotals {
  double action, bulletReAdd;
};
MaskTotals MaskEveryBody(StandinRuntime& host, StandinModule& module, int bodies) {
  Scene s(host, module, bodies);
  std::vector<btRigidBody*> order(size_t(bodies), nullptr);
  for (int i = 0; i < bodies; ++i) order[size_t(i)] = s.e->FindBody(i);
  btDiscreteDynamicsWorld* world = s.e->world;
  MaskTotals best{1e30, 1e30};
  for (int round = 0; round < 3; ++round) {
    gWords[0] = uint32_t(0x7FFF - round);
    const double t0 = Now();
    for (btRigidBody* body : order) {
      s.e->selectedBody = body;
      s.Call(AceKind::Action, qa::action::BodySetInternalCollisionMask);
    }
    const double t = Now() - t0;
    if (t < best.action) best.action = t;
  }
  for (int round = 0; round < 3; ++round) {
    const double t0 = Now();
    for (btRigidBody* body : order) {
      world->btDiscreteDynamicsWorld::removeRigidBody(body);
      world->btDiscreteDynamicsWorld::addRigidBody(body, 1, 0x7FFF);
    }
    const double t = Now() - t0;
    if (t < best.bulletReAdd) best.bulletReAdd = t;
  }
  return best;
}

void IdOf(int i) { gWords[0] = uint32_t(i % 10); }
void IdAndIndex(int i) {
  gWords[0] = uint32_t((i % 3) * 4);  // bodies with a constraint reference
  gWords[1] = 0;
}
// Moves within Bullet's broadphase margin, and jumps of two units.
void Nudge(int i) {
  gWords[0] = Bits(float(i & 1) * 0.01f);
  gWords[1] = Bits(0.0f);
  gWords[2] = Bits(0.0f);
}
void Jump(int i) {
  gWords[0] = Bits(float(i & 1) * 2.0f - 1.0f);
  gWords[1] = Bits(-1.0f);
  gWords[2] = Bits(0.0f);
}
void Impulse(int) {
  gWords[0] = Bits(0.0f);
  gWords[1] = Bits(1e-6f);
  gWords[2] = Bits(0.0f);
}

}  // namespace

int main() {
  StandinRuntime host;
  StandinModule module("linked Quorvel", FrameExportsByName());
  module.Call("Initialize", {Word(host.services()), 0});
  if (!Frame::description) {
    std::fprintf(stderr, "body_bench: no description\n");
    return 1;
  }
  {
    Scene small(host, module, 10), large(host, module, 10000);
    const int n = 200000;
    std::printf("Body ACEs through the frame, per call (1,000 shapes; goals: 10,000 within 1.2x of 10,\n"
                "within 1.5x of the same ACE answered by a constant)\n");
    std::printf("  %-26s %10s %10s %8s   %10s %8s\n", "", "10 bodies", "10,000", "ratio", "constant", "ratio");
    const Row rows[] = {
        {"54 BodyX(", AceKind::Expression, qa::expression::BodyX, IdOf},
        {"52 BodyIDFromIndex(", AceKind::Expression, qa::expression::BodyIDFromIndex, IdOf},
        {"88 BodyCollisionShape(", AceKind::Expression, qa::expression::BodyCollisionShape, IdOf},
        {"103 BodyConstraintID(", AceKind::Expression, qa::expression::BodyConstraintID, IdAndIndex},
        {"55 Set Position, nudged", AceKind::Action, qa::action::BodySetPosition, Nudge},
        {"55 Set Position, jumps", AceKind::Action, qa::action::BodySetPosition, Jump},
        {"85 Apply Central Impulse", AceKind::Action, qa::action::BodyApplyCentralImpulse, Impulse},
    };
    for (const Row& r : rows) PrintRow(small, large, r, n);
  }
  std::printf("81 Set Internal Collision Mask on every body, in total (goal: linear in the count),\n"
              "against Bullet's removeRigidBody and addRigidBody of every body\n");
  MaskTotals first{}, t{};
  for (int bodies : {1000, 3000, 10000}) {
    t = MaskEveryBody(host, module, bodies);
    if (bodies == 1000) first = t;
    std::printf("  %6d bodies %8.2f ms (%5.2f us a body, %5.2fx the total at 1,000)   Bullet's %8.2f ms\n",
                bodies, t.action * 1e3, t.action / bodies * 1e6, t.action / first.action,
                t.bulletReAdd * 1e3);
  }
  std::printf("  a body at 10,000 against one at 1,000: %5.2fx (goal: linear in the count, 1x),"
              " Bullet's own re-add %5.2fx\n",
              t.action / 10 / first.action, t.bulletReAdd / 10 / first.bulletReAdd);
  return 0;
}
