// What a ray cast costs through Quorvel against a plain Bullet world with Bullet's own
// callbacks, measured in the same run: 5,000 static spheres and boxes (a 25 x 20 x 10 grid)
// over a 10,000-triangle ground, 10,000 seeded rays from above the grid to below the ground,
// closest hit and all hits, with either broadphase. The module's handlers are called as the
// frame calls them; the same casts through the stand-in host's action calls are shown too,
// with the stand-in's own share of them (its parameter queue, the call and the reads, timed
// beside them on an instance whose routines only read), which a real host does its own way.
// Goal: at most 1.1x Bullet with an all-0 type table; the same with 10% of the bodies of a
// registered type (an evaluation event for each of their candidates) is printed as well.
//
// The physics is linked in: the ground is a btBvhTriangleMeshShape made here the way the
// mesh actions make one, registered as a shape of the instance.
#include <windows.h>

#include "bench_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "app_folder.h"
#include "btBulletDynamicsCommon.h"
#include "checked_call.h"
#include "frame/dispatch.h"
#include "frame_exports.h"
#include "module.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/extension.h"
#include "quorvel_aces.h"
#include "runtime.h"
#include "standin_reader.h"
#include "twin_world.h"

namespace {

namespace qa = quorvel_ace;
constexpr int kRays = 10000;
constexpr int kRepeats = 15;
constexpr size_t kBlock = 100;

HostParam I(int32_t v) { return HostParam::Int(v); }
HostParam F(float v) { return HostParam::Float(v); }

struct Ray {
  btVector3 from, to;
};

// 50 x 100 quads over [-30, 30] x [-30, 30], gently waved.
void AddGround(btTriangleMesh& mesh) {
  const int nx = 50, nz = 100;
  auto point = [&](int i, int k) {
    const float x = -30 + 60.0f * i / nx, z = -30 + 60.0f * k / nz;
    return btVector3(x, 0.3f * std::sin(0.3f * x) * std::cos(0.2f * z), z);
  };
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k) {
      mesh.addTriangle(point(i, k), point(i + 1, k), point(i + 1, k + 1), false);
      mesh.addTriangle(point(i, k), point(i + 1, k + 1), point(i, k + 1), false);
    }
}

// Grid cell n: 25 columns (x), 20 rows (z), 10 layers (y), 2 apart; spheres and boxes in turn.
btVector3 GridPoint(int n) {
  return btVector3(-24 + 2.0f * (n % 25), 2 + 2.0f * (n / 500), -19 + 2.0f * (n / 25 % 20));
}
constexpr int kBodies = 25 * 20 * 10;

// The same objects in a plain world, in the same order; each body carries the module's id.
struct RawWorld {
  TwinWorld twin;

  explicit RawWorld(int broadphaseType) : twin(broadphaseType) {
    btTriangleMesh* mesh = twin.Mesh();
    AddGround(*mesh);
    btCollisionShape* ground = twin.Add(new btBvhTriangleMeshShape(mesh, false, true));
    btCollisionShape* sphere = twin.Add(new btSphereShape(0.5f));
    btCollisionShape* box = twin.Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
    Add(ground, btVector3(0, 0, 0), 0);
    for (int n = 0; n < kBodies; ++n) Add(n % 2 ? box : sphere, GridPoint(n), n + 1);
  }
  void Add(btCollisionShape* shape, const btVector3& p, int id) {
    twin.Body(shape, p.x(), p.y(), p.z(), 0)->setUserIndex(id);
  }
};

// The same scene in an instance of the linked module.
struct ModuleWorld {
  StandinRuntime& host;
  StandinInstance* in;
  Extension& e;

