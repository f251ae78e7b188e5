// Bullet's benchmark scene 1 (47 x 8 x 8 = 3008 boxes of half extent 1 and mass 2 on a
// static ground box of half extents 250 x 50 x 250 at y = -50) built through Quorvel's
// actions in the stand-in host, automatic update on and every body linked to a BindRecord,
// against a plain Bullet world built the same way with the same settings (split impulse
// 0, not Bullet's 1). One run of 300 frames, the two taking turns going first: Quorvel's
// HandleRunObject (step, collision tracking and pose write) against
// btDiscreteDynamicsWorld::stepSimulation, and against the step followed by a plain pose
// write (Bullet's angles of every body every frame). Also what that pose write costs per
// body, how many bodies turn in a frame, and whether the poses agree.
#include <windows.h>

#include "bench_clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app_folder.h"
#include "btBulletDynamicsCommon.h"
#include "checked_call.h"
#include "module.h"
#include "physics/edit_data.h"
#include "quorvel_aces.h"
#include "runtime.h"
#include "sprites3d/bind_record.h"

namespace {

namespace qa = quorvel_ace;

constexpr int kFrames = 300;
constexpr float kStep = 1.0f / 60;
constexpr int kMaxSubSteps = 5;

// A new object's record as the editor writes it, with automatic update on.
QuorvelEditData Settings() {
  QuorvelEditData d = DefaultQuorvelEditData();
  d.timeStep = kStep;
  d.maxSubSteps = kMaxSubSteps;
  d.useSplitImpulse = 0;
  d.autoUpdate = 1;
  return d;
}

// The scene's start positions, computed as Bullet's benchmark computes them.
std::vector<btVector3> BoxPositions() {
  std::vector<btVector3> positions;
  const int size = 8;
  const float cubeSize = 1.0f, spacing = cubeSize;
  btVector3 pos(0.0f, cubeSize * 2, 0.0f);
  float offset = -size * (cubeSize * 2.0f + spacing) * 0.5f;
  for (int k = 0; k < 47; ++k) {
    for (int j = 0; j < size; ++j) {
      pos[2] = offset + float(j) * (cubeSize * 2.0f + spacing);
      for (int i = 0; i < size; ++i) {
        pos[0] = offset + float(i) * (cubeSize * 2.0f + spacing);
        positions.push_back(pos);
      }
    }
    offset -= 0.05f * spacing * (size - 1);
    pos[1] += cubeSize * 2.0f + spacing;
  }
  return positions;
}

// The plain world, as Quorvel builds it from the record.
struct PlainWorld {
  btDefaultCollisionConfiguration configuration{btDefaultCollisionConstructionInfo()};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btBoxShape ground{btVector3(250, 50, 250)};
  btBoxShape box{btVector3(1, 1, 1)};
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  PlainWorld() {
    world.setGravity(btVector3(0, -10, 0));
    world.getSolverInfo().m_solverMode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_splitImpulse = 0;
    world.getDispatchInfo().m_useContinuous = true;
  }
  ~PlainWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  void Body(btCollisionShape* shape, const btVector3& at, float mass) {
    btTransform start;
    start.setIdentity();
    start.setOrigin(at);
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
    motions.emplace_back(new btDefaultMotionState(start));
    btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
    info.m_friction = 0.5f;
    info.m_restitution = 0;
    bodies.emplace_back(new btRigidBody(info));
    world.addRigidBody(bodies.back().get());
  }
};

float Degrees(btScalar radians) { return float(double(radians) * 180.0 / 3.1415927410125732); }

// What Quorvel's pose write does for each linked body, over the plain world.
void WritePoses(btDiscreteDynamicsWorld& world, std::vector<BindRecord>& records) {
  const btCollisionObjectArray& objects = world.getCollisionObjectArray();
  for (int i = objects.size() - 1; i >= 0; --i) {
    const btRigidBody* body = btRigidBody::upcast(objects[i]);
    BindRecord& r = records[size_t(i)];
    btTransform t;
    body->getMotionState()->getWorldTransform(t);
    r.x = t.getOrigin().x();
    r.y = t.getOrigin().y();
    r.z = t.getOrigin().z();
    btScalar yaw, pitch, roll;
    t.getBasis().getEulerYPR(yaw, pitch, roll);
    r.rotationY = Degrees(yaw);
    r.rotationX = Degrees(pitch);
    r.rotationZ = Degrees(roll);
  }
}

double Sum(const std::vector<double>& v, int from, int to) {  // frames from..to, 1-based
  double s = 0;
  for (int f = from; f <= to; ++f) s += v[size_t(f - 1)];
  return s;
}

}  // namespace

