// Collision types and collision events, with the object's frame and physics linked into the
// test program: traces of drops against a plain Bullet twin and the closed form of the fall,
// the point phase, the pair rules, pairs that must not flap, the re-entrancy of every event
// under a poisoning allocator, the condition forms, the touching conditions and the current
// collision.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/bodies.h"
#include "physics/dispatcher.h"
#include "physics/dynamics_world.h"
#include "physics/shapes.h"
#include "poisoning_allocator.h"
#include "twin_world.h"

namespace {

using namespace qa;

constexpr float kOneSubStep = 1.0f / 60;  // one internal sub-step per update
constexpr double kG = 10, kH = 1.0 / 60;
constexpr int32_t kGroundType = 3, kFallingType = 5, kUnusedType = 63, kStranger = 999;

// Height after n sub-steps of Bullet's semi-implicit Euler fall from rest.
double FallenY(double y0, int n) { return y0 - kG * kH * kH * n * (n + 1) / 2; }

// --- the scene, made in the object and in the twin alike -----------------------------------

class Scene {
 public:
  struct Shape {
    int32_t id;
    btCollisionShape* twin;
  };

  Scene(const QuorvelCalls& q, TwinWorld& twin, float timeStep)
      : q_(q), twin_(twin), step_(timeStep) {
    q.Act(action::WorldSetTimeStep, {F(timeStep)});
  }

  Shape Box(float hx, float hy, float hz) { return {q_.Box(hx, hy, hz), twin_.Box(hx, hy, hz)}; }
  Shape Sphere(float r) { return {q_.Sphere(r), twin_.Sphere(r)}; }
  Shape Plane() { return {q_.Plane(0, 1, 0, 0), twin_.Plane(0, 1, 0, 0)}; }
  // Children at (x, y, 0), unrotated.
  Shape Compound(const std::vector<std::pair<Shape, btVector3>>& children) {
    q_.Act(action::ShapeNewCompound);
    const int32_t id = q_.Int(expression::ShapesLastCreatedID);
    auto* compound = new btCompoundShape(true);
    for (const auto& c : children) {
      const btVector3& o = c.second;
      q_.Act(action::ShapeCompoundAddChild,
             {I(c.first.id), F(o.x()), F(o.y()), F(o.z()), F(0), F(0), F(0)});
      compound->addChildShape(CompoundChildTransform(o.x(), o.y(), o.z(), 0, 0, 0), c.first.twin);
    }
    return {id, twin_.Add(compound)};
  }

  int32_t Body(Shape s, float x, float y, float z, float mass, int32_t type) {
    const int32_t id = q_.Body(s.id, x, y, z, mass);
    q_.Act(action::BodySetCollisionGroup, {I(type)});
    twins_.push_back(twin_.Body(s.twin, x, y, z, mass));
    return id;
  }
  btRigidBody* Twin(int32_t id) const { return twins_[size_t(id)]; }
  int32_t IdOf(const btCollisionObject* twinBody) const {
    auto it = std::find(twins_.begin(), twins_.end(), twinBody);
    return it == twins_.end() ? -1 : int32_t(it - twins_.begin());
  }

  // One update of both; the twin's sub-steps.
  int Update() {
    q_.Update();
    return twin_.Step(step_, 5);
  }
  void SetGravityY(float y) {
    q_.Act(action::WorldSetGravity, {F(0), F(y), F(0)});
    twin_.world.setGravity(btVector3(0, y, 0));
  }
  TwinWorld& twin() const { return twin_; }

 private:
  const QuorvelCalls& q_;
  TwinWorld& twin_;
  float step_;
  std::vector<btRigidBody*> twins_;
};

// --- what the game sees -----------------------------------------------------------------------

// Point on A, point on B, normal on B (x, y, z each), impulse, friction, restitution.
using ContactValues = std::array<float, 12>;

struct Seen {
  int update;
  int32_t condition, a, b;
  ContactValues values;
  bool operator==(const Seen& o) const {
    return update == o.update && condition == o.condition && a == o.a && b == o.b &&
           values == o.values;
  }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  os << "update " << s.update << " condition " << s.condition << " (" << s.a << ", " << s.b << ")";
  for (float v : s.values) os << " " << v;
  return os;
}

ContactValues CurrentContact(const QuorvelCalls& q) {
  return {q.Float(expression::ColPointAX),  q.Float(expression::ColPointAY),
          q.Float(expression::ColPointAZ),  q.Float(expression::ColPointBX),
          q.Float(expression::ColPointBY),  q.Float(expression::ColPointBZ),
          q.Float(expression::ColNormalX),  q.Float(expression::ColNormalY),
          q.Float(expression::ColNormalZ),  q.Float(expression::ColImpulse),
          q.Float(expression::ColFriction), q.Float(expression::ColRestitution)};
}

ContactValues ValuesOf(const btManifoldPoint& p) {
  const btVector3 &a = p.getPositionWorldOnA(), &b = p.getPositionWorldOnB(),
                  &n = p.m_normalWorldOnB;
  return {a.x(),
          a.y(),
          a.z(),
          b.x(),
          b.y(),
          b.z(),
          n.x(),
          n.y(),
          n.z(),
          p.getAppliedImpulse(),
          p.m_combinedFriction,
          p.m_combinedRestitution};
}

// Every form of collision condition c, tested as the host tests an event's lines: true
// exactly for the current pair's ids and types, in both orders. A side whose id names no
// body has no type.
void ExpectFormsHold(const QuorvelCalls& q, int32_t c) {
  const int32_t a = q.Int(expression::ColBody1ID), b = q.Int(expression::ColBody2ID);
  const int32_t ta = q.Int(expression::BodyCollisionGroup, {I(a)});
  const int32_t tb = q.Int(expression::BodyCollisionGroup, {I(b)});
  auto holds = [&](std::vector<HostParam> p) { return q.Cond(c, std::move(p)); };
  for (int32_t stranger : {kStranger, INT_MIN, INT_MAX}) {
    switch (c % 6) {
      case 0:
        EXPECT_TRUE(holds({}));
        break;
      case 1:
        EXPECT_TRUE(holds({I(a)}));
        EXPECT_TRUE(holds({I(b)}));
        EXPECT_FALSE(holds({I(stranger)}));
        break;
      case 2:
        EXPECT_TRUE(holds({I(a), I(b)}));
        EXPECT_TRUE(holds({I(b), I(a)}));
        EXPECT_FALSE(holds({I(a), I(a)}));
        EXPECT_FALSE(holds({I(b), I(b)}));
        EXPECT_FALSE(holds({I(a), I(stranger)}));
        EXPECT_FALSE(holds({I(stranger), I(b)}));
        break;
      case 3:
        EXPECT_EQ(holds({I(ta)}), ta >= 0);
        EXPECT_EQ(holds({I(tb)}), tb >= 0);
        EXPECT_FALSE(holds({I(kUnusedType)}));
        EXPECT_FALSE(holds({I(-1)})) << "a missing body has no type";
        EXPECT_FALSE(holds({I(stranger)}));
        break;
      case 4:
        EXPECT_EQ(holds({I(ta), I(tb)}), ta >= 0 && tb >= 0);
        EXPECT_EQ(holds({I(tb), I(ta)}), ta >= 0 && tb >= 0);
        EXPECT_FALSE(holds({I(ta), I(ta)}));
        EXPECT_FALSE(holds({I(tb), I(tb)}));
        EXPECT_FALSE(holds({I(stranger), I(tb)}));
        break;
      case 5:
        EXPECT_EQ(holds({I(a), I(tb)}), tb >= 0);
        EXPECT_EQ(holds({I(b), I(ta)}), ta >= 0);
        EXPECT_FALSE(holds({I(a), I(ta)}));
        EXPECT_FALSE(holds({I(b), I(tb)}));
        EXPECT_FALSE(holds({I(stranger), I(tb)}));
        EXPECT_FALSE(holds({I(a), I(stranger)}));
        break;
    }
  }
}

// Records every collision event (conditions 0 to 35) with the current collision and checks
// its forms.
class EventLog {
 public:
  EventLog(StandinRuntime& host, const QuorvelCalls& q, bool checkForms = true) {
    for (int32_t c = 0; c <= 35; ++c)
      host.OnEvent(q.instance(), c, [this, &q, c, checkForms] {
        seen.push_back(Seen{update, c, q.Int(expression::ColBody1ID), q.Int(expression::ColBody2ID),
                            CurrentContact(q)});
        if (checkForms) ExpectFormsHold(q, c);
      });
  }
  int Count(int32_t condition) const {
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const Seen& s) { return s.condition == condition; }));
  }
  std::vector<Seen> InUpdate(int u, int32_t first, int32_t last) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.update == u && s.condition >= first && s.condition <= last) out.push_back(s);
    return out;
  }

  int update = 0;
  std::vector<Seen> seen;
};