  ModuleWorld(StandinRuntime& h, StandinModule& module, int broadphaseType)
      : host(h), in(Create(h, module, broadphaseType)), e(*ExtensionOf(in->rd)) {
    auto* mesh = aligned::New<btTriangleMesh>(true, false);
    AddGround(*mesh);
    e.triangleMeshes.push_back(mesh);
    e.RegisterShape(aligned::New<btBvhTriangleMeshShape>(mesh, false, true));
    const int32_t ground = e.nextShapeId - 1;
    host.Action(in, qa::action::ShapeNewSphere, {F(0.5f)});
    host.Action(in, qa::action::ShapeNewBox, {F(0.5f), F(0.5f), F(0.5f)});
    const int32_t sphere = ground + 1, box = ground + 2;
    NewBody(ground, btVector3(0, 0, 0));
    for (int n = 0; n < kBodies; ++n) NewBody(n % 2 ? box : sphere, GridPoint(n));
  }
  static StandinInstance* Create(StandinRuntime& h, StandinModule& module, int broadphaseType) {
    QuorvelEditData record = DefaultQuorvelEditData();
    record.broadphase = int16_t(broadphaseType);
    return h.CreateInstance(module, record);
  }
  void NewBody(int32_t shape, const btVector3& p) {
    host.Action(in, qa::action::BodyNew, {I(shape), F(p.x()), F(p.y()), F(p.z()), F(0), F(0),
                                          F(0), F(0), F(0.5f), F(0)});
  }
  // Every tenth body of the grid a type that rays of group 0 evaluate.
  void RegisterTenPercent() {
    for (int n = 0; n < kBodies; n += 10) {
      host.Action(in, qa::action::BodySelect, {I(n + 1)});
      host.Action(in, qa::action::BodySetCollisionGroup, {I(1)});
    }
    e.collisionTypeTable[1][0] = e.collisionTypeTable[0][1] = kRuleRegistered;
  }
};

volatile int gSink;

using Cast = std::function<int(const Ray&)>;

// Seconds for the rays [begin, end).
double Pass(const Cast& cast, const std::vector<Ray>& rays, size_t begin, size_t end) {
  const double t0 = Now();
  int sink = 0;
  for (size_t i = begin; i < end; ++i) sink += cast(rays[i]);
  gSink = sink;
  return Now() - t0;
}

// Seconds a ray of each cast: the rays in short blocks, each block cast kRepeats times by
// one cast after the other (each then finds its own world in the caches, as a game casting
// many rays does); the best time of each block summed, so that a burst of load on the
// machine costs no cast more than another.
std::vector<double> Best(const std::vector<Ray>& rays, const std::vector<Cast>& casts) {
  std::vector<double> total(casts.size(), 0);
  for (size_t begin = 0; begin < rays.size(); begin += kBlock) {
    const size_t end = std::min(rays.size(), begin + kBlock);
    for (size_t i = 0; i < casts.size(); ++i) {
      double best = 1e30;
      for (int repeat = 0; repeat < kRepeats; ++repeat)
        best = std::min(best, Pass(casts[i], rays, begin, end));
      total[i] += best;
    }
  }
  for (double& t : total) t /= rays.size();
  return total;
}

