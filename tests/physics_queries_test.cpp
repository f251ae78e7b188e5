// Queries and enumerations with the physics linked in: the bodies touching a body or a type
// on a settled pile, against the manifolds Bullet holds and the sets the pile must give; the
// result loop; the walks over shapes, bodies and constraints, and what the game's events
// may do inside them.
#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dynamics_world.h"

namespace {

using namespace qa;
// Condition numbers of the events these tests listen for: one for each walk of the enumerations,
// and kOnResult for the loop over query results.
constexpr int32_t kOnShape = 42, kOnBody = 43, kOnConstraint = 44, kOnResult = 45;

// Copies the result list out by index. The count is read once before the loop, so nothing may
// collect again meanwhile.
std::vector<int32_t> Results(const QuorvelCalls& q) {
  std::vector<int32_t> ids;
  for (int32_t i = 0, n = q.Int(expression::QueriesNumResults); i < n; ++i)
    ids.push_back(q.Int(expression::QueriesDirectBodyID, {I(i)}));
  return ids;
}

// Takes its argument by value, so the caller's list keeps the order the tests also check.
std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class QueryTest : public QuorvelWhiteBoxTest {
 protected:
  // The type action works on the selected body, so this leaves the body selected. A test that
  // cares about the selection must set it again afterwards.
  void SetType(const QuorvelCalls& q, int32_t body, int32_t type) {
    q.Act(action::BodySelect, {I(body)});
    q.Act(action::BodySetCollisionGroup, {I(type)});
  }
  // Both cells of a pair of types, as action 201 sets them.
  void Disable(const QuorvelCalls& q, int a, int b) {
    Ext(q).collisionTypeTable[a][b] = kRuleDisabled;
    Ext(q).collisionTypeTable[b][a] = kRuleDisabled;
  }
  // A one-body point-to-point constraint on the body.
  int32_t Constraint(const QuorvelCalls& q, int32_t bodyId) {
    // The new constraint becomes the last created one, so its id has to be read before another is
    // made.
    q.Act(action::ConstraintNewPoint2Point, {I(bodyId), F(0), F(1), F(0), I(0)});
    return q.Int(expression::ConstraintLastCreatedID);
  }
  // The Extension holds the current shape as a pointer, so its id is looked up backwards from
  // that.
  int32_t CurrentShapeId(const QuorvelCalls& q) { return Ext(q).FindShapeId(Ext(q).currentShape); }
  int32_t SelectedConstraintId(const QuorvelCalls& q) {
    // The id is read from Bullet's user constraint id; -1 stands for no selection, as in the body
    // expressions.
    btTypedConstraint* c = Ext(q).selectedConstraint;
    return c ? c->getUserConstraintId() : -1;
  }
};

// --- queries --------------------------------------------------------------------------------

// A settled pile: the ground (type 1); boxes of types 0 and 3 on it, a box of type 3 on the
// second; a compound of two boxes (type 0) on both children; and, added for the last step,
// a box of type 5 inside a static box of type 4 (a disabled pair) and a sphere in the air.
struct Pile {
  int32_t ground, boxA, boxB, boxC, compound, outer, inner, sphere;
};

class QueryPileTest : public QueryTest {
 protected:
  // Builds in an order that matters: the pile is typed and settled first, then the bodies that
  // would not stay in place over many steps are added, and one last update gives them manifolds
  // too.
  Pile Build(const QuorvelCalls& q) {
    Pile p{};
    // Box sizes are half extents: a centre at -0.5 with half height 0.5 puts the ground's top at y
    // = 0, so a box of half height 0.5 rests with its centre at 0.5.
    p.ground = q.Body(q.Box(20, 0.5f, 20), 0, -0.5f, 0, 0);
    const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
    p.boxA = q.Body(box, -3, 0.5f, 0, 1);
    p.boxB = q.Body(box, 0, 0.5f, 0, 1);
    // Box B's top is at y = 1, so box C rests on it at 1 + 0.5 = 1.5.
    p.boxC = q.Body(box, 0, 1.5f, 0, 1);
    q.Act(action::ShapeNewCompound);
    const int32_t compound = q.Int(expression::ShapesLastCreatedID);
    // Children centred at -0.8 and 0.8 with half width 0.5 leave a gap from -0.3 to 0.3. Each
    // child rests on the ground by itself, which gives the compound two manifolds with it.
    q.Act(action::ShapeCompoundAddChild, {I(box), F(-0.8f), F(0), F(0), F(0), F(0), F(0)});
    q.Act(action::ShapeCompoundAddChild, {I(box), F(0.8f), F(0), F(0), F(0), F(0), F(0)});
    p.compound = q.Body(compound, 4, 0.5f, 0, 2);
    // Only these three get a type here; box A and the compound stay at type 0, which the type
    // queries rely on.
    SetType(q, p.ground, 1);
    SetType(q, p.boxB, 3);
    SetType(q, p.boxC, 3);
    q.Update(150);
    // The outer box spans y 0.5 to 2.5, clear of the ground, and the inner one 1.2 to 1.8, wholly
    // inside it. So each of them can touch only the other.
    p.outer = q.Body(q.Box(1, 1, 1), 8, 1.5f, 0, 0);
    p.inner = q.Body(q.Box(0.3f, 0.3f, 0.3f), 8, 1.5f, 0, 1);
    // Its lowest point starts at 9.5, so a single update leaves it touching nothing.
    p.sphere = q.Body(q.Sphere(0.5f), 0, 10, 5, 1);
    SetType(q, p.outer, 4);
    SetType(q, p.inner, 5);
    // Set before the update, so the step that makes this pair's manifold already runs under the
    // rule. The pair is still expected to report each other as touching.
    Disable(q, 4, 5);
    q.Update();
    return p;
  }
  // The manifolds with contacts as Bullet holds them: (body 0, body 1) ids in order.
  std::vector<std::pair<int32_t, int32_t>> Touching(const QuorvelCalls& q) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    btDispatcher* d = Ext(q).world->getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
      btPersistentManifold* m = d->getManifoldByIndexInternal(i);
      // Bullet can keep a manifold for a pair whose boxes overlap while the shapes are apart; such
      // a manifold has no contacts and is not a touch.
      if (m->getNumContacts() > 0)
        pairs.push_back({Extension::RecordOf(m->getBody0())->id,
                         Extension::RecordOf(m->getBody1())->id});
    }
    return pairs;
  }
};