// What the object must report of the twin's points. A point is identified by its manifold and
// the sub-step it was born in (from its lifetime, which a sub-step advances by one, by two in
// a compound child's manifold); its first report while penetrating is its Add, every later one
// a Persist, also after a step that ran no sub-step.
class PointOracle {
 public:
  explicit PointOracle(TwinWorld& twin) : twin_(twin) {}
  struct Point {
    const btPersistentManifold* manifold;
    const btManifoldPoint* point;
    bool added;
  };
  std::vector<Point> After(int subSteps) {
    subStep_ += subSteps;
    std::vector<Point> out;
    std::map<std::pair<const void*, long>, int> now;
    for (int i = 0; i < twin_.dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = twin_.dispatcher.getManifoldByIndexInternal(i);
      const int perSubStep = m->getBody0()->getCollisionShape()->isCompound() ||
                                     m->getBody1()->getCollisionShape()->isCompound()
                                 ? 2
                                 : 1;
      for (int j = 0; j < m->getNumContacts(); ++j) {
        const btManifoldPoint& p = m->getContactPoint(j);
        if (!(p.getDistance() < 0)) continue;
        const std::pair<const void*, long> id{m, subStep_ - (p.getLifeTime() - 1) / perSubStep};
        out.push_back(Point{m, &p, ++now[id] > seen_[id]});
      }
    }
    for (const auto& n : now) seen_[n.first] = std::max(seen_[n.first], n.second);
    return out;
  }

 private:
  TwinWorld& twin_;
  long subStep_ = 0;
  std::map<std::pair<const void*, long>, int> seen_;
};

void AppendForms(std::vector<Seen>& out, int update, int32_t first, int32_t a, int32_t b,
                 const ContactValues& values) {
  for (int32_t c = first; c < first + 6; ++c) out.push_back(Seen{update, c, a, b, values});
}

// The point events the twin's points call for, in order; `last` holds the contact values of
// the last point event.
void AppendPoints(std::vector<Seen>& out, int update, const Scene& s,
                  const std::vector<PointOracle::Point>& points, ContactValues& last) {
  for (const PointOracle::Point& p : points) {
    last = ValuesOf(*p.point);
    AppendForms(out, update, p.added ? 12 : 18, s.IdOf(p.manifold->getBody0()),
                s.IdOf(p.manifold->getBody1()), last);
  }
}

// A manifold of the object's world joins the two bodies.
bool HasManifold(const Extension& e, int32_t a, int32_t b) {
  for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    const int32_t x = Extension::LiveBodyId(m->getBody0()),
                  y = Extension::LiveBodyId(m->getBody1());
    if ((x == a && y == b) || (x == b && y == a)) return true;
  }
  return false;
}

bool Touching(TwinWorld& twin, const btCollisionObject* a, const btCollisionObject* b) {
  for (const btPersistentManifold* m : twin.ManifoldsOf(a, b))
    if (m->getNumContacts() > 0) return true;
  return false;
}

// --- traces of drop, rest and lift -----------------------------------------------------------

struct Drop {
  const char* name;
  bool ontoBox;       // a static box below, else a static plane
  bool sphere;        // a sphere of radius 0.5 falls, else a box of half extent 0.5
  float gap;          // from the falling body's bottom to the surface below
  bool nearPoints;    // the algorithm keeps points short of touching (convex and plane)
  bool wholeImpulse;  // every point of the first point update penetrates
};

class CollisionTrace : public QuorvelWhiteBoxTest {};

