// What deleting constraints costs Quorvel per constraint at 1,000, 10,000 and 40,000 of them,
// through its actions in the stand-in host, against a plain Bullet world holding the same
// constraints in the same run: "Constraint - Delete All"; deletion by id in creation and in
// reverse order; one-body constraints (col 1) deleted by id; a body with 1,000 constraints of
// every kind deleted by "Body - Delete"; and bodies without constraints deleted among them.
// Quorvel's columns should stay flat across the sizes; Bullet's own removal searches the
// world's list (and the fixed body's, for one-body constraints) and grows with the count.
#include <windows.h>

#include "bench_clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app_folder.h"
#include "btBulletDynamicsCommon.h"
#include "checked_call.h"
#include "module.h"
#include "physics/edit_data.h"
#include "quorvel_aces.h"
#include "runtime.h"
#include "standin_reader.h"

namespace {

namespace qa = quorvel_ace;
using qa::action::BodyDelete;
HostParam I(int32_t v) { return HostParam::Int(v); }
HostParam F(float v) { return HostParam::Float(v); }

// Where body number i goes: a cell of a 40 x 40 x 40 grid 2 apart, taken in a scattered
// order. No body touches another, so that Bullet's removal of a body finds no overlapping
// pairs to clean, and the broadphase's tree stays balanced (bodies made along a line make
// its insertion quadratic); both are costs of the broadphase, not of the constraints.
btVector3 Cell(int i) {
  const int c = int((int64_t(i) * 7919) % 64000);
  return btVector3(2.0f * (c % 40), 2.0f * (c / 40 % 40), 2.0f * (c / 1600));
}

QuorvelEditData Record() {
  QuorvelEditData d{};
  d.header.editSize = sizeof d;
  for (int i = 0; i < 3; ++i) {
    d.worldMin[i] = -1000.0f;
    d.worldMax[i] = 1000.0f;
  }
  d.gravity[1] = -10.0f;
  d.timeStep = 1.0f / 60;
  d.maxSubSteps = 5;
  d.numIterations = 10;
  d.warmStarting = 1;
  d.useCCD = 1;
  return d;
}

// One instance of the module.
struct Object {
  StandinRuntime& host;
  StandinModule& module;
  StandinInstance* in;
  int32_t shape = -1;
  int32_t bodies = 0;

  Object(StandinRuntime& h, StandinModule& m) : host(h), module(m) {
    in = host.CreateInstance(module, Record());
    host.Action(in, qa::action::ShapeNewSphere, {F(0.5f)});
    shape = 0;
  }
  ~Object() { host.DestroyInstance(in); }
  void Act(int32_t n, std::vector<HostParam> p = {}) { host.Action(in, n, std::move(p)); }
  int32_t Body() {
    const btVector3 at = Cell(bodies);
    Act(qa::action::BodyNew,
        {I(shape), F(at.x()), F(at.y()), F(at.z()), F(0), F(0), F(0), F(1), F(0.5f), F(0)});
    return bodies++;
  }
  // A constraint of kind k (0-4: point-to-point, hinge, slider, cone-twist, 6-DoF) from a to
  // b, or to the world when b < 0 (point-to-point).
  void Joint(int k, int32_t a, int32_t b, int32_t col) {
    const HostParam z = F(0), down = F(-1), up = F(1);
    if (b < 0) {
      Act(qa::action::ConstraintNewPoint2Point, {I(a), z, up, z, I(col)});
      return;
    }
    switch (k) {
      case 0: Act(qa::action::ConstraintNewPoint2PointTwoBodies, {I(a), I(b), z, down, z, z, up, z, I(col)}); break;
      case 1: Act(qa::action::ConstraintNewHingeTwoBodies, {I(a), I(b), z, down, z, z, z, up, z, up, z, z, z, up, I(col), I(0)}); break;
      case 2: Act(qa::action::ConstraintNewSlider, {I(a), I(b), z, down, z, z, z, z, z, up, z, z, z, z, I(col), I(1)}); break;
      case 3: Act(qa::action::ConstraintNewConeTwistTwoBodies, {I(a), I(b), z, down, z, z, z, z, z, up, z, z, z, z, I(col)}); break;
      default: Act(qa::action::ConstraintNewGeneric6DoF, {I(a), I(b), z, down, z, z, z, z, z, up, z, z, z, z, I(col), I(1)}); break;
    }
  }
  // n constraints over a chain of n + 1 bodies, the kinds in turn, col 0 and 1 in turn.
  void Chain(int n) {
    int32_t previous = Body();
    for (int i = 0; i < n; ++i) {
      int32_t next = Body();
      Joint(i % 5, previous, next, i % 2);
      previous = next;
    }
  }
};

// The same constraints in a plain Bullet world.
struct Plain {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btSphereShape shape{0.5f};
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;