TEST_F(QueryPileTest, TouchingBodiesAndTypesComeFromTheLastStepsManifolds) {
  QuorvelCalls q = New();
  const Pile p = Build(q);
  // Box C rests at 1.5. Had it fallen off box B, the sets written out below would no longer hold.
  ASSERT_GT(q.BodyY(p.boxC), 1.4f) << "the pile stands";
  const auto pairs = Touching(q);
  // Runs parallel to ids: box C is at index 3 in both, so typeOf gives 3. Every id passed to
  // typeOf must be one of the eight.
  const int32_t types[] = {1, 0, 3, 3, 0, 4, 5, 0};
  const int32_t ids[] = {p.ground, p.boxA, p.boxB, p.boxC, p.compound, p.outer, p.inner, p.sphere};
  auto typeOf = [&](int32_t id) { return types[std::find(ids, ids + 8, id) - ids]; };

  // Manifold order, both ends, duplicates included.
  auto inOrder = [&](const std::function<bool(int32_t)>& matches) {
    std::vector<int32_t> found;
    for (const auto& pr : pairs) {
      // The two ends are tested separately, so a manifold between two matching bodies adds both.
      // For type 3, ground and B give the ground, while B and C give C and then B.
      if (matches(pr.first)) found.push_back(pr.second);
      if (matches(pr.second)) found.push_back(pr.first);
    }
    return found;
  };
  // One expected answer: id is a body in the first table and a type in the second.
  struct Known {
    int32_t id;
    std::vector<int32_t> touching;
  };
  // Worked out from the layout, not from Bullet. The compound is listed twice under the ground,
  // once per child, and the ids -1 and 99 belong to no body.
  const Known bodies[] = {
      {p.ground, {p.boxA, p.boxB, p.compound, p.compound}},
      {p.boxA, {p.ground}},
      {p.boxB, {p.ground, p.boxC}},
      {p.boxC, {p.boxB}},
      {p.compound, {p.ground, p.ground}},
      {p.outer, {p.inner}},
      {p.inner, {p.outer}},
      {p.sphere, {}},
      {-1, {}},
      {99, {}},
  };
  for (const Known& k : bodies) {
    SCOPED_TRACE(testing::Message() << "body " << k.id);
    q.Act(action::QueriesCollectBodiesTouchingBody, {I(k.id)});
    const std::vector<int32_t> got = Results(q);
    // Two checks: the exact order against the manifolds, then the contents against the table,
    // which would also catch manifolds that are themselves not what the pile should give.
    EXPECT_EQ(got, inOrder([&](int32_t id) { return id == k.id; }));
    EXPECT_EQ(Sorted(got), Sorted(k.touching));
  }
  // Type 0 gets the ground three times: once from box A and twice from the compound. 63 is a type
  // no body has; 64 and -1 are outside the range of types.
  const Known byType[] = {
      {1, {p.boxA, p.boxB, p.compound, p.compound}},
      {3, {p.ground, p.boxB, p.boxC}},
      {0, {p.ground, p.ground, p.ground}},
      {4, {p.inner}},
      {5, {p.outer}},
      {63, {}},
      {64, {}},
      {-1, {}},
  };
  for (const Known& k : byType) {
    SCOPED_TRACE(testing::Message() << "type " << k.id);
    q.Act(action::QueriesCollectBodiesTouchingType, {I(k.id)});
    const std::vector<int32_t> got = Results(q);
    EXPECT_EQ(got, inOrder([&](int32_t id) { return typeOf(id) == k.id; }));
    EXPECT_EQ(Sorted(got), Sorted(k.touching));
  }
  host->RunFrame();
  EXPECT_EQ(q.Int(expression::QueriesNumResults), 0) << "results last until the next frame";
}