TEST_F(CollisionTrace, DropRestAndLiftRaiseBeginOnceAddPerNewPointPersistAndEndOnce) {
  const Drop drops[] = {
      {"sphere dropped 1.5 onto a plane", false, true, 1.5f, true, true},
      {"box dropped 0.05 onto a plane", false, false, 0.05f, true, false},
      {"box dropped 0.3 onto a box", true, false, 0.3f, false, true},
  };
  constexpr int kLift = 80, kUpdates = 140;
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    QuorvelCalls q = New();
    TwinWorld twin;
    Scene s(q, twin, kOneSubStep);
    const float top = d.ontoBox ? 0.5f : 0.0f;
    const Scene::Shape below = d.ontoBox ? s.Box(0.5f, 0.5f, 0.5f) : s.Plane();
    const Scene::Shape falling = d.sphere ? s.Sphere(0.5f) : s.Box(0.5f, 0.5f, 0.5f);
    const int32_t ground = s.Body(below, 0, 0, 0, 0, kGroundType);
    const float y0 = top + 0.5f + d.gap;
    const int32_t body =
        s.Body(falling, d.ontoBox ? 0.1f : 0, y0, d.ontoBox ? 0.2f : 0, 1, kFallingType);
    btRigidBody* mine = Ext(q).FindBody(body);

    // Bullet keeps points closer than the breaking threshold, 0.02 times the smaller angular
    // motion disc: the pair begins in the update whose sub-step starts closer than that (or
    // touching, where the algorithm makes points only then).
    const double threshold = d.nearPoints ? 0.02 * std::min(below.twin->getAngularMotionDisc(),
                                                            falling.twin->getAngularMotionDisc())
                                          : 0.0;
    int beginUpdate = 1;
    while (FallenY(y0, beginUpdate - 1) - 0.5 - top >= threshold) ++beginUpdate;

    EventLog log(*host, q);
    PointOracle oracle(twin);
    std::vector<Seen> expected;
    ContactValues last{};  // no point event yet: all 0.0
    int32_t pairA = -1, pairB = -1, firstPointUpdate = 0;
    bool ended = false;
    for (int u = 1; u <= kUpdates; ++u) {
      if (u == kLift) s.SetGravityY(10);  // before the bodies fall asleep
      log.update = u;
      const float before = mine->getLinearVelocity().y();
      ASSERT_EQ(s.Update(), 1);
      if (u == beginUpdate) {
        ASSERT_TRUE(Touching(twin, s.Twin(ground), s.Twin(body)));
        const btPersistentManifold* m = twin.ManifoldsOf(s.Twin(ground), s.Twin(body)).front();
        pairA = s.IdOf(m->getBody0());
        pairB = s.IdOf(m->getBody1());
        AppendForms(expected, u, 0, pairA, pairB, last);
      } else if (u > beginUpdate && !ended && !Touching(twin, s.Twin(ground), s.Twin(body))) {
        ended = true;
        EXPECT_GT(u, kLift);
        AppendForms(expected, u, 6, pairA, pairB, last);
      } else if (u < beginUpdate) {
        EXPECT_FALSE(Touching(twin, s.Twin(ground), s.Twin(body))) << "update " << u;
      }
      const auto points = oracle.After(1);
      AppendPoints(expected, u, s, points, last);
      if (!points.empty() && !firstPointUpdate) {
        firstPointUpdate = u;
        // The first impulse: the mass times the change of velocity the contact made.
        float sum = 0;
        for (const Seen& e : log.InUpdate(u, 12, 12)) sum += e.values[9];
        const float change = mine->getLinearVelocity().y() - before + float(kG * kH);
        if (d.wholeImpulse) {
          EXPECT_NEAR(sum, 1.0f * change, 1e-4f);
        }
        EXPECT_GT(sum, 0.0f);
      }
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(firstPointUpdate, 0);
    ASSERT_EQ(log.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(log.seen[i], expected[i]) << i;
    host->ClearEventHandlers();
  }
}

// --- the point phase ---------------------------------------------------------------------------

struct PointCase {
  const char* name;
  float timeStep;
  bool compound;     // two boxes in a compound fall, else a sphere
  int bornLifetime;  // the lifetime the first penetrating point must show (0: any)
};

// The gap a drop must start from for the first penetrating point to show that lifetime.
float GapForFirstLifetime(const PointCase& c) {
  for (float gap = 1.0f; gap < 2.0f; gap += 0.01f) {
    TwinWorld twin;
    btCollisionShape* falling;
    if (c.compound) {
      auto* compound = new btCompoundShape(true);
      btCollisionShape* box = twin.Box(0.25f, 0.25f, 0.25f);
      compound->addChildShape(CompoundChildTransform(-0.5f, 0, 0, 0, 0, 0), box);
      compound->addChildShape(CompoundChildTransform(0.5f, 0, 0, 0, 0, 0), box);
      falling = twin.Add(compound);
    } else {
      falling = twin.Sphere(0.5f);
    }
    twin.Body(twin.Plane(0, 1, 0, 0), 0, 0, 0, 0);
    twin.Body(falling, 0, (c.compound ? 0.25f : 0.5f) + gap, 0, 1);
    for (int u = 0; u < 200; ++u) {
      twin.Step(c.timeStep, 5);
      int lifetime = -1;
      for (int i = 0; i < twin.dispatcher.getNumManifolds() && lifetime < 0; ++i) {
        const btPersistentManifold* m = twin.dispatcher.getManifoldByIndexInternal(i);
        for (int j = 0; j < m->getNumContacts(); ++j)
          if (m->getContactPoint(j).getDistance() < 0)
            lifetime = m->getContactPoint(j).getLifeTime();
      }
      if (lifetime < 0) continue;
      if (c.bornLifetime == 0 || lifetime == c.bornLifetime) return gap;
      break;
    }
  }
  return -1;
}

class CollisionPoints : public QuorvelWhiteBoxTest {};

// Point Add once per new penetrating point, whatever the lifetime Bullet shows, and Persist
// for every reported point in every later update: after a step without a sub-step the
// points raise Persist, not their Add again (where "lifetime 1 is an Add" raised it twice)
// and not nothing (a resting contact would go silent in such frames), and the Add of a
// point born in the first of two sub-steps (lifetime 2, or 3 in a compound child) is not
// lost.
TEST_F(CollisionPoints,
       AddOncePerNewPointPersistInEveryLaterUpdateAlsoWithoutSubStepNorAddLostToItsLifetime) {
  const PointCase cases[] = {
      {"time step 0.01: every other update runs no sub-step", 0.01f, false, 0},
      {"a contact born in the first of two sub-steps", 0.02f, false, 2},
      {"a compound child born in the first of two sub-steps", 0.02f, true, 3},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    const float gap = GapForFirstLifetime(c);
    ASSERT_GT(gap, 0.0f) << "no drop shows the case";
    QuorvelCalls q = New();
    TwinWorld twin;
    Scene s(q, twin, c.timeStep);
    const int32_t ground = s.Body(s.Plane(), 0, 0, 0, 0, kGroundType);
    Scene::Shape falling;
    if (c.compound) {
      Scene::Shape box = s.Box(0.25f, 0.25f, 0.25f);
      falling = s.Compound({{box, btVector3(-0.5f, 0, 0)}, {box, btVector3(0.5f, 0, 0)}});
    } else {
      falling = s.Sphere(0.5f);
    }
    const int32_t body = s.Body(falling, 0, (c.compound ? 0.25f : 0.5f) + gap, 0, 1, kFallingType);
    EventLog log(*host, q, false);
    PointOracle oracle(twin);
    ContactValues last{};
    int withoutSubStep = 0, adds = 0, persistsWithoutSubStep = 0;
    for (int u = 1; u <= 120; ++u) {
      log.update = u;
      const int steps = s.Update();
      withoutSubStep += steps == 0;
      std::vector<Seen> expected;
      const auto points = oracle.After(steps);
      for (const auto& p : points) adds += p.added;
      AppendPoints(expected, u, s, points, last);
      EXPECT_EQ(log.InUpdate(u, 12, 23), expected) << "update " << u << " ran " << steps;
      if (steps == 0) persistsWithoutSubStep += int(log.InUpdate(u, 18, 18).size());
    }
    EXPECT_EQ(log.Count(12), adds);
    EXPECT_GT(adds, 0);
    EXPECT_EQ(log.Count(0), 1);
    EXPECT_EQ(withoutSubStep > 40, c.timeStep == 0.01f);
    EXPECT_EQ(persistsWithoutSubStep > 0, c.timeStep == 0.01f);
    (void)ground;
    (void)body;
    host->ClearEventHandlers();
  }
}

TEST_F(CollisionPoints, PileAsleepRaisesNoAdd) {
  QuorvelCalls q = New();
  q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  std::vector<int32_t> pile;
  for (int i = 0; i < 3; ++i) pile.push_back(q.Body(box, 0, 0.5f + 1.0f * i, 0, 1));
  auto asleep = [&] {
    for (int32_t id : pile)
      if (Ext(q).FindBody(id)->getActivationState() != ISLAND_SLEEPING) return false;
    return true;
  };
  for (int u = 0; u < 600 && !asleep(); ++u) q.Update();
  ASSERT_TRUE(asleep());
  host->ClearEvents();
  for (int u = 0; u < 50; ++u) {
    q.Update();
    int penetrating = 0;
    for (int i = 0; i < q.Int(expression::StatNumPairs); ++i)
      for (int j = 0; j < q.Int(expression::ManifoldDirectNumContacts, {I(i)}); ++j)
        penetrating += q.Float(expression::CPDirectDistance, {I(i), I(j)}) < 0;
    EXPECT_EQ(host->CountEvents(q.instance(), 18), penetrating * (u + 1)) << u;
  }
  ASSERT_TRUE(asleep());
  for (int32_t c = 12; c <= 17; ++c) EXPECT_EQ(host->CountEvents(q.instance(), c), 0) << c;
  EXPECT_EQ(host->CountEvents(q.instance(), 0), 0);
  EXPECT_EQ(host->CountEvents(q.instance(), 6), 0);
}

// --- rules of type pairs
// ---------------------------------------------------------------------------

class CollisionRules : public QuorvelWhiteBoxTest {};

TEST_F(CollisionRules, WritesAreMirroredAndTypesOutsideTheTableWriteNothing) {
  QuorvelCalls q = New();
  Extension& e = Ext(q);
  q.Act(action::CollisionsRegister, {I(3), I(5)});
  EXPECT_EQ(e.collisionTypeTable[3][5], kRuleRegistered);
  EXPECT_EQ(e.collisionTypeTable[5][3], kRuleRegistered);
  q.Act(action::CollisionsDisable, {I(5), I(3)});
  EXPECT_EQ(e.collisionTypeTable[3][5], kRuleDisabled);
  EXPECT_EQ(e.collisionTypeTable[5][3], kRuleDisabled);
  q.Act(action::CollisionsReset, {I(5), I(3)});
  EXPECT_EQ(e.collisionTypeTable[3][5], kRuleDefault);
  EXPECT_EQ(e.collisionTypeTable[5][3], kRuleDefault);
  q.Act(action::CollisionsRegister, {I(7), I(7)});  // the same type twice: one cell
  EXPECT_EQ(e.collisionTypeTable[7][7], kRuleRegistered);
  q.Act(action::CollisionsDisable, {I(0), I(63)});
  EXPECT_EQ(e.collisionTypeTable[63][0], kRuleDisabled);

  uint16_t table[kCollisionTypes][kCollisionTypes];
  std::memcpy(table, e.collisionTypeTable, sizeof table);
  for (int32_t bad : {64, -1, INT_MIN, INT_MAX})
    for (int32_t good : {0, 7, 63})
      for (int32_t n :
           {action::CollisionsRegister, action::CollisionsDisable, action::CollisionsReset}) {
        q.Act(n, {I(bad), I(good)});
        q.Act(n, {I(good), I(bad)});
        q.Act(n, {I(bad), I(bad)});
      }
  EXPECT_EQ(std::memcmp(table, e.collisionTypeTable, sizeof table), 0);
  EXPECT_EQ(e.RuleOf(64, 7), kRuleDefault);
  EXPECT_EQ(e.RuleOf(0, 63), kRuleDisabled);
}

enum class Rule { kDefault, kRegistered, kDisabled };

struct RuleCase {
  Rule rule;
  bool sensor;      // every evaluation event asks for a sensor contact
  bool noResponse;  // the falling body has CF_NO_CONTACT_RESPONSE
};

// A sphere dropped onto a thin static box under each rule: whether it rests or passes
// through in free fall, how many evaluations each update raises (one per sub-step while the
// manifold exists and the body is awake, none asleep), and Begin and End either way. A
// registered pair keeps Bullet's own answer: CF_NO_CONTACT_RESPONSE still passes through.
TEST_F(CollisionRules,
       EachRuleGivesItsResponseAndEventsAndRegisteringGivesNoResponseBulletRefuses) {
  std::vector<RuleCase> cases;
  for (Rule rule : {Rule::kDefault, Rule::kRegistered, Rule::kDisabled})
    for (bool sensor : {false, true})
      for (bool noResponse : {false, true}) cases.push_back({rule, sensor, noResponse});
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << int(c.rule) << " sensor " << c.sensor
                                    << " no response " << c.noResponse);
    QuorvelCalls q = New();
    TwinWorld clock;  // its sub-steps are the object's: the same time step, no bodies
    const int32_t ground = q.Body(q.Box(4, 0.1f, 4), 0, 0, 0, 0);
    q.Act(action::BodySetCollisionGroup, {I(1)});
    const float y0 = 0.1f + 0.25f + 0.5f;
    const int32_t ball = q.Body(q.Sphere(0.25f), 0, y0, 0, 1);
    q.Act(action::BodySetCollisionGroup, {I(2)});
    btRigidBody* body = Ext(q).FindBody(ball);
    if (c.noResponse)
      body->setCollisionFlags(body->getCollisionFlags() |
                              btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (c.rule == Rule::kRegistered) q.Act(action::CollisionsRegister, {I(2), I(1)});
    if (c.rule == Rule::kDisabled) q.Act(action::CollisionsDisable, {I(1), I(2)});
    if (c.sensor) host->OnEvent(q.instance(), 30, [&] { q.Act(action::SensorCurrentCollision); });
    const bool rests =
        !c.noResponse && c.rule != Rule::kDisabled && !(c.rule == Rule::kRegistered && c.sensor);

    int subSteps = 0, evaluating = 0, asleepUpdates = 0;
    for (int u = 1; u <= 400; ++u) {
      const int before = host->CountEvents(q.instance(), 30);
      const bool manifoldBefore = HasManifold(Ext(q), ground, ball);
      const bool asleepBefore = body->getActivationState() == ISLAND_SLEEPING;
      q.Update();
      const int steps = clock.Step(0.02f, 5);
      subSteps += steps;
      const int evaluations = host->CountEvents(q.instance(), 30) - before;
      for (int32_t form = 31; form <= 35; ++form)
        EXPECT_EQ(host->CountEvents(q.instance(), form), host->CountEvents(q.instance(), 30));
      if (c.rule != Rule::kRegistered) {
        EXPECT_EQ(evaluations, 0);
      } else if (asleepBefore) {
        ++asleepUpdates;
        EXPECT_EQ(evaluations, 0) << "update " << u;
      } else if (manifoldBefore && HasManifold(Ext(q), ground, ball) &&
                 body->getActivationState() != ISLAND_SLEEPING) {
        ++evaluating;
        EXPECT_EQ(evaluations, steps) << "update " << u;
      }
      if (!rests && subSteps <= 60) {
        ASSERT_NEAR(q.BodyY(ball), FallenY(y0, subSteps), 1e-4) << "free fall, update " << u;
      }
    }
    if (rests) {
      EXPECT_NEAR(q.BodyY(ball), 0.35f, 0.01f);
      EXPECT_EQ(asleepUpdates > 0, c.rule == Rule::kRegistered);
      body->activate(true);
      q.Act(action::WorldSetGravity, {F(0), F(10), F(0)});
      q.Update(30);
    } else {
      EXPECT_LT(q.BodyY(ball), -1.0f);
    }
    EXPECT_EQ(host->CountEvents(q.instance(), 0), 1) << "Begin";
    EXPECT_EQ(host->CountEvents(q.instance(), 6), 1) << "End";
    EXPECT_EQ(evaluating > 3, c.rule == Rule::kRegistered);
    host->ClearEventHandlers();
  }
}