  ~Plain() {
    while (world.getNumConstraints()) world.removeConstraint(world.getConstraint(0));
    // From the front of Bullet's list of moving bodies, where its search starts.
    auto& moving = world.getNonStaticRigidBodies();
    while (moving.size()) world.removeRigidBody(moving[0]);
  }
  btRigidBody* Body() {
    btTransform t;
    t.setIdentity();
    t.setOrigin(Cell(int(bodies.size())));
    btVector3 inertia;
    shape.calculateLocalInertia(1, inertia);
    motions.emplace_back(new btDefaultMotionState(t));
    bodies.emplace_back(new btRigidBody(1, motions.back().get(), &shape, inertia));
    world.addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
  btTypedConstraint* Joint(int k, btRigidBody* a, btRigidBody* b, int32_t col) {
    btTransform fa, fb;
    fa.setIdentity();
    fb.setIdentity();
    fa.setOrigin(btVector3(0, -1, 0));
    fb.setOrigin(btVector3(0, 1, 0));
    const btVector3 down(0, -1, 0), up(0, 1, 0), axis(0, 0, 1);
    btTypedConstraint* c;
    if (!b)
      c = new btPoint2PointConstraint(*a, up);
    else if (k == 0)
      c = new btPoint2PointConstraint(*a, *b, down, up);
    else if (k == 1)
      c = new btHingeConstraint(*a, *b, down, up, axis, axis);
    else if (k == 2)
      c = new btSliderConstraint(*a, *b, fa, fb, true);
    else if (k == 3)
      c = new btConeTwistConstraint(*a, *b, fa, fb);
    else
      c = new btGeneric6DofConstraint(*a, *b, fa, fb, true);
    joints.emplace_back(c);
    world.addConstraint(c, col == 1);
    return c;
  }
  // Removes constraint number i from the world and deletes it, as the object deletes one.
  void Delete(int i) {
    world.removeConstraint(joints[i].get());
    joints[i].reset();
  }
  void Chain(int n) {
    btRigidBody* previous = Body();
    for (int i = 0; i < n; ++i) {
      btRigidBody* next = Body();
      Joint(i % 5, previous, next, i % 2);
      previous = next;
    }
  }
};

// Seconds per item of one timed run; the fastest of a few runs at the small sizes.
double PerItem(int n, int items, const std::function<double()>& run) {
  const int runs = n <= 1000 ? 7 : n <= 10000 ? 3 : 2;
  double best = 1e30;
  for (int r = 0; r < runs; ++r) best = std::min(best, run());
  return best / items;
}

template <class F>
double Time(F&& f) {
  const double t0 = Now();
  f();
  return Now() - t0;
}

// Seconds the stand-in host spends on `calls` calls of action n with one integer parameter
// (the parameter queued, the call made, the parameter read), on a reader sharing the
// object's RunData that asks for what the last call through the host asked for: the host's
// part of the actions timed through it, which a real host does its own way.
double StandinPart(StandinRuntime& host, StandinInstance* in, int32_t n, int calls) {
  StandinReader reader(*in, host.askedTypes());
  return Time([&] {
    for (int i = 0; i < calls; ++i) host.Action(reader.instance(), n, {I(i)});
  });
}

}  // namespace

int main() {
  AppFolder app;
  StandinModule quorvel(app.Install("Quorvel.hxo"));
  StandinRuntime host;
  quorvel.Call("Initialize", {Word(host.services()), 0});

  std::printf("Deleting constraints: microseconds per constraint (per body in the last pair of"
              " columns), Quorvel through its actions / a plain Bullet world\n");
  std::printf("%7s | %15s %15s | %15s | %15s | %15s | %15s | %15s\n", "joints",
              "Delete All", "Bullet fwd", "by id, created", "by id, reverse", "one-body by id",
              "body of 1,000", "free bodies");
  struct Row {
    int n = 0;
    double all = 0, allEnd, allFront, forward, forwardPlain, reverse, reversePlain, oneBody,
        oneBodyPlain, hub, hubPlain, free, freePlain;
    double standin = 1e30;  // the stand-in host's part of one action, per action
  };
  std::vector<Row> rows;
  for (int n : {1000, 10000, 40000}) {
    Row r;
    r.n = n;
    r.all = PerItem(n, n, [&] {
      Object o(host, quorvel);
      o.Chain(n);
      return Time([&] { o.Act(qa::action::ConstraintDeleteAll); });
    });
    r.allEnd = PerItem(n, n, [&] {
      Plain p;
      p.Chain(n);
      for (auto& j : p.joints) j.release();  // deleted as they are removed
      return Time([&] {
        for (int i = p.world.getNumConstraints() - 1; i >= 0; --i) {
          btTypedConstraint* c = p.world.getConstraint(i);
          p.world.removeConstraint(c);
          delete c;
        }
      });
    });
    r.allFront = PerItem(n, n, [&] {
      Plain p;
      p.Chain(n);
      for (auto& j : p.joints) j.release();
      return Time([&] {
        while (p.world.getNumConstraints()) {
          btTypedConstraint* c = p.world.getConstraint(0);
          p.world.removeConstraint(c);
          delete c;
        }
      });
    });
    for (bool reverse : {false, true}) {
      double& mine = reverse ? r.reverse : r.forward;
      double& plain = reverse ? r.reversePlain : r.forwardPlain;
      mine = PerItem(n, n, [&] {
        Object o(host, quorvel);
        o.Chain(n);
        const double t = Time([&] {
          for (int i = 0; i < n; ++i)
            o.Act(qa::action::ConstraintDeleteByID, {I(reverse ? n - 1 - i : i)});
        });
        if (!reverse)
          r.standin = std::min(r.standin,
                               StandinPart(host, o.in, qa::action::ConstraintDeleteByID, n) / n);
        return t;
      });
      plain = PerItem(n, n, [&] {
        Plain p;
        p.Chain(n);
        return Time([&] {
          for (int i = 0; i < n; ++i) p.Delete(reverse ? n - 1 - i : i);
        });
      });
    }
    r.oneBody = PerItem(n, n, [&] {
      Object o(host, quorvel);
      for (int i = 0; i < n; ++i) o.Joint(0, o.Body(), -1, 1);
      return Time([&] {
        for (int i = 0; i < n; ++i) o.Act(qa::action::ConstraintDeleteByID, {I(i)});
      });
    });
    r.oneBodyPlain = PerItem(n, n, [&] {
      Plain p;
      for (int i = 0; i < n; ++i) p.Joint(0, p.Body(), nullptr, 1);
      return Time([&] {
        for (int i = 0; i < n; ++i) p.Delete(i);
      });
    });
    // A body with 1,000 constraints of every kind, col 0 and 1, among the n of a chain.
    const int hubJoints = 1000;
    r.hub = PerItem(n, hubJoints, [&] {
      Object o(host, quorvel);
      o.Chain(n);
      const int32_t hub = o.Body();
      for (int i = 0; i < hubJoints; ++i) o.Joint(i % 5, hub, o.Body(), (i / 5) % 2);
      return Time([&] { o.Act(BodyDelete, {I(hub)}); });
    });
    r.hubPlain = PerItem(n, hubJoints, [&] {
      Plain p;
      p.Chain(n);
      btRigidBody* hub = p.Body();
      for (int i = 0; i < hubJoints; ++i) p.Joint(i % 5, hub, p.Body(), (i / 5) % 2);
      return Time([&] {
        for (int i = 0; i < hubJoints; ++i) p.Delete(n + i);
        p.world.removeRigidBody(hub);
      });
    });
    // 1,000 bodies without constraints, made first, deleted among the chain's n.
    const int freeBodies = 1000;
    r.free = PerItem(n, freeBodies, [&] {
      Object o(host, quorvel);
      for (int i = 0; i < freeBodies; ++i) o.Body();
      o.Chain(n);
      return Time([&] {
        for (int i = 0; i < freeBodies; ++i) o.Act(BodyDelete, {I(i)});
      });
    });
    r.freePlain = PerItem(n, freeBodies, [&] {
      Plain p;
      for (int i = 0; i < freeBodies; ++i) p.Body();
      p.Chain(n);
      return Time([&] {
        for (int i = 0; i < freeBodies; ++i) p.world.removeRigidBody(p.bodies[i].get());
      });
    });
    std::printf("%7d | %7.3f/%7.3f %7.3f | %7.3f/%7.3f | %7.3f/%7.3f | %7.3f/%7.3f | %7.3f/%7.3f | %7.3f/%7.3f\n",
                n, r.all * 1e6, r.allEnd * 1e6, r.allFront * 1e6, r.forward * 1e6,
                r.forwardPlain * 1e6, r.reverse * 1e6, r.reversePlain * 1e6, r.oneBody * 1e6,
                r.oneBodyPlain * 1e6, r.hub * 1e6, r.hubPlain * 1e6, r.free * 1e6,
                r.freePlain * 1e6);
    std::fflush(stdout);
    rows.push_back(r);
  }
  const Row &first = rows.front(), &last = rows.back();
  auto flat = [](double small, double large) { return large / small; };
  std::printf("Quorvel's growth from 1,000 to 40,000 (goal: at most 2): Delete All %.2f, by id"
              " %.2f and %.2f, one-body %.2f, body of 1,000 %.2f, free bodies %.2f\n",
              flat(first.all, last.all), flat(first.forward, last.forward),
              flat(first.reverse, last.reverse), flat(first.oneBody, last.oneBody),
              flat(first.hub, last.hub), flat(first.free, last.free));
  std::printf("Bullet's: Delete All from the end %.2f, by id %.2f and %.2f, one-body %.2f\n",
              flat(first.allEnd, last.allEnd), flat(first.forwardPlain, last.forwardPlain),
              flat(first.reversePlain, last.reversePlain), flat(first.oneBodyPlain, last.oneBodyPlain));
  std::printf("Delete All at 40,000: Quorvel %.1f ms, Bullet from the end %.1f ms, from the front"
              " %.1f ms\n", last.all * last.n * 1e3, last.allEnd * last.n * 1e3,
              last.allFront * last.n * 1e3);
  // The columns of one action a constraint (or body), each with one integer parameter.
  std::printf("The stand-in host's part of each action with a parameter (queued, the call, the"
              " read), timed on its own after the deletions by id:");
  for (const Row& r : rows)
    std::printf("%s %.3f us at %d", &r == &rows.front() ? "" : ",", r.standin * 1e6, r.n);
  std::printf("\n");
  auto without = [](const Row& r, double perItem) { return perItem - r.standin; };
  std::printf("Without it, Quorvel at %d: by id %.3f and %.3f us, one-body %.3f, free bodies"
              " %.3f; growth from %d (goal: at most 2): by id %.2f and %.2f, one-body %.2f, free"
              " bodies %.2f\n",
              last.n, without(last, last.forward) * 1e6, without(last, last.reverse) * 1e6,
              without(last, last.oneBody) * 1e6, without(last, last.free) * 1e6, first.n,
              flat(without(first, first.forward), without(last, last.forward)),
              flat(without(first, first.reverse), without(last, last.reverse)),
              flat(without(first, first.oneBody), without(last, last.oneBody)),
              flat(without(first, first.free), without(last, last.free)));
  return 0;
}