// A body deleted while a scope is open (as inside the events of a step or a cast; the test
// holds one) is still in Bullet's manifolds until the scope closes, but gone for the game:
// no query names it or reports what touches it.
TEST_F(QueryPileTest, BodyDeletedMeanwhileIsNotReported) {
  QuorvelCalls q = New();
  const Pile p = Build(q);
  BusyScope scope(Ext(q));
  q.Act(action::BodyDelete, {I(p.boxB)});
  q.Act(action::QueriesCollectBodiesTouchingBody, {I(p.ground)});
  // Box B is missing although its manifold with the ground is still held; the compound still
  // counts once per child.
  EXPECT_EQ(Sorted(Results(q)), Sorted({p.boxA, p.compound, p.compound}));
  q.Act(action::QueriesCollectBodiesTouchingBody, {I(p.boxB)});
  EXPECT_EQ(Results(q), std::vector<int32_t>{});
  q.Act(action::QueriesCollectBodiesTouchingType, {I(3)});
  EXPECT_EQ(Results(q), std::vector<int32_t>{}) << "box C touched only the deleted box";
}

TEST_F(QueryPileTest, ResultLoopSelectsEachResultAndCountsAgainAfterEachEvent) {
  enum class Inside { Nothing, DeleteCurrent, Collect, Reset };
  for (Inside inside : {Inside::Nothing, Inside::DeleteCurrent, Inside::Collect, Inside::Reset}) {
    SCOPED_TRACE(int(inside));
    QuorvelCalls q = New();
    const Pile p = Build(q);
    // The pile has contacts already, but nothing has been collected yet, so the loop has nothing
    // to walk.
    q.Act(action::QueriesLoopResults);
    EXPECT_EQ(host->CountEvents(q.instance(), kOnResult), 0) << "no results, no events";
    q.Act(action::QueriesCollectBodiesTouchingBody, {I(p.ground)});
    const std::vector<int32_t> results = Results(q);
    // Box A, box B and the compound twice.
    ASSERT_EQ(results.size(), 4u);
    // What the expressions give during one event, noted before that event changes anything.
    struct Visit {
      int32_t index, id, selected;
    };
    std::vector<Visit> visits;
    host->OnEvent(q.instance(), kOnResult, [&] {
      visits.push_back({q.Int(expression::QueriesLoopIndex), q.Int(expression::QueriesLoopBodyID),
                        q.Int(expression::BodySelectedID)});
      // Only the first event acts; the later ones just record how the loop went on.
      if (visits.size() > 1) return;
      if (inside == Inside::DeleteCurrent) q.Act(action::BodyDelete, {I(visits[0].id)});
      if (inside == Inside::Collect)
        q.Act(action::QueriesCollectBodiesTouchingBody, {I(p.boxB)});  // two results
      if (inside == Inside::Reset) q.Act(action::WorldReset);
    });
    q.Act(action::QueriesLoopResults);
    std::vector<Visit> expected;
    if (inside == Inside::Reset) {
      expected.push_back({0, results[0], results[0]});
    } else if (inside == Inside::Collect) {
      // No step has run since the loop, so the manifolds are the same and this collects the list
      // the loop went on with. That list has two entries, so after index 0 only index 1 is left.
      q.Act(action::QueriesCollectBodiesTouchingBody, {I(p.boxB)});
      const int32_t second = Results(q)[1];
      expected.push_back({0, results[0], results[0]});
      expected.push_back({1, second, second});
    } else {
      for (int32_t i = 0; i < 4; ++i) {
        // The list keeps a deleted body's id, but selecting it gives -1. If the compound comes
        // first, its second entry is expected with its id and selection -1; at index 0 the
        // selection was noted before the deletion.
        const bool gone = inside == Inside::DeleteCurrent && results[size_t(i)] == results[0];
        expected.push_back({i, results[size_t(i)], gone && i > 0 ? -1 : results[size_t(i)]});
      }
    }
    ASSERT_EQ(visits.size(), expected.size());
    for (size_t i = 0; i < visits.size(); ++i) {
      EXPECT_EQ(visits[i].index, expected[i].index) << i;
      EXPECT_EQ(visits[i].id, expected[i].id) << i;
      EXPECT_EQ(visits[i].selected, expected[i].selected) << i;
    }
    // Outside the loop there is no current result, so both expressions are back at -1.
    EXPECT_EQ(q.Int(expression::QueriesLoopIndex), -1);
    EXPECT_EQ(q.Int(expression::QueriesLoopBodyID), -1);
    host->DestroyInstance(q.instance());
    // The handler refers to locals of this pass, so it must go before the next pass begins.
    host->ClearEventHandlers();
    host->ClearEvents();
  }
}