// A rule changed between updates, or by an event of the tracker after a step, holds from the
// next step on, in both directions: a step that began with no rule set answers every pair
// with Bullet's rule for its own length only. The ball rests on the ground from the start and
// is kept awake, so that its pair is asked about in every sub-step.
TEST_F(CollisionRules, RuleChangedBetweenUpdatesOrByAnEventHoldsFromTheNextStep) {
  struct Case {
    Rule before, after;
    bool fromEvent;  // changed by the pair's Begin event, else between updates
  };
  std::vector<Case> cases;
  for (bool fromEvent : {false, true}) {
    cases.push_back({Rule::kDefault, Rule::kRegistered, fromEvent});
    cases.push_back({Rule::kRegistered, Rule::kDefault, fromEvent});
    cases.push_back({Rule::kDefault, Rule::kDisabled, fromEvent});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << int(c.before) << " then " << int(c.after)
                                    << (c.fromEvent ? " from an event" : " between updates"));
    QuorvelCalls q = New();
    const int32_t ground = q.Body(q.Box(4, 0.1f, 4), 0, 0, 0, 0);
    q.Act(action::BodySetCollisionGroup, {I(1)});
    const int32_t ball = q.Body(q.Sphere(0.25f), 0, 0.35f, 0, 1);
    q.Act(action::BodySetCollisionGroup, {I(2)});
    Ext(q).FindBody(ball)->setActivationState(DISABLE_DEACTIVATION);
    auto set = [&](Rule rule) {
      const int32_t n = rule == Rule::kRegistered ? action::CollisionsRegister
                        : rule == Rule::kDisabled ? action::CollisionsDisable
                                                  : action::CollisionsReset;
      q.Act(n, {I(1), I(2)});
    };
    auto evaluations = [&] { return host->CountEvents(q.instance(), 30); };

    set(c.before);
    bool changed = false;
    if (c.fromEvent) {
      host->OnEvent(q.instance(), 0, [&] {  // the pair's Begin, after the first step
        set(c.after);
        changed = true;
      });
    }
    q.Update(c.fromEvent ? 1 : 30);
    ASSERT_TRUE(HasManifold(Ext(q), ground, ball));
    EXPECT_EQ(evaluations() > 0, c.before == Rule::kRegistered);
    if (c.fromEvent)
      ASSERT_TRUE(changed);
    else
      set(c.after);
    const int before = evaluations();
    const float y = q.BodyY(ball);
    q.Update(30);
    EXPECT_EQ(evaluations() > before, c.after == Rule::kRegistered);
    if (c.after == Rule::kDisabled)
      EXPECT_LT(q.BodyY(ball), y - 0.5f) << "falls through";
    else
      EXPECT_NEAR(q.BodyY(ball), y, 0.01f) << "rests";
    host->ClearEventHandlers();
  }
}

