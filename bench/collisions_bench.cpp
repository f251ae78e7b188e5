// What collision tracking costs beside the step it follows. Boxes of half extent 0.5 stand in
// columns five high, 0.01 apart, in a square on a static ground box; one sphere for every eight
// columns is dropped every 100 updates, so that the scenes of all sizes are made up alike (the
// 500-box scene rounds its 12.5 spheres down). All are made with the object's actions in the
// stand-in host, without event handlers (the host's event log is cleared every update). After
// 300 updates to settle, 300 updates are measured: the stepSimulation time and the
// TrackCollisions time with its GenerateEvent calls. Each update's row (times, their ratio,
// manifolds, those with contacts, stored pairs, events raised, the allocations the tracker
// made) is printed once all are measured; then the medians, for 2,000 boxes, then 500 and
// 8,000, and last the goals over the three sizes.
//
// The update is the object's own "World - Update" taken apart (step, tracker, pose write in
// one BusyScope), with the object's frame and physics linked into the program.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "btBulletDynamicsCommon.h"
#include "checked_call.h"
#include "frame/dispatch.h"
#include "frame_exports.h"
#include "module.h"
#include "physics/dispatcher.h"
#include "physics/dynamics_world.h"
#include "physics/extension.h"
#include "quorvel_aces.h"
#include "runtime.h"

// --- counting every allocation of the program ----------------------------------------------

namespace {
long gAllocations = 0;
void* Counted(size_t size) {
  ++gAllocations;
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* BulletAllocate(size_t size, int alignment) {
  ++gAllocations;
  return _aligned_malloc(size, size_t(alignment));
}
void BulletFree(void* p) { _aligned_free(p); }
struct Install {
  Install() { btAlignedAllocSetCustomAligned(BulletAllocate, BulletFree); }
} gInstall;
}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

namespace ace = quorvel_ace;

template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T() : v[v.size() / 2];
}

// One measured update, printed after the last.
struct Row {
  int update;
  double step, track;
  int manifolds, touching;
  size_t pairs, events;
  long allocations;
};

// A size's medians, for the goals over all sizes.
struct Result {
  int boxes;
  double share;          // tracking time over step time
  double nsPerTouching;  // tracking time per manifold with contacts
};

class Bench {
 public:
  Bench() : module_("linked Quorvel", FrameExportsByName()) {
    module_.Call("Initialize", {Word(host_.services()), 0});
    const QuorvelEditData record = DefaultQuorvelEditData();
    in_ = host_.CreateInstance(module_, static_cast<const void*>(&record), sizeof record);
    e_ = ExtensionOf(in_->rd);
  }
  ~Bench() { host_.DestroyInstance(in_); }

  void Act(int32_t n, std::vector<HostParam> p = {}) { host_.Action(in_, n, std::move(p)); }
  int32_t Int(int32_t n, std::vector<HostParam> p = {}) {
    return host_.Expression(in_, n, std::move(p)).value;
  }

  Result Run(int boxes) {
    const int columns = boxes / 5;
    const int side = int(std::ceil(std::sqrt(double(columns))));
    const float half = 0.5f * side + 2;
    Act(ace::action::ShapeNewBox,
        {HostParam::Float(half), HostParam::Float(0.5f), HostParam::Float(half)});
    const int32_t ground = Int(ace::expression::ShapesLastCreatedID);
    Body(ground, 0, -0.5f, 0, 0);
    Act(ace::action::ShapeNewBox,
        {HostParam::Float(0.5f), HostParam::Float(0.5f), HostParam::Float(0.5f)});
    const int32_t box = Int(ace::expression::ShapesLastCreatedID);
    Act(ace::action::ShapeNewSphere, {HostParam::Float(0.5f)});
    sphere_ = Int(ace::expression::ShapesLastCreatedID);
    // Columns 0.01 apart: neighbours' boxes overlap (manifolds) without touching.
    const float pitch = 1.01f, origin = -0.5f * pitch * float(side - 1);
    for (int c = 0; c < columns; ++c)
      for (int k = 0; k < 5; ++k)
        Body(box, origin + pitch * float(c % side), 0.5f + float(k),
             origin + pitch * float(c / side), 1);
    spread_ = 0.5f * pitch * float(side);

    std::vector<Row> rows;
    rows.reserve(300);
    for (int u = 0; u < 600; ++u) {
      if (u % 100 == 0) DropSpheres(columns / 8);
      host_.ClearEvents();
      double step, track;
      long allocations;
      Update(step, track, allocations);
      if (u < 300) continue;
      rows.push_back(Row{u, step, track, e_->dispatcher->getNumManifolds(), Touching(),
                         e_->collisionPairs.size(), host_.events().size(), allocations});
    }

    printf(
        "%d boxes: update, step ms, tracking ms, ratio, manifolds, pairs, events, tracker "
        "allocations, manifolds with contacts\n",
        boxes);
    std::vector<double> steps, tracks, ratios, perTouching;
    std::vector<int> manifolds;
    std::vector<size_t> pairs;
    long trackerAllocations = 0;
    for (const Row& r : rows) {
      printf("  %3d %8.3f %8.3f %6.3f %7d %6zu %7zu %ld %7d\n", r.update, r.step * 1e3,
             r.track * 1e3, r.track / r.step, r.manifolds, r.pairs, r.events, r.allocations,
             r.touching);
      steps.push_back(r.step);
      tracks.push_back(r.track);
      ratios.push_back(r.track / r.step);
      perTouching.push_back(r.touching ? r.track / r.touching : 0);
      manifolds.push_back(r.manifolds);
      pairs.push_back(r.pairs);
      trackerAllocations += r.allocations;
    }
    printf(
        "%d boxes, medians: step %.3f ms, tracking %.3f ms, ratio %.3f (largest %.3f), "
        "%d manifolds, %zu pairs; tracker allocations in 300 updates: %ld\n",
        boxes, Median(steps) * 1e3, Median(tracks) * 1e3, Median(ratios),
        *std::max_element(ratios.begin(), ratios.end()), Median(manifolds), Median(pairs),
        trackerAllocations);
    const Result result{boxes, Median(ratios), Median(perTouching) * 1e9};
    printf("%d boxes, median tracking time per manifold with contacts: %.1f ns\n", boxes,
           result.nsPerTouching);
    const double linear = LinearPhases();
    printf(
        "%d boxes, begin and end phases by linear searches, no events, once: %.3f ms, "
        "%.1f times the step\n\n",
        boxes, linear * 1e3, linear / Median(steps));
    return result;
  }