TEST_F(QueryTest, ResultExpressionsOutOfRangeGiveMinusOne) {
  QuorvelCalls q = New();
  EXPECT_EQ(q.Int(expression::QueriesNumResults), 0);
  EXPECT_EQ(q.Int(expression::QueriesLoopIndex), -1);
  EXPECT_EQ(q.Int(expression::QueriesLoopBodyID), -1);
  const int32_t ground = q.Body(q.Box(5, 0.5f, 5), 0, -0.5f, 0, 0);
  // The box's bottom is at 0.49 - 0.5 = -0.01, just inside the ground, so one update is enough for
  // a contact.
  const int32_t box = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.49f, 0, 1);
  q.Update();
  q.Act(action::QueriesCollectBodiesTouchingBody, {I(ground)});
  ASSERT_EQ(Results(q), std::vector<int32_t>{box});
  // With one result only index 0 is valid; 1 is the first index past the end.
  for (int32_t index : {-1, 1, INT_MAX, INT_MIN})
    EXPECT_EQ(q.Int(expression::QueriesDirectBodyID, {I(index)}), -1) << index;
}

// --- enumerations ---------------------------------------------------------------------------

// Two shapes, three bodies and a constraint: conditions 42, 43, 44 in this order, each
// element current or selected in its event, in ascending id order; the last stays.
TEST_F(QueryTest, EnumerateAllWalksShapesBodiesThenConstraintsInIdOrder) {
  QuorvelCalls q = New();
  q.Act(action::EnumerationsEnumerateAll);
  EXPECT_TRUE(host->events().empty()) << "an empty object raises nothing";
  EXPECT_EQ(Ext(q).currentShape, nullptr);
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
  EXPECT_EQ(Ext(q).selectedConstraint, nullptr);

  const int32_t box = q.Box(1, 1, 1), sphere = q.Sphere(1);
  // Bodies 0 and 2 are boxes and body 1 is a sphere, at x = 0, 3 and 6.
  for (int i = 0; i < 3; ++i) q.Body(i % 2 ? sphere : box, 3.0f * i, 10, 0, 1);
  Constraint(q, 1);
  // Selects the first shape and body, so the checks after the walk show that it moved the
  // selection to the last ones.
  q.Act(action::ShapeSelect, {I(box)});
  q.Act(action::BodySelect, {I(0)});
  std::vector<std::pair<int32_t, int32_t>> visits;  // condition, element id
  host->OnEvent(q.instance(), kOnShape, [&] { visits.push_back({kOnShape, CurrentShapeId(q)}); });
  host->OnEvent(q.instance(), kOnBody,
                [&] { visits.push_back({kOnBody, q.Int(expression::BodySelectedID)}); });
  host->OnEvent(q.instance(), kOnConstraint,
                [&] { visits.push_back({kOnConstraint, SelectedConstraintId(q)}); });
  q.Act(action::EnumerationsEnumerateAll);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {kOnShape, 0}, {kOnShape, 1}, {kOnBody, 0}, {kOnBody, 1}, {kOnBody, 2}, {kOnConstraint, 0}};
  EXPECT_EQ(visits, expected);
  EXPECT_EQ(CurrentShapeId(q), sphere);
  EXPECT_EQ(q.Int(expression::BodySelectedID), 2);
  EXPECT_EQ(SelectedConstraintId(q), 0);
  visits.clear();
  // Run one after another in the same order, the three walks must add up to the same list as the
  // single action.
  for (int32_t n : {action::EnumerationsEnumerateShapes, action::EnumerationsEnumerateBodies,
                    action::EnumerationsEnumerateConstraints})
    q.Act(n);
  EXPECT_EQ(visits, expected) << "the three walks alone";
}