// --- pairs that must not flap --------------------------------------------------------------

// A pair goes on while any manifold joining its bodies has contacts. Bullet keeps one
// manifold per compound child whose box overlaps (here the small sphere's, first, is empty
// while the box's has contacts) and a continuous-collision predictive manifold beside the
// regular one (the regular one empty while the predictive one has its point): by the first
// manifold alone both pairs raised Begin and End in every update.
TEST_F(CollisionTrace, CompoundAndPredictivePairsDoNotFlapWhileTheirFirstManifoldIsEmpty) {
  for (bool compound : {true, false}) {
    SCOPED_TRACE(compound ? "compound" : "continuous collision");
    QuorvelCalls q = New();
    const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
    int32_t body;
    if (compound) {
      const int32_t box = q.Box(0.5f, 0.5f, 0.5f), small = q.Sphere(0.2f);
      q.Act(action::ShapeNewCompound);
      const int32_t shape = q.Int(expression::ShapesLastCreatedID);
      q.Act(action::ShapeCompoundAddChild, {I(box), F(0), F(0), F(0), F(0), F(0), F(0)});
      q.Act(action::ShapeCompoundAddChild, {I(small), F(0), F(1), F(0), F(0), F(0), F(0)});
      body = q.Body(shape, 0, 0.6f, 0, 1);
    } else {
      body = q.Body(q.Sphere(0.2f), 0, 3, 0, 1);
      btRigidBody* b = Ext(q).FindBody(body);
      b->setCcdMotionThreshold(1e-7f);
      b->setCcdSweptSphereRadius(0.1f);
      b->setLinearVelocity(btVector3(0, -20, 0));
    }
    EventLog log(*host, q, false);
    bool firstEmptyOtherTouching = false;  // the case the first manifold alone gets wrong
    for (int u = 1; u <= 80; ++u) {
      if (u == 40) q.Act(action::WorldSetGravity, {F(0), F(10), F(0)});
      log.update = u;
      q.Update();
      int first = -1;
      bool otherTouching = false;
      for (int i = 0; i < q.Int(expression::StatNumPairs); ++i) {
        const int32_t a = q.Int(expression::ManifoldDirectBody1ID, {I(i)});
        const int32_t b = q.Int(expression::ManifoldDirectBody2ID, {I(i)});
        if (!((a == ground && b == body) || (a == body && b == ground))) continue;
        const int32_t n = q.Int(expression::ManifoldDirectNumContacts, {I(i)});
        if (first < 0)
          first = n;
        else
          otherTouching |= n > 0;
      }
      firstEmptyOtherTouching |= first == 0 && otherTouching;
    }
    EXPECT_TRUE(firstEmptyOtherTouching) << "the scene shows the case";
    ASSERT_EQ(log.Count(0), 1);
    ASSERT_EQ(log.Count(6), 1);
    const auto end = std::find_if(log.seen.begin(), log.seen.end(),
                                  [](const Seen& e) { return e.condition == 6; });
    EXPECT_GT(end->update, 40);
    host->ClearEventHandlers();
  }
}

// Predictive manifolds are released only at the next sub-step: a body removed right after a
// step left one naming it in the dispatcher's list, which the tracker, conditions 36 and 37
// and the manifold readers then read.
TEST_F(CollisionTrace, ContinuousCollisionBodyDeletedRightAfterAStepLeavesNoManifoldNamingIt) {
  poisoning::PoisonScope poison;
  QuorvelCalls q = New();
  const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t ball = q.Body(q.Sphere(0.2f), 0, 3, 0, 1);
  const int32_t other = q.Body(q.Sphere(0.2f), 3, 0.2f, 0, 1);
  btRigidBody* b = Ext(q).FindBody(ball);
  b->setCcdMotionThreshold(1e-7f);
  b->setCcdSweptSphereRadius(0.1f);
  b->setLinearVelocity(btVector3(0, -20, 0));
  auto naming = [&](const btCollisionObject* o) {
    int n = 0;
    for (int i = 0; i < Ext(q).dispatcher->getNumManifolds(); ++i) {
      const btPersistentManifold* m = Ext(q).dispatcher->getManifoldByIndexInternal(i);
      n += m->getBody0() == o || m->getBody1() == o;
    }
    return n;
  };
  int u = 0;
  while (naming(b) < 2 && u++ < 30) q.Update();  // the regular and the predictive manifold
  ASSERT_EQ(naming(b), 2);
  q.Act(action::BodyDelete, {I(ball)});
  EXPECT_EQ(naming(b), 0);
  for (int i = 0; i < q.Int(expression::StatNumPairs); ++i) {
    EXPECT_NE(q.Int(expression::ManifoldDirectBody1ID, {I(i)}), ball);
    EXPECT_NE(q.Int(expression::ManifoldDirectBody2ID, {I(i)}), ball);
  }
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(ball), I(ground)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(ball), I(0)}));
  q.Update(3);
  EXPECT_TRUE(q.Cond(condition::BodyTouchingBody, {I(other), I(ground)}));
}

// --- re-entrancy ----------------------------------------------------------------------------

enum class Source { kIslands, kSweep, kBegin, kEnd, kAdd, kPersist, kPairLoop, kPointLoop };
enum class Ask {
  kDeleteA,
  kDeleteOther,
  kDeleteAll,
  kReset,
  kUpdate,
  kCreate,
  kRegister,
  kDisable,
  kSensor,
  kLoopPairs,
  kDirectFriction
};

const char* Name(Source s) {
  const char* names[] = {"evaluation (islands)",
                         "evaluation (sweep)",
                         "Begin",
                         "End",
                         "Add",
                         "Persist",
                         "pair loop",
                         "point loop"};
  return names[int(s)];
}
const char* Name(Ask a) {
  const char* names[] = {"deletes A",
                         "deletes another body",
                         "deletes all",
                         "resets",
                         "updates",
                         "creates a body",
                         "registers",
                         "disables",
                         "sets the sensor",
                         "runs Loop Pairs",
                         "sets a direct friction"};
  return names[int(a)];
}

int32_t ConditionOf(Source s) {
  switch (s) {
    case Source::kIslands:
    case Source::kSweep:
      return 30;
    case Source::kBegin:
      return 0;
    case Source::kEnd:
      return 6;
    case Source::kAdd:
      return 12;
    case Source::kPersist:
      return 18;
    case Source::kPairLoop:
      return 38;
    case Source::kPointLoop:
      return 39;
  }
  return -1;
}

class CollisionReentrancy : public QuorvelWhiteBoxTest {};