int main() {
  AppFolder app;
  StandinModule quorvel(app.Install("Quorvel.hxo"));
  StandinRuntime host;
  quorvel.Call("Initialize", {Word(host.services()), 0});
  StandinInstance* q = host.CreateInstance(quorvel, Settings());
  auto act = [&](int32_t n, std::vector<HostParam> p) { host.Action(q, n, std::move(p)); };
  auto F = [](float v) { return HostParam::Float(v); };
  auto I = [](int32_t v) { return HostParam::Int(v); };

  const std::vector<btVector3> positions = BoxPositions();
  const size_t count = positions.size() + 1;  // and the ground
  std::vector<BindRecord> records(count), plainRecords(count);
  for (BindRecord& r : records) {
    r = BindRecord{};
    r.magic = kBindRecordMagic;
    r.reserved = 1;
  }

  act(qa::action::ShapeNewBox, {F(250), F(50), F(250)});
  act(qa::action::ShapeNewBox, {F(1), F(1), F(1)});
  PlainWorld plain;
  act(qa::action::BodyNew, {I(0), F(0), F(-50), F(0), F(0), F(0), F(0), F(0), F(0.5f), F(0)});
  plain.Body(&plain.ground, btVector3(0, -50, 0), 0);
  for (const btVector3& p : positions) {
    act(qa::action::BodyNew, {I(1), F(p.x()), F(p.y()), F(p.z()), F(0), F(0), F(0), F(2),
                              F(0.5f), F(0)});
    plain.Body(&plain.box, p, 2);
  }
  const int32_t bodies = host.Expression(q, qa::expression::NumBodies).value;
  for (int32_t id = 0; id < bodies; ++id)
    act(qa::action::BodyLinkBodyWithObject, {I(id), I(int32_t(uintptr_t(&records[size_t(id)])))});
  int linked = 0;
  for (const BindRecord& r : records) linked += r.bound == 1;
  if (size_t(bodies) != count || size_t(linked) != count) {
    std::fprintf(stderr, "physics_bench: %d bodies, %d linked, %u expected\n", bodies, linked,
                 unsigned(count));
    return 1;
  }

  std::vector<double> module(kFrames), raw(kFrames), write(kFrames);
  // Bodies whose basis bits changed since the frame before: the ones whose angles the
  // module's pose write computes again.
  std::vector<std::array<float, 9>> lastBasis(count);
  std::vector<double> turned(kFrames);
  size_t events = 0;  // collision events the module raised (the game has no handler for them)
  int framesApart = 0;
  double worstPosition = 0, worstAngle = 0;
  for (int f = 1; f <= kFrames; ++f) {
    auto timeModule = [&] {
      double t0 = Now();
      quorvel.Call("HandleRunObject", {Word(q->rd)});
      module[size_t(f - 1)] = Now() - t0;
    };
    // The pose write is timed on its own right after the step, as the module runs it.
    auto timeRaw = [&] {
      double t0 = Now();
      plain.world.stepSimulation(kStep, kMaxSubSteps, 1.0f / 60);
      double t1 = Now();
      WritePoses(plain.world, plainRecords);
      raw[size_t(f - 1)] = t1 - t0;
      write[size_t(f - 1)] = Now() - t1;
    };
    if (f % 2) {
      timeModule();
      timeRaw();
    } else {
      timeRaw();
      timeModule();
    }

    bool apart = false;
    for (size_t i = 0; i < count; ++i) {
      const BindRecord &a = records[i], &b = plainRecords[i];
      const float dp = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
      const float da = std::max({std::fabs(a.rotationX - b.rotationX), std::fabs(a.rotationY - b.rotationY),
                                 std::fabs(a.rotationZ - b.rotationZ)});
      apart = apart || a.x != b.x || a.y != b.y || a.z != b.z;
      worstPosition = std::max(worstPosition, double(dp));
      worstAngle = std::max(worstAngle, double(da));
    }
    framesApart += apart;
    const btCollisionObjectArray& objects = plain.world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
      btTransform t;
      btRigidBody::upcast(objects[i])->getMotionState()->getWorldTransform(t);
      std::array<float, 9> bits;
      for (int row = 0; row < 3; ++row)
        std::memcpy(&bits[size_t(3 * row)], &t.getBasis()[row][0], 3 * sizeof(float));
      if (f == 1 || std::memcmp(bits.data(), lastBasis[size_t(i)].data(), sizeof bits) != 0)
        turned[size_t(f - 1)] += 1;
      lastBasis[size_t(i)] = bits;
    }
    events += host.events().size();
    host.ClearEvents();  // the stand-in's log of raised events, outside the timing
  }

  std::printf("Bullet's benchmark scene 1: %u boxes on a ground box, every body linked; "
              "step 1/60 s, one sub-step a frame\n", unsigned(count - 1));
  std::printf("%6s %14s %14s %7s\n", "frame", "module ms", "raw ms", "ratio");
  for (int f = 1; f <= kFrames; ++f) {
    if (f == 51) std::printf("   ...\n");
    if (f > 50 && f <= 250) continue;
    const double m = module[size_t(f - 1)], r = raw[size_t(f - 1)];
    std::printf("%6d %14.3f %14.3f %7.3f\n", f, m * 1e3, r * 1e3, m / r);
  }
  std::printf("%12s %14s %14s %7s\n", "frames", "module ms/fr", "raw ms/fr", "ratio");
  const int ranges[][2] = {{1, 50}, {51, 250}, {251, 300}, {1, 300}};
  for (const auto& range : ranges) {
    const int n = range[1] - range[0] + 1;
    const double m = Sum(module, range[0], range[1]), r = Sum(raw, range[0], range[1]);
    std::printf("%5d-%-6d %14.3f %14.3f %7.3f\n", range[0], range[1], m * 1e3 / n, r * 1e3 / n,
                m / r);
  }
  const double writePerFrame = Sum(write, 1, kFrames) / kFrames;
  std::printf("pose write (the same loop over the raw world, after its step): %.3f ms a frame, "
              "%.1f ns a body; module - raw: %.1f ns a body\n",
              writePerFrame * 1e3, writePerFrame * 1e9 / double(count),
              (Sum(module, 1, kFrames) - Sum(raw, 1, kFrames)) / kFrames * 1e9 / double(count));
  std::printf("pose write over the raw world by frames: %.3f, %.3f, %.3f ms a frame in frames "
              "1-50, 51-250, 251-300 (the angles cost more as the bodies turn)\n",
              Sum(write, 1, 50) / 50 * 1e3, Sum(write, 51, 250) / 200 * 1e3,
              Sum(write, 251, 300) / 50 * 1e3);
  std::printf("collision events raised: %.0f a frame (the module's collision tracking is part "
              "of its time)\n", double(events) / kFrames);
  std::printf("poses: %s (frames with a position not bit-equal: %d; largest difference %.3g in "
              "position, %.3g degrees)\n",
              framesApart == 0 ? "agree" : "DIFFER", framesApart, worstPosition, worstAngle);
  std::printf("bodies whose basis changed since the frame before: %.0f, %.0f, %.0f a frame in "
              "frames 1-50, 51-250, 251-300, of %u\n", Sum(turned, 1, 50) / 50,
              Sum(turned, 51, 250) / 200, Sum(turned, 251, 300) / 50, unsigned(count));
  const double moduleAll = Sum(module, 1, kFrames), rawAll = Sum(raw, 1, kFrames);
  std::printf("module against raw step, frames 1-300: %.3f (goal <= 1.04)\n", moduleAll / rawAll);
  std::printf("module against raw step + the plain pose write, frames 1-300: %.3f "
              "(goal <= 1.02)\n", moduleAll / (rawAll + Sum(write, 1, kFrames)));
  host.DestroyInstance(q);
  return framesApart == 0 ? 0 : 1;
}
