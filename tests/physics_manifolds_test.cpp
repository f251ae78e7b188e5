// Contact manifolds, with the object's frame and physics linked into the test program: the
// loops and readers against Bullet's own manifolds, indices that name nothing, the setters
// and their bad values, and loops whose events delete bodies, under a poisoning allocator.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/bodies.h"
#include "physics/dispatcher.h"
#include "poisoning_allocator.h"

namespace {

using namespace qa;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The readers of one point, loop and direct forms side by side with Bullet's field.
struct PointReader {
  // The loop form takes no arguments and reads at the current indices of the two loops, while the
  // direct form takes a pair index and a point index. Both are read as floats, so the integer
  // lifetime is checked apart from this table.
  int32_t loop, direct;
  float (*bullet)(const btManifoldPoint&);
};
// The lambdas capture nothing, which is what lets them convert to the plain function pointer. An
// entry added here is covered both by the comparison with Bullet and by the checks on bad indices,
// since both tests walk the whole table.
const PointReader kPointReaders[] = {
    {expression::CPLoopPointAX, expression::CPDirectPointAX,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnA().x(); }},
    {expression::CPLoopPointAY, expression::CPDirectPointAY,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnA().y(); }},
    {expression::CPLoopPointAZ, expression::CPDirectPointAZ,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnA().z(); }},
    {expression::CPLoopPointBX, expression::CPDirectPointBX,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnB().x(); }},
    {expression::CPLoopPointBY, expression::CPDirectPointBY,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnB().y(); }},
    {expression::CPLoopPointBZ, expression::CPDirectPointBZ,
     [](const btManifoldPoint& p) { return p.getPositionWorldOnB().z(); }},
    {expression::CPLoopNormalX, expression::CPDirectNormalX,
     [](const btManifoldPoint& p) { return p.m_normalWorldOnB.x(); }},
    {expression::CPLoopNormalY, expression::CPDirectNormalY,
     [](const btManifoldPoint& p) { return p.m_normalWorldOnB.y(); }},
    {expression::CPLoopNormalZ, expression::CPDirectNormalZ,
     [](const btManifoldPoint& p) { return p.m_normalWorldOnB.z(); }},
    {expression::CPLoopAppliedImpulse, expression::CPDirectAppliedImpulse,
     [](const btManifoldPoint& p) { return p.getAppliedImpulse(); }},
    {expression::CPLoopCombinedFriction, expression::CPDirectCombinedFriction,
     [](const btManifoldPoint& p) { return p.m_combinedFriction; }},
    {expression::CPLoopCombinedRestitution, expression::CPDirectCombinedRestitution,
     [](const btManifoldPoint& p) { return p.m_combinedRestitution; }},
    {expression::CPLoopDistance, expression::CPDirectDistance,
     [](const btManifoldPoint& p) { return p.getDistance(); }},
};

class Manifolds : public QuorvelWhiteBoxTest {
 protected:
  // A box and a sphere resting on a plane, and two spheres falling side by side whose boxes
  // overlap while they do not touch (a manifold without points).
  QuorvelCalls Scene() {
    QuorvelCalls q = New();
    q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
    q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.6f, 0, 1);
    const int32_t sphere = q.Sphere(0.5f);
    q.Body(sphere, 3, 1.0f, 0, 1);
    // Radii of 0.5 and centres 1.03 apart leave a gap of 0.03. Bullet widens its bounding boxes by
    // a contact margin, so these two overlap and get a manifold, yet the spheres are too far apart
    // for a point. Equal height keeps the gap steady while they fall.
    q.Body(sphere, 10, 50, 0, 1);
    q.Body(sphere, 11.03f, 50, 0, 1);
    q.Update(40);
    return q;
  }
  btPersistentManifold* Bullet(const QuorvelCalls& q, int i) {
    // The index goes to Bullet as it is, so callers keep it below the manifold count. The
    // dispatcher owns the result, and an update or a deleted body can free it or move another
    // manifold to that index, so it is fetched again at each use.
    return Ext(q).dispatcher->getManifoldByIndexInternal(i);
  }
};

TEST_F(Manifolds, LoopPairsWithoutManifoldsRaisesNothing) {
  QuorvelCalls q = New();
  // With a count of 0 the loop has no index to visit, and both loop indices read -1, the same
  // value they have when no loop runs.
  q.Act(action::ManifoldLoopPairs);
  EXPECT_EQ(host->CountEvents(q.instance(), 38), 0);
  EXPECT_EQ(q.Int(expression::ManifoldLoopIndex), -1);
  EXPECT_EQ(q.Int(expression::ManifoldContactPointLoopIndex), -1);
  EXPECT_EQ(q.Int(expression::StatNumPairs), 0);
  EXPECT_EQ(q.Int(expression::StatNumContacts), 0);
}