// Whatever the game asks from inside any event, nothing freed is read (freed blocks are
// filled and held back) and no event names a deleted body but an End. Inside a step or the
// tracker the world changes after it; a nested update steps nothing; after a reset nothing
// more is raised. The loops run outside a step: there the effect is immediate.
TEST_F(CollisionReentrancy, EveryEventMayAskAnythingWithoutAFreedRead) {
  for (int si = 0; si <= int(Source::kPointLoop); ++si)
    for (int ai = 0; ai <= int(Ask::kDirectFriction); ++ai) {
      const Source source = Source(si);
      const Ask ask = Ask(ai);
      SCOPED_TRACE(testing::Message() << "from " << Name(source) << " the game " << Name(ask));
      poisoning::PoisonScope poison;
      QuorvelCalls q = New();
      Extension& e = Ext(q);
      const int32_t sphere = q.Sphere(0.5f);
      q.Body(q.Box(4, 0.5f, 4), 0, 0, 0, 0);
      q.Act(action::BodySetCollisionGroup, {I(1)});
      const int32_t a = q.Body(sphere, 0, source == Source::kSweep ? 6.0f : 1.2f, 0, 1);
      q.Act(action::BodySetCollisionGroup, {I(2)});
      if (source == Source::kSweep) {
        btRigidBody* fast = e.FindBody(a);
        fast->setCcdMotionThreshold(1e-7f);
        fast->setCcdSweptSphereRadius(0.5f);  // the sweep reaches the ground before its box does
        fast->setLinearVelocity(btVector3(0, -30, 0));
      }
      q.Body(sphere, 2, 1.05f, 0, 1);
      q.Act(action::BodySetCollisionGroup, {I(2)});
      const int32_t other = q.Body(q.Box(0.5f, 0.5f, 0.5f), 20, 0.5f, 20, 0);
      q.Act(action::BodySetCollisionGroup, {I(4)});
      const int32_t probe = q.Body(sphere, -50, 100, 0, 1);  // falls alone: shows a step
      q.Act(action::CollisionsRegister, {I(1), I(2)});
      const bool inStep = source != Source::kPairLoop && source != Source::kPointLoop;

      // Every event the game sees names live bodies (an End may name a deleted one).
      auto check = [&](int32_t c) {
        if (c == 38 || c == 39) {
          const int32_t i = q.Int(expression::ManifoldLoopIndex);
          EXPECT_TRUE(i >= 0 && i < q.Int(expression::StatNumPairs));
          for (int32_t id :
               {q.Int(expression::ManifoldLoopBody1ID), q.Int(expression::ManifoldLoopBody2ID)})
            EXPECT_TRUE(id == -1 || q.Cond(condition::BodyIsValid, {I(id)})) << id;
          if (c == 39) {
            const int32_t j = q.Int(expression::ManifoldContactPointLoopIndex);
            EXPECT_TRUE(j >= 0 && j < q.Int(expression::ManifoldLoopNumContacts)) << j;
          }
          return;
        }
        const int32_t x = q.Int(expression::ColBody1ID), y = q.Int(expression::ColBody2ID);
        if (c >= 6 && c <= 11) {
          EXPECT_TRUE(x >= 0 && x < 16 && y >= 0 && y < 16) << x << " " << y;
        } else {
          EXPECT_TRUE(q.Cond(condition::BodyIsValid, {I(x)}))
              << "condition " << c << " names " << x;
          EXPECT_TRUE(q.Cond(condition::BodyIsValid, {I(y)}))
              << "condition " << c << " names " << y;
        }
      };
      for (int32_t c = 0; c <= 39; ++c)
        if (c < 24 || c >= 30) host->OnEvent(q.instance(), c, [&, c] { check(c); });

      bool acted = false, actedInThisCall = false;
      size_t eventsAfterReset = 0;
      int bodiesBefore = 0;
      auto perform = [&] {
        acted = actedInThisCall = true;
        bodiesBefore = q.Int(expression::NumBodies);
        const int objects = e.world->getNumCollisionObjects();
        const float probeY = q.BodyY(probe);
        const bool loop = !inStep;
        switch (ask) {
          case Ask::kDeleteA: {
            const int32_t id =
                loop ? q.Int(expression::ManifoldLoopBody1ID) : q.Int(expression::ColBody1ID);
            q.Act(action::BodyDelete, {I(id)});
            EXPECT_EQ(q.Int(expression::NumBodies), bodiesBefore - 1);
            EXPECT_EQ(e.world->getNumCollisionObjects(), inStep ? objects : objects - 1);
            break;
          }
          case Ask::kDeleteOther:
            q.Act(action::BodyDelete, {I(other)});
            EXPECT_EQ(q.Int(expression::NumBodies), bodiesBefore - 1);
            EXPECT_EQ(e.world->getNumCollisionObjects(), inStep ? objects : objects - 1);
            break;
          case Ask::kDeleteAll:
            q.Act(action::BodyDeleteAll);
            EXPECT_EQ(q.Int(expression::NumBodies), 0);
            EXPECT_EQ(e.world->getNumCollisionObjects(), inStep ? objects : 0);
            break;
          case Ask::kReset:
            q.Act(action::WorldReset);
            EXPECT_EQ(q.Int(expression::NumBodies), 0);
            eventsAfterReset = host->events().size();
            break;
          case Ask::kUpdate:
            q.Update();
            EXPECT_EQ(q.BodyY(probe) == probeY, inStep) << "a nested update steps nothing";
            break;
          case Ask::kCreate:
            q.Body(sphere, 5, 3, 5, 1);
            EXPECT_EQ(q.Int(expression::NumBodies), bodiesBefore + 1);
            EXPECT_EQ(e.world->getNumCollisionObjects(), inStep ? objects : objects + 1);
            break;
          case Ask::kRegister:
            q.Act(action::CollisionsRegister, {I(2), I(4)});
            EXPECT_EQ(e.RuleOf(4, 2), kRuleRegistered);
            break;
          case Ask::kDisable:
            q.Act(action::CollisionsDisable, {I(1), I(2)});
            EXPECT_EQ(e.RuleOf(2, 1), kRuleDisabled);
            break;
          case Ask::kSensor:
            q.Act(action::SensorCurrentCollision);
            break;
          case Ask::kLoopPairs:
            q.Act(action::ManifoldLoopPairs);
            break;
          case Ask::kDirectFriction:
            q.Act(action::ManifoldSetDirectFriction, {I(0), I(0), F(0.25f)});
            if (q.Int(expression::ManifoldDirectNumContacts, {I(0)}) > 0) {
              EXPECT_EQ(q.Float(expression::CPDirectCombinedFriction, {I(0), I(0)}), 0.25f);
            }
            break;
        }
      };
      host->OnEvent(q.instance(), ConditionOf(source), [&] {
        if (acted) return;
        if (source == Source::kSweep &&
            HasManifold(e, q.Int(expression::ColBody1ID), q.Int(expression::ColBody2ID)))
          return;  // an evaluation of the islands
        perform();
      });
      if (source == Source::kPointLoop)
        host->OnEvent(q.instance(), 38, [&] {
          if (!acted && q.Int(expression::ManifoldLoopNumContacts) > 0)
            q.Act(action::ManifoldLoopContactPointsForPair,
                  {I(q.Int(expression::ManifoldLoopIndex))});
        });

      // After the call the event came from: the world has caught up, nothing came after a reset.
      auto afterCall = [&] {
        if (!actedInThisCall) return;
        actedInThisCall = false;
        EXPECT_EQ(e.world->getNumCollisionObjects(), q.Int(expression::NumBodies));
        if (ask == Ask::kReset) {
          EXPECT_EQ(host->events().size(), eventsAfterReset) << "raised after the reset";
        }
      };
      for (int u = 1; u <= 60; ++u) {
        if (u == 30) q.Act(action::WorldSetGravity, {F(0), F(10), F(0)});
        q.Update();
        afterCall();
        if (!inStep && u == 25) {
          q.Act(action::ManifoldLoopPairs);
          afterCall();
        }
      }
      EXPECT_TRUE(acted);
      host->DestroyInstance(q.instance());
      host->ClearEventHandlers();
    }
}