void Measure(StandinRuntime& host, StandinModule& module, int broadphaseType,
             const std::vector<Ray>& rays) {
  RawWorld raw(broadphaseType);
  ModuleWorld mod(host, module, broadphaseType);
  btCollisionWorld& world = raw.twin.world;
  Extension& e = mod.e;

  // The two agree before anything is timed.
  int disagree = 0, hits = 0;
  for (const Ray& r : rays) {
    btCollisionWorld::ClosestRayResultCallback closest(r.from, r.to);
    world.rayTest(r.from, r.to, closest);
    e.RayCastSingleTo(r.from.x(), r.from.y(), r.from.z(), r.to.x(), r.to.y(), r.to.z());
    const int id = closest.hasHit() ? closest.m_collisionObject->getUserIndex() : -1;
    disagree += id != e.rayHitBodyId;
    btCollisionWorld::AllHitsRayResultCallback all(r.from, r.to);
    world.rayTest(r.from, r.to, all);
    e.RayCastAllTo(r.from.x(), r.from.y(), r.from.z(), r.to.x(), r.to.y(), r.to.z());
    disagree += all.m_collisionObjects.size() != int(e.rayHits.size());
    hits += all.m_collisionObjects.size();
  }

  auto bulletClosest = [&](const Ray& r) {
    btCollisionWorld::ClosestRayResultCallback cb(r.from, r.to);
    world.rayTest(r.from, r.to, cb);
    return int(cb.hasHit());
  };
  auto bulletAll = [&](const Ray& r) {
    btCollisionWorld::AllHitsRayResultCallback cb(r.from, r.to);
    world.rayTest(r.from, r.to, cb);
    return cb.m_collisionObjects.size();
  };
  auto quorvelClosest = [&](const Ray& r) {
    e.RayCastSingleTo(r.from.x(), r.from.y(), r.from.z(), r.to.x(), r.to.y(), r.to.z());
    return int(e.rayHitBodyId);
  };
  auto quorvelAll = [&](const Ray& r) {
    e.RayCastAllTo(r.from.x(), r.from.y(), r.from.z(), r.to.x(), r.to.y(), r.to.z());
    return int(e.rayHits.size());
  };
  auto action = [&](StandinInstance* in, int32_t n) {
    return [&, in, n](const Ray& r) {
      host.Action(in, n, {F(r.from.x()), F(r.from.y()), F(r.from.z()), F(r.to.x()),
                          F(r.to.y()), F(r.to.z())});
      return 0;
    };
  };
  // The stand-in host's part of each cast through it, timed beside it: the same call on a
  // reader that only asks for the parameters the action asked for (one call shows which).
  auto throughHost = [&](const Cast& bullet, const Cast& quorvel, int32_t n) {
    action(mod.in, n)(rays[0]);
    StandinReader reader(*mod.in, host.askedTypes());
    return Best(rays, {bullet, quorvel, action(mod.in, n), action(reader.instance(), n)});
  };

  std::printf("%s broadphase: %d rays, %.2f hits a ray, %d disagreements with Bullet\n",
              broadphaseType == 1 ? "sweep-and-prune" : "dynamic AABB tree", int(rays.size()),
              double(hits) / rays.size(), disagree);
  std::printf("                      Bullet    Quorvel   ratio   through the host\n");
  const std::vector<double> closest =
      throughHost(bulletClosest, quorvelClosest, qa::action::RayCastSingleTo);
  const std::vector<double> all = throughHost(bulletAll, quorvelAll, qa::action::RayCastAllTo);
  auto row = [](const char* name, const std::vector<double>& t) {
    std::printf("  %-16s %7.2f us %7.2f us  %5.3fx  %7.2f us %5.3fx   (goal <= 1.1x)\n", name,
                t[0] * 1e6, t[1] * 1e6, t[1] / t[0], t[2] * 1e6, t[2] / t[0]);
  };
  row("closest hit", closest);
  row("all hits", all);
  auto share = [](const char* name, const std::vector<double>& t) {
    std::printf("  %-12s the stand-in host's part of each (parameters queued, the call, the reads)"
                " %5.2f us; through the host without it %7.2f us %5.3fx   (goal <= 1.1x)\n",
                name, t[3] * 1e6, (t[2] - t[3]) * 1e6, (t[2] - t[3]) / t[0]);
  };
  share("closest hit:", closest);
  share("all hits:", all);

  mod.RegisterTenPercent();
  host.ClearEvents();
  const std::vector<double> closest10 = Best(rays, {bulletClosest, quorvelClosest});
  const size_t closestEvents = host.events().size();
  host.ClearEvents();
  const std::vector<double> all10 = Best(rays, {bulletAll, quorvelAll});
  const size_t allEvents = host.events().size();
  host.ClearEvents();
  std::printf("  10%% of the bodies registered (evaluation events a ray: %.2f):\n",
              double(closestEvents) / (kRepeats * rays.size()));
  if (closestEvents != allEvents) std::printf("  (all hits raised %zu, not %zu)\n", allEvents, closestEvents);
  for (const auto& r : {std::make_pair("closest hit", closest10), std::make_pair("all hits", all10)})
    std::printf("  %-16s %7.2f us %7.2f us  %5.3fx\n", r.first, r.second[0] * 1e6,
                r.second[1] * 1e6, r.second[1] / r.second[0]);
  host.DestroyInstance(mod.in);
}

}  // namespace

int main() {
  AppFolder app;
  StandinModule module("linked Quorvel", FrameExportsByName());
  if (!module.loaded()) {
    std::printf("the linked module did not load\n");
    return 1;
  }
  StandinRuntime host;
  module.Call("Initialize", {Word(host.services()), 0});

  std::mt19937 random(20240513);
  std::uniform_real_distribution<float> across(-30, 30);
  std::vector<Ray> rays;
  for (int i = 0; i < kRays; ++i) {
    const btVector3 from(across(random), 25, across(random));
    rays.push_back({from, btVector3(across(random), -5, across(random))});
  }
  std::printf("ray casts: %d static spheres and boxes over a 10,000-triangle ground\n", kBodies);
  for (int broadphaseType : {0, 1}) Measure(host, module, broadphaseType, rays);
  return 0;
}