// Loop Pairs raises 38 for every manifold, also one without points; inside it, the point
// loop raises 39 for every point of the manifold; loop and direct values are Bullet's.
TEST_F(Manifolds, LoopsVisitEveryManifoldAndPointWithBulletsValues) {
  QuorvelCalls q = Scene();
  const int32_t n = q.Int(expression::StatNumPairs);
  ASSERT_EQ(n, Ext(q).dispatcher->getNumManifolds());
  EXPECT_EQ(q.Int(235), n) << "\"ManifoldNumManifolds(\", the twin of \"StatNumPairs(\"";
  int32_t sum = 0, empty = 0;
  for (int i = 0; i < n; ++i) {
    sum += Bullet(q, i)->getNumContacts();
    empty += Bullet(q, i)->getNumContacts() == 0;
  }
  EXPECT_EQ(q.Int(expression::StatNumContacts), sum);
  ASSERT_GE(empty, 1) << "the spheres side by side";
  // A Bullet manifold holds at most four points, so a sum of 5 proves that points come from at
  // least two manifolds. Together with the empty one this keeps the checks below from passing on a
  // trivial scene.
  ASSERT_GE(sum, 5);

  std::vector<int32_t> pairs, points;
  host->OnEvent(q.instance(), 38, [&] {
    const int32_t i = q.Int(expression::ManifoldLoopIndex);
    pairs.push_back(i);
    const btPersistentManifold* m = Bullet(q, i);
    EXPECT_EQ(q.Int(expression::ManifoldLoopBody1ID), Extension::RecordOf(m->getBody0())->id);
    EXPECT_EQ(q.Int(expression::ManifoldLoopBody2ID), Extension::RecordOf(m->getBody1())->id);
    EXPECT_EQ(q.Int(expression::ManifoldDirectBody1ID, {I(i)}),
              Extension::RecordOf(m->getBody0())->id);
    EXPECT_EQ(q.Int(expression::ManifoldDirectBody2ID, {I(i)}),
              Extension::RecordOf(m->getBody1())->id);
    EXPECT_EQ(q.Int(expression::ManifoldLoopNumContacts), m->getNumContacts());
    EXPECT_EQ(q.Int(expression::ManifoldDirectNumContacts, {I(i)}), m->getNumContacts());
    // The point loop is started inside the pair event, so its 39 events run while the pair index
    // is still set. The handler for 39 relies on that: it needs both indices to find Bullet's
    // point.
    q.Act(action::ManifoldLoopContactPointsForPair, {I(i)});
  });
  host->OnEvent(q.instance(), 39, [&] {
    const int32_t i = q.Int(expression::ManifoldLoopIndex),
                  j = q.Int(expression::ManifoldContactPointLoopIndex);
    points.push_back(j);
    const btManifoldPoint& p = Bullet(q, i)->getContactPoint(j);
    // The floats are compared exactly, without tolerance, because a reader has to pass on Bullet's
    // stored value and not compute its own. No update runs between the two reads, so the field
    // can't change.
    for (const PointReader& r : kPointReaders) {
      EXPECT_EQ(q.Float(r.loop), r.bullet(p)) << r.loop;
      EXPECT_EQ(q.Float(r.direct, {I(i), I(j)}), r.bullet(p)) << r.direct;
    }
    EXPECT_EQ(q.Int(expression::CPLoopLifeTime), p.getLifeTime());
    EXPECT_EQ(q.Int(expression::CPDirectLifeTime, {I(i), I(j)}), p.getLifeTime());
  });
  q.Act(action::ManifoldLoopPairs);
  // The action returns only after its events have run, so both vectors are complete here. The
  // sizes and the ascending order together show that no manifold was skipped or visited twice.
  ASSERT_EQ(int32_t(pairs.size()), n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(pairs[size_t(i)], i);
  EXPECT_EQ(int32_t(points.size()), sum);
  EXPECT_EQ(q.Int(expression::ManifoldLoopIndex), -1);
  EXPECT_EQ(q.Int(expression::ManifoldContactPointLoopIndex), -1);

  // The point loop alone keeps its last index, until the frame's reset.
  host->ClearEventHandlers();
  // The search for the first manifold with points has no upper bound. It ends because the sum
  // checked above guarantees that one exists.
  int full = 0;
  while (Bullet(q, full)->getNumContacts() == 0) ++full;
  // The handlers had to go first: the one for 39 would look up Bullet's manifold at the pair
  // index, which is -1 when the point loop runs alone. With four points, the point index left
  // behind is 3.
  q.Act(action::ManifoldLoopContactPointsForPair, {I(full)});
  EXPECT_EQ(q.Int(expression::ManifoldContactPointLoopIndex),
            Bullet(q, full)->getNumContacts() - 1);
  EXPECT_EQ(q.Int(expression::ManifoldLoopIndex), -1);
  EXPECT_EQ(q.Float(expression::CPLoopPointAX), -1.0f) << "no manifold at the loop index";
  host->RunFrame();
  EXPECT_EQ(q.Int(expression::ManifoldContactPointLoopIndex), -1);
}

TEST_F(Manifolds, IndicesThatNameNothingGiveMinusOneAndChangeNothing) {
  QuorvelCalls q = Scene();
  const int32_t n = q.Int(expression::StatNumPairs);
  int full = 0;
  while (Bullet(q, full)->getNumContacts() == 0) ++full;
  const int32_t points = Bullet(q, full)->getNumContacts();
  // Friction and restitution of every point are laid out in one flat list. The world isn't stepped
  // in this test, so a difference between two snapshots can only come from a setter that wrote
  // where it should not.
  auto frictions = [&] {
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < Bullet(q, i)->getNumContacts(); ++j) {
        v.push_back(Bullet(q, i)->getContactPoint(j).m_combinedFriction);
        v.push_back(Bullet(q, i)->getContactPoint(j).m_combinedRestitution);
      }
    return v;
  };
  const std::vector<float> before = frictions();

  // Outside the loops the loop forms name nothing.
  EXPECT_EQ(q.Int(expression::ManifoldLoopBody1ID), -1);
  EXPECT_EQ(q.Int(expression::ManifoldLoopBody2ID), -1);
  EXPECT_EQ(q.Int(expression::ManifoldLoopNumContacts), -1);
  EXPECT_EQ(q.Int(expression::CPLoopLifeTime), -1);
  for (const PointReader& r : kPointReaders) EXPECT_EQ(q.Float(r.loop), -1.0f) << r.loop;
  // These calls return nothing to check. Their effect, or lack of it, shows in the comparison of
  // snapshots at the end of the test.
  q.Act(action::ManifoldSetLoopCPFriction, {F(0.9f)});
  q.Act(action::ManifoldSetLoopCPRestitution, {F(0.9f)});

  // The count n is the first index past the end, the one an off-by-one check would let through.
  // The extremes of int catch a check that tests only one side or does arithmetic on the index
  // first.
  for (int32_t bad : {-1, n, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(q.Int(expression::ManifoldDirectBody1ID, {I(bad)}), -1);
    EXPECT_EQ(q.Int(expression::ManifoldDirectBody2ID, {I(bad)}), -1);
    EXPECT_EQ(q.Int(expression::ManifoldDirectNumContacts, {I(bad)}), -1);
    q.Act(action::ManifoldLoopContactPointsForPair, {I(bad)});
    EXPECT_EQ(host->CountEvents(q.instance(), 39), 0);
  }
  // Of the 25 combinations only the pair full with point 0 is valid and skipped. The other 24
  // cover a bad pair with any point (20) and the good pair with a bad point (4), so each index has
  // to be checked by itself.
  for (int32_t pair : {-1, n, INT_MIN, INT_MAX, full})
    for (int32_t point : {-1, points, INT_MIN, INT_MAX, 0}) {
      if (pair == full && point == 0) continue;
      SCOPED_TRACE(testing::Message() << pair << ", " << point);
      EXPECT_EQ(q.Int(expression::CPDirectLifeTime, {I(pair), I(point)}), -1);
      for (const PointReader& r : kPointReaders)
        EXPECT_EQ(q.Float(r.direct, {I(pair), I(point)}), -1.0f) << r.direct;
      q.Act(action::ManifoldSetDirectFriction, {I(pair), I(point), F(0.9f)});
      q.Act(action::ManifoldSetDirectRestitution, {I(pair), I(point), F(0.9f)});
    }
  EXPECT_EQ(frictions(), before);
}

TEST_F(Manifolds, SettersWriteThePointTheyName) {
  QuorvelCalls q = Scene();
  int full = 0;
  while (Bullet(q, full)->getNumContacts() == 0) ++full;
  // The values 0.125 and 0.375 are exact in binary, so they can be compared for equality after the
  // trip through the setter and back.
  q.Act(action::ManifoldSetDirectFriction, {I(full), I(0), F(0.125f)});
  q.Act(action::ManifoldSetDirectRestitution, {I(full), I(0), F(0.375f)});
  EXPECT_EQ(q.Float(expression::CPDirectCombinedFriction, {I(full), I(0)}), 0.125f);
  EXPECT_EQ(q.Float(expression::CPDirectCombinedRestitution, {I(full), I(0)}), 0.375f);
  EXPECT_EQ(Bullet(q, full)->getContactPoint(0).m_combinedFriction, 0.125f);

  host->OnEvent(q.instance(), 38, [&] {
    if (q.Int(expression::ManifoldLoopIndex) == full)
      q.Act(action::ManifoldLoopContactPointsForPair, {I(full)});
  });
  host->OnEvent(q.instance(), 39, [&] {
    // Only point 1 is written, so the manifold chosen above must have at least two points. Point 0
    // keeps the 0.125 from the direct setter, which shows that the loop setter touches no
    // neighbour.
    if (q.Int(expression::ManifoldContactPointLoopIndex) != 1) return;
    q.Act(action::ManifoldSetLoopCPFriction, {F(0.25f)});
    q.Act(action::ManifoldSetLoopCPRestitution, {F(0.5f)});
  });
  q.Act(action::ManifoldLoopPairs);
  EXPECT_EQ(Bullet(q, full)->getContactPoint(1).m_combinedFriction, 0.25f);
  EXPECT_EQ(Bullet(q, full)->getContactPoint(1).m_combinedRestitution, 0.5f);
  EXPECT_EQ(Bullet(q, full)->getContactPoint(0).m_combinedFriction, 0.125f);
}

// A restitution that is not finite, written inside an evaluation, turned the bodies' poses
// to NaN in the solve that followed: the setters ignore values that are not finite.
TEST_F(Manifolds, NonFiniteFrictionOrRestitutionIsIgnoredAndPosesStayFinite) {
  for (float bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    QuorvelCalls q = New();
    q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
    // The action takes a group but no body id, so each call follows directly after the body it is
    // meant for and must not be moved past the next one.
    q.Act(action::BodySetCollisionGroup, {I(1)});
    const int32_t ball = q.Body(q.Sphere(0.5f), 0, 2, 0, 1);
    q.Act(action::BodySetCollisionGroup, {I(2)});
    q.Act(action::CollisionsRegister, {I(1), I(2)});
    int writes = 0;
    // This handler writes through the direct setters during the update, the case described above.
    // The handlers for 39 and 38 write through the loop setters between updates, so both paths
    // meet each bad value.
    host->OnEvent(q.instance(), 30, [&] {
      for (int32_t i = 0; i < q.Int(expression::StatNumPairs); ++i)
        for (int32_t j = 0; j < q.Int(expression::ManifoldDirectNumContacts, {I(i)}); ++j) {
          q.Act(action::ManifoldSetDirectRestitution, {I(i), I(j), F(bad)});
          q.Act(action::ManifoldSetDirectFriction, {I(i), I(j), F(bad)});
          ++writes;
        }
    });
    host->OnEvent(q.instance(), 39, [&] {
      q.Act(action::ManifoldSetLoopCPRestitution, {F(bad)});
      q.Act(action::ManifoldSetLoopCPFriction, {F(bad)});
      ++writes;
    });
    host->OnEvent(q.instance(), 38, [&] {
      q.Act(action::ManifoldLoopContactPointsForPair, {I(q.Int(expression::ManifoldLoopIndex))});
    });
    // The pose is checked after every update, so a failure names the first one that went wrong. A
    // NaN would otherwise stay in the pose and hide where it began.
    for (int u = 0; u < 60; ++u) {
      q.Update();
      q.Act(action::ManifoldLoopPairs);
      ASSERT_TRUE(std::isfinite(q.BodyY(ball))) << "update " << u;
    }
    // Without this count the test would also pass if no handler ever reached a point. The ball
    // then has to rest at its radius, 0.5, as if nothing had been written.
    EXPECT_GT(writes, 10);
    EXPECT_NEAR(q.BodyY(ball), 0.5f, 0.01f);
    for (int32_t i = 0; i < q.Int(expression::StatNumPairs); ++i)
      for (int32_t j = 0; j < q.Int(expression::ManifoldDirectNumContacts, {I(i)}); ++j) {
        EXPECT_TRUE(std::isfinite(q.Float(expression::CPDirectCombinedRestitution, {I(i), I(j)})));
        EXPECT_TRUE(std::isfinite(q.Float(expression::CPDirectCombinedFriction, {I(i), I(j)})));
      }
    // The handlers hold references to q, bad and writes, which end with this pass of the loop, so
    // they are removed before the next pass.
    host->ClearEventHandlers();
  }
}

// The loops run outside a step, so what the game deletes in their events goes at once and the
// last manifold moves into each freed slot: the loops count again after every event, the
// point loop stops once its slot holds another manifold, every index the game sees is below
// the count at that moment, and the values of an index gone stale are -1 and -1.0.
TEST_F(Manifolds, LoopsWhoseEventsDeleteBodiesSeeOnlyIndicesBelowTheCount) {
  // Declared before q, the scope is destroyed after it and so covers the whole life of the world,
  // including its teardown.
  poisoning::PoisonScope poison;
  QuorvelCalls q = New();
  q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  // Four columns of three boxes stand 1.001 apart, a gap of 0.001 between neighbours, so contacts
  // form sideways as well as vertically. With the plane this makes 13 bodies, the number the last
  // check compares with.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) q.Body(box, 1.001f * i, 0.5f + 1.001f * k, 0, 1);
  q.Update(30);
  ASSERT_GT(q.Int(expression::StatNumPairs), 12);

  int pairEvents = 0, pointEvents = 0, afterDeletionInPointLoop = 0, stale = 0;
  // Set when a point event deletes a body and cleared by the next pair event. A point event that
  // finds it set means the point loop went on after its manifold was gone.
  bool deletedInThisPointLoop = false;
  host->OnEvent(q.instance(), 38, [&] {
    ++pairEvents;
    const int32_t i = q.Int(expression::ManifoldLoopIndex);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, q.Int(expression::StatNumPairs));
    deletedInThisPointLoop = false;
    // Manifolds with two or more points go to the point loop, whose handler deletes at point 1.
    // Those with fewer are handled here, where every third pair event may delete the second body,
    // so deletions happen at both levels of nesting.
    if (q.Int(expression::ManifoldLoopNumContacts) > 1)
      q.Act(action::ManifoldLoopContactPointsForPair, {I(i)});
    else if (pairEvents % 3 == 0 && q.Int(expression::ManifoldLoopBody2ID) > 0)
      q.Act(action::BodyDelete, {I(q.Int(expression::ManifoldLoopBody2ID))});
    // A deletion can remove several manifolds at once. With index 20 of 21 and three removed, 18
    // remain and index 20 names nothing. A lower index may instead name the manifold moved into
    // its slot, which is still valid to read.
    if (q.Int(expression::ManifoldLoopIndex) >= q.Int(expression::StatNumPairs)) {
      ++stale;
      EXPECT_EQ(q.Int(expression::ManifoldLoopBody1ID), -1);
      EXPECT_EQ(q.Int(expression::ManifoldLoopNumContacts), -1);
      EXPECT_EQ(q.Float(expression::CPLoopPointAX), -1.0f);
    }
  });
  host->OnEvent(q.instance(), 39, [&] {
    ++pointEvents;
    if (deletedInThisPointLoop) ++afterDeletionInPointLoop;
    const int32_t i = q.Int(expression::ManifoldLoopIndex),
                  j = q.Int(expression::ManifoldContactPointLoopIndex);
    EXPECT_LT(i, q.Int(expression::StatNumPairs));
    EXPECT_LT(j, q.Int(expression::ManifoldLoopNumContacts));
    EXPECT_GE(j, 0);
    if (j == 1) {
      const int32_t body = q.Int(expression::ManifoldLoopBody1ID);
      if (body > 0) {
        q.Act(action::BodyDelete, {I(body)});
        deletedInThisPointLoop = true;
        // The count is read again after the deletion. It is -1 if the slot is now past the end, or
        // the count of the manifold that moved in. At j = 1 any count below 2 means the current
        // point no longer exists.
        const bool gone = j >= q.Int(expression::ManifoldLoopNumContacts);
        if (gone) {
          ++stale;
          EXPECT_EQ(q.Float(expression::CPLoopPointAX), -1.0f);
          EXPECT_EQ(q.Int(expression::CPLoopLifeTime), -1);
        }
      }
    }
  });
  // Each update lets the remaining boxes settle into new contacts, so the next round starts from a
  // fresh set of manifolds.
  for (int round = 0; round < 4; ++round) {
    q.Act(action::ManifoldLoopPairs);
    q.Update();
  }
  EXPECT_GT(pairEvents, 12);
  EXPECT_GT(pointEvents, 4);
  EXPECT_GT(stale, 0) << "some index went stale";
  EXPECT_EQ(afterDeletionInPointLoop, 0) << "the point loop stopped with its manifold";
  EXPECT_LT(q.Int(expression::NumBodies), 13);
}

}  // namespace