// --- deletions between and inside events ----------------------------------------------------

class CollisionEvents : public QuorvelWhiteBoxTest {};

// Deleting a body leaves its pairs stored: they end in the next update, naming the deleted
// body, whose side of the type forms then has no type.
TEST_F(CollisionEvents, EndAfterADeletionNamesTheDeletedBodyWhichHasNoType) {
  QuorvelCalls q = New();
  const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  q.Act(action::BodySetCollisionGroup, {I(kGroundType)});
  const int32_t ball = q.Body(q.Sphere(0.5f), 0, 0.6f, 0, 1);
  q.Act(action::BodySetCollisionGroup, {I(kFallingType)});
  q.Update(20);
  ASSERT_TRUE(q.Cond(condition::BodyTouchingBody, {I(ground), I(ball)}));
  EventLog log(*host, q);  // checks every form, with no type for the deleted side
  q.Act(action::BodyDelete, {I(ball)});
  q.Update();
  ASSERT_EQ(log.seen.size(), 6u);
  for (const Seen& e : log.seen) {
    EXPECT_GE(e.condition, 6);
    EXPECT_LE(e.condition, 11);
    EXPECT_EQ(std::min(e.a, e.b), ground);
    EXPECT_EQ(std::max(e.a, e.b), ball);
  }
  q.Update(5);
  EXPECT_EQ(log.seen.size(), 6u);
}

// Two pairs begin in one update; the first Begin deletes the other falling body: that pair's
// Begin is not raised, and since the game never heard of it, no End follows either.
TEST_F(CollisionEvents, PairWhoseBodyAnEarlierEventDeletedNeitherBeginsNorEnds) {
  QuorvelCalls q = New();
  const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t sphere = q.Sphere(0.5f);
  const int32_t left = q.Body(sphere, -2, 1, 0, 1), right = q.Body(sphere, 2, 1, 0, 1);
  EventLog log(*host, q, false);
  int32_t deleted = -1;
  host->OnEvent(q.instance(), 0, [&] {
    if (deleted >= 0) return;
    const int32_t a = q.Int(expression::ColBody1ID), b = q.Int(expression::ColBody2ID);
    deleted = (a == left || b == left) ? right : left;
    q.Act(action::BodyDelete, {I(deleted)});
  });
  for (int u = 1; u <= 40; ++u) {
    if (u == 30) q.Act(action::WorldSetGravity, {F(0), F(10), F(0)});
    log.update = u;
    q.Update();
  }
  ASSERT_GE(deleted, 0);
  EXPECT_EQ(log.Count(0), 1);
  EXPECT_EQ(log.Count(6), 1);
  for (const Seen& e : log.seen) {
    EXPECT_NE(e.a, deleted) << e;
    EXPECT_NE(e.b, deleted) << e;
  }
  (void)ground;
}

// --- the stored pairs as they come and go -----------------------------------------------------

using IdPair = std::pair<int32_t, int32_t>;

IdPair Unordered(int32_t a, int32_t b) { return {std::min(a, b), std::max(a, b)}; }

IdPair CurrentPair(const QuorvelCalls& q) {
  return Unordered(q.Int(expression::ColBody1ID), q.Int(expression::ColBody2ID));
}

// The contacts of the first manifold joining the two bodies, or -1 when none does.
int ContactsBetween(const Extension& e, int32_t a, int32_t b) {
  for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    if (Unordered(Extension::LiveBodyId(m->getBody0()), Extension::LiveBodyId(m->getBody1())) ==
        Unordered(a, b))
      return m->getNumContacts();
  }
  return -1;
}

// The pairs of the manifolds with contacts, in index order.
std::vector<IdPair> TouchingPairs(const Extension& e) {
  std::vector<IdPair> out;
  for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() > 0)
      out.push_back(
          Unordered(Extension::LiveBodyId(m->getBody0()), Extension::LiveBodyId(m->getBody1())));
  }
  return out;
}

// A manifold outlives its pair while the bodies' bounds still overlap. The pair ends, another
// pair begins in its stead, and when the manifold has contacts again, its own pair begins
// again and its points name its own bodies; the other pair goes on untouched.
TEST_F(CollisionEvents, PairWhoseManifoldOutlivedItBeginsAgainUnderItsOwnIds) {
  QuorvelCalls q = New();
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f), sphere = q.Sphere(0.5f);
  const int32_t a = q.Body(box, 0, 0, 0, 0);
  const int32_t b = q.Body(sphere, 0, 1.2f, 0, 1);
  q.Update(60);
  ASSERT_GT(ContactsBetween(Ext(q), a, b), 0);
  EventLog log(*host, q, false);

  // Lifted clear of contact, its bounds still overlapping the box's, and held there.
  q.Act(action::WorldSetGravity, {F(0), F(0), F(0)});
  q.Act(action::BodySelect, {I(b)});
  q.Act(action::BodySetPosition, {F(0), F(1.03f), F(0)});
  q.Act(action::BodySetLinearVelocity, {F(0), F(0), F(0)});
  log.update = 1;
  q.Update();
  ASSERT_EQ(ContactsBetween(Ext(q), a, b), 0) << "the manifold stays, without contacts";
  ASSERT_EQ(log.Count(6), 1);

  const int32_t c = q.Body(box, 10, 0, 0, 0);
  const int32_t d = q.Body(sphere, 10, 0.999f, 0, 1);
  log.update = 2;
  q.Update();
  ASSERT_EQ(log.Count(0), 1);
  ASSERT_EQ(ContactsBetween(Ext(q), a, b), 0);

  q.Act(action::WorldSetGravity, {F(0), F(-10), F(0)});
  for (int u = 3; u <= 30; ++u) {
    log.update = u;
    q.Update();
  }
  ASSERT_GT(ContactsBetween(Ext(q), a, b), 0) << "back on the box";
  std::vector<IdPair> begun;
  int pointsAB = 0, pointsCD = 0;
  for (const Seen& e : log.seen) {
    const IdPair p = Unordered(e.a, e.b);
    if (e.condition == 0) begun.push_back(p);
    if (e.condition == 12 || e.condition == 18) (p == Unordered(a, b) ? pointsAB : pointsCD)++;
    EXPECT_TRUE(p == Unordered(a, b) || p == Unordered(c, d)) << e;
  }
  EXPECT_EQ(begun, (std::vector<IdPair>{Unordered(c, d), Unordered(a, b)}));
  EXPECT_EQ(log.Count(6), 1) << "no End of the other pair";
  EXPECT_GT(pointsAB, 0);
  EXPECT_GT(pointsCD, 0);
}