// What the events of the body and the constraint walks do, against the ids visited: five
// elements, the event at id 1 acting.
TEST_F(QueryTest, WalksVisitTheIdsThereWereSkipTheGoneAndStopAtAReset) {
  enum What { DeleteCurrent, DeleteNext, DeleteAll, Create, Reset };
  struct Case {
    const char* name;
    What what;
    std::vector<int32_t> visited;
  };
  // Each list follows from the event at id 1. Deleting the current element loses nothing, since
  // its visit is already noted; a created element comes after the walk's range and is not visited;
  // a reset ends the walk even though new elements exist by then.
  const Case cases[] = {
      {"delete the current one", DeleteCurrent, {0, 1, 2, 3, 4}},
      {"delete the next one", DeleteNext, {0, 1, 3, 4}},
      {"delete all", DeleteAll, {0, 1}},
      {"create one", Create, {0, 1, 2, 3, 4}},
      {"reset, then create", Reset, {0, 1}},
  };
  for (bool constraints : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (constraints ? "constraints: " : "bodies: ") << c.name);
      QuorvelCalls q = New();
      const int32_t box = q.Box(0.5f, 0.5f, 0.5f);
      // Centres 2 apart with half width 0.5 keep the bodies from touching.
      for (int i = 0; i < 5; ++i) q.Body(box, 2.0f * i, 10, 0, 1);
      if (constraints)
        for (int i = 0; i < 5; ++i) Constraint(q, i);
      std::vector<int32_t> visited;
      const int32_t condition = constraints ? kOnConstraint : kOnBody;
      host->OnEvent(q.instance(), condition, [&] {
        // The id comes from the selection, so this also checks that the walk selects each element
        // before its event.
        const int32_t id = constraints ? SelectedConstraintId(q) : q.Int(expression::BodySelectedID);
        visited.push_back(id);
        // Each element's visit is recorded, but only the one with id 1 acts, leaving ids 2 to 4 to
        // show the effect.
        if (id != 1) return;
        Extension& e = Ext(q);
        switch (c.what) {
          case DeleteCurrent:
          case DeleteNext:
            if (constraints)
              e.RetireConstraint(e.FindConstraint(c.what == DeleteNext ? 2 : 1));
            else
              q.Act(action::BodyDelete, {I(c.what == DeleteNext ? 2 : 1)});
            break;
          case DeleteAll:
            if (constraints)
              e.RetireAllConstraints();
            else
              q.Act(action::BodyDeleteAll);
            break;
          case Create:
            if (constraints)
              Constraint(q, 0);
            else
              q.Body(box, 0, 20, 0, 1);
            break;
          case Reset:
            q.Act(action::WorldReset);
            // The reset takes the shapes too, so new ones are made instead of using box again.
            for (int i = 0; i < 3; ++i) q.Body(q.Box(1, 1, 1), 2.0f * i, 10, 0, 1);
            if (constraints) Constraint(q, 0);
            break;
        }
      });
      q.Act(constraints ? action::EnumerationsEnumerateConstraints
                        : action::EnumerationsEnumerateBodies);
      EXPECT_EQ(visited, c.visited);
      q.Update();  // the world still steps
      host->DestroyInstance(q.instance());
      host->ClearEventHandlers();
    }
}

// A reset inside the shape walk ends it and the bodies' and constraints' walks of the same
// "Enumerate All".
TEST_F(QueryTest, ResetInsideTheShapeWalkEndsEnumerateAll) {
  QuorvelCalls q = New();
  q.Body(q.Box(1, 1, 1), 0, 0, 0, 1);
  // A second shape, so that a walk which went on after the reset would have had more to visit.
  q.Sphere(1);
  int shapes = 0;
  host->OnEvent(q.instance(), kOnShape, [&] {
    ++shapes;
    q.Act(action::WorldReset);
    // Gives the body walk something to find: without a body here, zero body events would not show
    // that the reset had ended the whole action.
    q.Body(q.Box(1, 1, 1), 0, 0, 0, 1);
  });
  q.Act(action::EnumerationsEnumerateAll);
  EXPECT_EQ(shapes, 1);
  EXPECT_EQ(host->CountEvents(q.instance(), kOnBody), 0);
}

}  // namespace