 private:
  void Body(int32_t shape, float x, float y, float z, float mass) {
    Act(ace::action::BodyNew,
        {HostParam::Int(shape), HostParam::Float(x), HostParam::Float(y), HostParam::Float(z),
         HostParam::Float(0), HostParam::Float(0), HostParam::Float(0), HostParam::Float(mass),
         HostParam::Float(0.5f), HostParam::Float(0)});
  }
  void DropSpheres(int n) {
    for (int i = 0; i < n; ++i) {
      seed_ = seed_ * 1103515245u + 12345u;
      const float x = (float((seed_ >> 8) & 0xFFFF) / 65535.0f * 2 - 1) * spread_;
      seed_ = seed_ * 1103515245u + 12345u;
      const float z = (float((seed_ >> 8) & 0xFFFF) / 65535.0f * 2 - 1) * spread_;
      Body(sphere_, x, 8.0f + float(i % 5), z, 1);
    }
  }
  int Touching() const {
    int n = 0;
    for (int i = 0; i < e_->dispatcher->getNumManifolds(); ++i)
      n += e_->dispatcher->getManifoldByIndexInternal(i)->getNumContacts() > 0;
    return n;
  }
  // The begin and end phases searching the pair list for every manifold with contacts and the
  // manifolds for every stored pair, on a copy of the pairs: what the index saves.
  double LinearPhases() {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (size_t i = 0; i < e_->collisionPairs.size(); ++i)
      pairs.emplace_back(e_->collisionPairs[i].bodyIdA, e_->collisionPairs[i].bodyIdB);
    btDispatcher* d = e_->dispatcher;
    auto ids = [](const btPersistentManifold* m) {
      return std::make_pair(Extension::LiveBodyId(m->getBody0()),
                            Extension::LiveBodyId(m->getBody1()));
    };
    auto same = [](std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b) {
      return a == b || (a.first == b.second && a.second == b.first);
    };
    const double t0 = Now();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
      const btPersistentManifold* m = d->getManifoldByIndexInternal(i);
      if (m->getNumContacts() == 0) continue;
      const auto p = ids(m);
      if (std::none_of(pairs.begin(), pairs.end(), [&](const auto& q) { return same(p, q); }))
        pairs.push_back(p);
    }
    size_t ended = 0;
    for (const auto& p : pairs) {
      int i = 0;
      while (i < d->getNumManifolds() && !same(ids(d->getManifoldByIndexInternal(i)), p)) ++i;
      ended += i == d->getNumManifolds() || d->getManifoldByIndexInternal(i)->getNumContacts() == 0;
    }
    const double t1 = Now();
    if (ended == size_t(-1)) printf("\n");  // keeps the walk
    return t1 - t0;
  }

  // "World - Update" taken apart.
  void Update(double& step, double& track, long& allocations) {
    BusyScope scope(*e_);
    const double t0 = Now();
    e_->world->stepSimulation(e_->timeStep, e_->maxSubSteps, 1.0f / 60.0f);
    const double t1 = Now();
    const long before = gAllocations;
    e_->TrackCollisions();
    const double t2 = Now();
    allocations = gAllocations - before;
    e_->WriteLinkedPoses();
    step = t1 - t0;
    track = t2 - t1;
  }

  StandinRuntime host_;
  StandinModule module_;
  StandinInstance* in_ = nullptr;
  Extension* e_ = nullptr;
  int32_t sphere_ = -1;
  float spread_ = 0;
  uint32_t seed_ = 12345;
};

}  // namespace

int main() {
  std::vector<Result> results;
  for (int boxes : {2000, 500, 8000}) {
    Bench bench;
    results.push_back(bench.Run(boxes));
  }
  auto at = [&](int boxes) {
    return *std::find_if(results.begin(), results.end(),
                         [&](const Result& r) { return r.boxes == boxes; });
  };
  printf(
      "tracking against the step: %.3f at 500, %.3f at 2,000, %.3f at 8,000 boxes "
      "(goal: at most 0.050 at 2,000 and at 8,000)\n",
      at(500).share, at(2000).share, at(8000).share);
  printf(
      "tracking per manifold with contacts: %.1f ns at 500, %.1f at 2,000, %.1f at 8,000 "
      "boxes; 8,000 against 500: %.2f (goal: at most 1.50)\n",
      at(500).nsPerTouching, at(2000).nsPerTouching, at(8000).nsPerTouching,
      at(8000).nsPerTouching / at(500).nsPerTouching);
  return 0;
}