// Many pairs begin in one update (the tracker's lists grow during its walk): each once, in
// manifold order. Pairs end in the order they began, also when later pairs took the places of
// ended ones.
TEST_F(CollisionEvents, ManyPairsBeginOnceInManifoldOrderAndEndInBeginOrder) {
  QuorvelCalls q = New();
  const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t sphere = q.Sphere(0.5f);
  constexpr int kBalls = 150;
  auto drop = [&](int i) {
    return q.Body(sphere, 2.0f * float(i % 15), 0.6f, 2.0f * float(i / 15), 1);
  };
  std::vector<int32_t> balls;
  for (int i = 0; i < kBalls; ++i) balls.push_back(drop(i));
  std::vector<IdPair> begun, ended;
  host->OnEvent(q.instance(), 0, [&] { begun.push_back(CurrentPair(q)); });
  host->OnEvent(q.instance(), 6, [&] { ended.push_back(CurrentPair(q)); });

  for (int u = 0; u < 60 && begun.empty(); ++u) q.Update();
  ASSERT_EQ(begun.size(), size_t(kBalls)) << "all in one update";
  EXPECT_EQ(begun, TouchingPairs(Ext(q))) << "in manifold order";
  q.Update(20);
  EXPECT_EQ(begun.size(), size_t(kBalls)) << "each once";
  EXPECT_TRUE(ended.empty());

  // Every third goes, in one update; new ones take their places.
  std::vector<IdPair> expected;
  for (int i = 0; i < kBalls; i += 3) q.Act(action::BodyDelete, {I(balls[size_t(i)])});
  for (const IdPair& p : begun)
    if ((std::find(balls.begin(), balls.end(), p.second) - balls.begin()) % 3 == 0)
      expected.push_back(p);
  q.Update();
  EXPECT_EQ(ended, expected);
  std::vector<IdPair> left;
  for (const IdPair& p : begun)
    if (std::find(ended.begin(), ended.end(), p) == ended.end()) left.push_back(p);
  for (int i = 0; i < kBalls; i += 3) balls[size_t(i)] = drop(i);
  for (int u = 0; u < 60 && begun.size() < size_t(kBalls + kBalls / 3); ++u) q.Update();
  ASSERT_EQ(begun.size(), size_t(kBalls + kBalls / 3));
  q.Update(10);
  EXPECT_EQ(begun.size(), size_t(kBalls + kBalls / 3)) << "each once";

  // Without the ground every pair ends in one update, in the order the pairs began.
  left.insert(left.end(), begun.begin() + kBalls, begun.end());
  ended.clear();
  q.Act(action::BodyDelete, {I(ground)});
  q.Update();
  EXPECT_EQ(ended, left);
}

// Memory runs out while the tracker's lists grow during its walk: that update reports
// nothing, and the next one reports as if it were the first to see the contacts, every pair
// beginning and every point added once.
TEST_F(CollisionEvents, UpdateWhoseWalkRanOutOfMemoryReportsNothingAndTheNextReportsAll) {
  QuorvelCalls q = New();
  // Boxes dropped onto a box: their points penetrate from the first.
  const int32_t ground = q.Body(q.Box(20, 0.5f, 20), 14, -0.5f, 10, 0);
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  constexpr int kBoxes = 150;
  for (int i = 0; i < kBoxes; ++i)
    q.Body(box, 2.0f * float(i % 15), 0.8f, 2.0f * float(i / 15), 1);
  EventLog log(*host, q, false);
  // Large blocks refused until the boxes touch down: the lists of 150 pairs and their points
  // outgrow them half-way through the walk.
  int u = 0;
  while (ContactsBetween(Ext(q), ground, ground + 1) <= 0 && u < 60) {
    log.update = ++u;
    poisoning::gRefuse = [](size_t size) { return size >= 4096; };
    q.Update();
    poisoning::gRefuse = nullptr;
  }
  ASSERT_EQ(TouchingPairs(Ext(q)).size(), size_t(kBoxes)) << "all in one update";
  EXPECT_TRUE(log.seen.empty()) << "nothing reported";
  log.update = ++u;
  q.Update();
  const std::vector<Seen> next = log.InUpdate(u, 0, 35);
  auto count = [&](int32_t c) {
    return std::count_if(next.begin(), next.end(), [c](const Seen& e) { return e.condition == c; });
  };
  EXPECT_EQ(count(0), kBoxes);
  EXPECT_GE(count(12), kBoxes);
  EXPECT_TRUE(log.InUpdate(u, 18, 23).empty()) << "no point was reported before";
}

// --- the current collision and the touching conditions ---------------------------------------

TEST_F(CollisionEvents, CurrentCollisionLastsTheFrameAndContactValuesStay) {
  QuorvelCalls q = New();
  EXPECT_EQ(q.Int(expression::ColBody1ID), -1);
  EXPECT_EQ(q.Int(expression::ColBody2ID), -1);
  EXPECT_EQ(CurrentContact(q), ContactValues{}) << "0.0 before the first point event";
  const int32_t ground = q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t ball = q.Body(q.Sphere(0.5f), 0, 2, 0, 1);
  ContactValues inEvent{};
  bool raised = false;
  host->OnEvent(q.instance(), 12, [&] {
    inEvent = CurrentContact(q);
    raised = true;
  });
  for (int u = 0; u < 60 && !raised; ++u) q.Update();  // by action, inside one host frame
  ASSERT_TRUE(raised) << "a point event";
  EXPECT_NE(inEvent[1], 0.0f);
  EXPECT_EQ(std::min(q.Int(expression::ColBody1ID), q.Int(expression::ColBody2ID)), ground)
      << "until the end of the frame";
  EXPECT_EQ(CurrentContact(q), inEvent);
  host->RunFrame();
  EXPECT_EQ(q.Int(expression::ColBody1ID), -1) << "the per-frame reset";
  EXPECT_EQ(q.Int(expression::ColBody2ID), -1);
  EXPECT_EQ(CurrentContact(q), inEvent) << "contact values are not reset";
  q.Act(action::WorldReset);
  EXPECT_EQ(CurrentContact(q), inEvent) << "nor by a reset";
  (void)ball;
}

TEST_F(CollisionEvents, TouchingConditionsReadTheManifoldsInBothOrders) {
  QuorvelCalls q = New();
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(0), I(1)})) << "no manifolds";
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(0), I(0)}));
  for (int i = 0; i < 4; ++i) q.Body(box, 100.0f + 3 * i, 0, 0, 0);  // ids 0 to 3, far away
  const int32_t ground = q.Body(q.Box(10, 0.5f, 10), 0, 0, 0, 0);    // 4
  q.Body(box, 50, 0, 0, 0);
  q.Body(box, 60, 0, 0, 0);
  const int32_t ball = q.Body(q.Sphere(0.5f), 0, 1.0f, 0, 1);  // 7
  q.Act(action::BodySetCollisionGroup, {I(9)});
  const int32_t typed = q.Body(box, 3, 1.0f, 0, 1);  // 8, type 9 too
  q.Act(action::BodySetCollisionGroup, {I(9)});
  const int32_t plain = q.Body(box, -3, 1.0f, 0, 1);  // 9, type 0
  q.Update(20);
  ASSERT_EQ(ground, 4);
  ASSERT_EQ(ball, 7);
  EXPECT_TRUE(q.Cond(condition::BodyTouchingBody, {I(4), I(7)}));
  EXPECT_TRUE(q.Cond(condition::BodyTouchingBody, {I(7), I(4)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(7), I(8)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(4), I(4)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(INT_MIN), I(INT_MAX)}));
  EXPECT_TRUE(q.Cond(condition::BodyTouchingType, {I(ground), I(9)})) << "two bodies of type 9";
  EXPECT_TRUE(q.Cond(condition::BodyTouchingType, {I(ground), I(0)})) << "and one of type 0";
  EXPECT_TRUE(q.Cond(condition::BodyTouchingType, {I(ball), I(0)})) << "the ground's type";
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(ball), I(9)})) << "touches no type 9";
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(ground), I(5)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(ground), I(-1)}));
  q.Act(action::BodyDelete, {I(typed)});
  q.Act(action::BodyDelete, {I(ball)});
  EXPECT_FALSE(q.Cond(condition::BodyTouchingType, {I(ground), I(9)}));
  EXPECT_FALSE(q.Cond(condition::BodyTouchingBody, {I(4), I(7)}));
  EXPECT_TRUE(q.Cond(condition::BodyTouchingBody, {I(plain), I(ground)}));
}

}  // namespace
