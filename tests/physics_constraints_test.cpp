// Creation and deletion of constraints: ids, selection and counts; deletion by id, by body
// and all; Bullet's list orders against a plain world; the cascade of every body deletion
// path, also from inside a running step; failed allocations.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/bodies.h"
#include "physics/aligned.h"
#include "physics/dynamics_world.h"
#include "quorvel_joints.h"
#include "sprites3d/bind_record.h"

namespace {

using namespace qa;

// Live blocks of Bullet's aligned allocator (every Bullet object, and every record the
// object makes), counted from the start of the program.
long gLiveBlocks = 0;
void* CountedAlloc(size_t size) {
  ++gLiveBlocks;
  return std::malloc(size);
}
void CountedFree(void* p) {
  --gLiveBlocks;
  std::free(p);
}
const bool kCounting = (aligned::SetRawAllocator(CountedAlloc, CountedFree), true);

// Runs `f` once from inside the world's next step, as the game's events of an evaluation
// event run: inside Bullet's stepSimulation, with the object's BusyScope open.
class InsideStep : public btActionInterface {
 public:
  explicit InsideStep(std::function<void()> f) : f_(std::move(f)) {}
  void updateAction(btCollisionWorld*, btScalar) override {
    if (f_) std::exchange(f_, nullptr)();
  }
  void debugDraw(btIDebugDraw*) override {}

 private:
  std::function<void()> f_;
};

BindRecord NewRecord() {
  BindRecord r{};
  r.magic = kBindRecordMagic;
  r.reserved = 1;
  return r;
}

class ConstraintTest : public QuorvelWhiteBoxTest {
 protected:
  QuorvelCalls NewWorld() {
    QuorvelCalls q = New();
    q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
    sphere = q.Sphere(0.5f);
    return q;
  }
  // One update whose step raises an evaluation event running `f`.
  void UpdateWithEvent(const QuorvelCalls& q, std::function<void()> f) {
    host->OnEvent(q.instance(), condition::OnCollisionGeneric, std::move(f));
    InsideStep inside([&] {
      EXPECT_GT(Ext(q).busyDepth, 0);
      Ext(q).frameRuntime.GenerateEvent(condition::OnCollisionGeneric);
    });
    Ext(q).world->addAction(&inside);
    q.Update();
    Ext(q).world->removeAction(&inside);
    host->ClearEventHandlers();
  }
  // The user ids of the world's constraint list, in its order.
  static std::vector<int> WorldOrder(btDiscreteDynamicsWorld& world) {
    std::vector<int> ids;
    for (int i = 0; i < world.getNumConstraints(); ++i)
      ids.push_back(world.getConstraint(i)->getUserConstraintId());
    return ids;
  }
  static std::vector<int> ReferenceOrder(btRigidBody* body) {
    std::vector<int> ids;
    for (int i = 0; i < body->getNumConstraintRefs(); ++i)
      ids.push_back(body->getConstraintRef(i)->getUserConstraintId());
    return ids;
  }
  int32_t Count(const QuorvelCalls& q) { return q.Int(expression::NumConstraints); }
  bool Valid(const QuorvelCalls& q, int32_t id) { return q.Cond(condition::ConstraintIsValid, {I(id)}); }
  int32_t Selected(const QuorvelCalls& q) { return q.Int(expression::ConstraintSelectedID); }
  int32_t Last(const QuorvelCalls& q) { return q.Int(expression::ConstraintLastCreatedID); }

  int32_t sphere = -1;
};

class ConstraintLifecycle : public ConstraintTest {};

TEST_F(ConstraintLifecycle, IdsSelectionAndCountsFollowCreationDeletionAndReset) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  EXPECT_EQ(Last(q), -1);
  EXPECT_EQ(Selected(q), -1);
  EXPECT_EQ(MakeJoint(q, JointKind::P2P, a), 0);
  EXPECT_EQ(MakeJoint(q, JointKind::Hinge, a, b), 1);
  EXPECT_EQ(Selected(q), 1);
  EXPECT_EQ(Count(q), 2);

  q.Act(action::ConstraintDeleteByID, {I(0)});
  EXPECT_EQ(Selected(q), 1) << "deleting another keeps the selection";
  EXPECT_EQ(Count(q), 1);
  q.Act(action::ConstraintDeleteByID, {I(0)});
  EXPECT_EQ(Count(q), 1) << "a deleted id names nothing";
  q.Act(action::ConstraintDeleteByID, {I(1)});
  EXPECT_EQ(Selected(q), -1);
  EXPECT_EQ(Last(q), 1);

  EXPECT_EQ(MakeJoint(q, JointKind::Slider, a, b), 2);
  EXPECT_EQ(MakeJoint(q, JointKind::ConeTwist, a), 3);
  q.Act(action::ConstraintDeleteAll);
  EXPECT_EQ(Count(q), 0);
  EXPECT_EQ(Selected(q), -1);
  EXPECT_EQ(Last(q), 3) << "Delete All keeps the counter";
  EXPECT_EQ(Ext(q).world->getNumConstraints(), 0);

  EXPECT_EQ(MakeJoint(q, JointKind::Dof, a, b), 4);
  // Refused creations spend no id and keep the selection.
  q.Act(action::ConstraintNewPoint2PointTwoBodies,
        {I(a), I(99), F(0), F(0), F(0), F(0), F(0), F(0), I(1)});
  q.Act(action::ConstraintNewPoint2Point, {I(99), F(0), F(0), F(0), I(1)});
  for (JointKind kind : kJointKinds) MakeJoint(q, kind, a, a);  // a body with itself
  EXPECT_EQ(Last(q), 4);
  EXPECT_EQ(Selected(q), 4);
  EXPECT_EQ(Count(q), 1);

  q.Act(action::WorldReset);
  EXPECT_EQ(Count(q), 0);
  EXPECT_EQ(Last(q), -1);
  EXPECT_EQ(Selected(q), -1);
  a = q.Body(q.Sphere(0.5f), 0, 5, 0, 1);
  EXPECT_EQ(MakeJoint(q, JointKind::P2P, a), 0) << "ids start again after a reset";
}

// Action 111 walks the body's Bullet references, which only constraints made with col 1
// are in: with the body first or second in them, for every index kind.
TEST_F(ConstraintLifecycle, DeleteByBodyFollowsTheReferenceList) {
  struct Case {
    int32_t index;
    std::vector<int> deletedWithCol1;  // which of the three, in creation order
  };
  const Case cases[] = {{-1, {0, 1, 2}}, {0, {0}}, {2, {2}}, {3, {}}, {-2, {}}, {1000, {}}};
  for (int32_t col : {0, 1, 2})
    for (bool hubFirst : {true, false})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "col " << col << " hub first " << hubFirst
                                        << " index " << c.index);
        QuorvelCalls q = NewWorld();
        int32_t hub = q.Body(sphere, 0, 5, 0, 1);
        int32_t ids[3];
        for (int k = 0; k < 3; ++k) {
          int32_t leaf = q.Body(sphere, 3.0f * k, 3, 0, 1);
          ids[k] = hubFirst ? MakeJoint(q, JointKind::P2P, hub, leaf, col)
                            : MakeJoint(q, JointKind::P2P, leaf, hub, col);
        }
        ASSERT_EQ(Selected(q), ids[2]);
        q.Act(action::ConstraintDeleteByBodyID, {I(hub), I(c.index)});
        for (int k = 0; k < 3; ++k) {
          bool deleted = col == 1 && std::find(c.deletedWithCol1.begin(), c.deletedWithCol1.end(),
                                               k) != c.deletedWithCol1.end();
          EXPECT_EQ(Valid(q, ids[k]), !deleted) << k;
        }
        EXPECT_EQ(Selected(q), -1) << "cleared whenever the body exists";
        btRigidBody* body = Ext(q).FindBody(hub);
        if (col == 1 && c.index == 0) {
          EXPECT_EQ(ReferenceOrder(body), (std::vector<int>{ids[2], ids[1]}))
              << "the former last reference takes index 0";
        }
        EXPECT_EQ(body->getNumConstraintRefs(), col == 1 ? 3 - int(c.deletedWithCol1.size()) : 0);
        host->DestroyInstance(q.instance());
      }
}

TEST_F(ConstraintLifecycle, DeleteByBodyOfAnUnknownBodyKeepsTheSelection) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1);
  int32_t id = MakeJoint(q, JointKind::Hinge, a);
  q.Act(action::ConstraintDeleteByBodyID, {I(a + 1), I(-1)});
  EXPECT_EQ(Selected(q), id);
  EXPECT_TRUE(Valid(q, id));
}

// The world's list and a body's references keep Bullet's own order (creation order, the
// last entry moving into a gap) while the object takes entries out without searching.
TEST_F(ConstraintLifecycle, ListOrdersAreBulletsOwn) {
  QuorvelCalls q = NewWorld();
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld plain(&dispatcher, &broadphase, &solver, &configuration);
  btSphereShape shape(0.5f);
  btRigidBody plainHub(1, nullptr, &shape);
  std::vector<std::unique_ptr<btRigidBody>> plainLeaves;
  std::vector<std::unique_ptr<btTypedConstraint>> plainJoints;

  int32_t hub = q.Body(sphere, 0, 5, 0, 1);
  for (int k = 0; k < 7; ++k) {
    int32_t leaf = q.Body(sphere, 2.0f * k, 3, 0, 1);
    MakeJoint(q, JointKind::P2P, hub, leaf, k % 3 == 0 ? 0 : 1);
    plainLeaves.emplace_back(new btRigidBody(1, nullptr, &shape));
    plainJoints.emplace_back(new btPoint2PointConstraint(plainHub, *plainLeaves.back(),
                                                         btVector3(0, 0, 0), btVector3(0, 0, 0)));
    plainJoints.back()->setUserConstraintId(k);
    plain.addConstraint(plainJoints.back().get(), k % 3 != 0);
  }
  for (int id : {1, 5, 0, 2}) {
    q.Act(action::ConstraintDeleteByID, {I(id)});
    plain.removeConstraint(plainJoints[id].get());
    EXPECT_EQ(WorldOrder(*Ext(q).world), WorldOrder(plain)) << "after deleting " << id;
    EXPECT_EQ(ReferenceOrder(Ext(q).FindBody(hub)), ReferenceOrder(&plainHub));
  }
  std::vector<int> byIndex;
  for (int i = 0; i < Count(q); ++i) byIndex.push_back(q.Int(expression::ConstraintIDFromIndex, {I(i)}));
  EXPECT_EQ(byIndex, WorldOrder(plain));
  for (int i = 0; i < plain.getNumConstraints();) plain.removeConstraint(plain.getConstraint(i));
}

// A one-body constraint made with col 1 refers to body A as Bullet's addConstraint makes it
// (reference, no collisions with the fixed body), but is not entered in the list of Bullet's
// fixed body: every instance would share that list.
TEST_F(ConstraintLifecycle, OneBodyConstraintsLeaveTheSharedFixedBodyAlone) {
  QuorvelCalls q = NewWorld();
  btRigidBody& fixed = btTypedConstraint::getFixedBody();
  const int fixedRefs = fixed.getNumConstraintRefs();
  std::vector<int32_t> bodies;
  for (JointKind kind : {JointKind::P2P, JointKind::Hinge, JointKind::ConeTwist}) {
    bodies.push_back(q.Body(sphere, 0, 5, 3.0f * bodies.size(), 1));
    int32_t id = MakeJoint(q, kind, bodies.back(), -1, 1);
    btRigidBody* a = Ext(q).FindBody(bodies.back());
    EXPECT_EQ(ReferenceOrder(a), std::vector<int>{id}) << KindName(kind);
    EXPECT_FALSE(a->checkCollideWith(&fixed)) << KindName(kind);
    EXPECT_EQ(q.Int(expression::ConstraintSecondBodyID, {I(id)}), -1);
  }
  EXPECT_EQ(fixed.getNumConstraintRefs(), fixedRefs);
  q.Act(action::ConstraintDeleteByID, {I(0)});
  btRigidBody* a = Ext(q).FindBody(bodies[0]);
  EXPECT_EQ(a->getNumConstraintRefs(), 0);
  EXPECT_TRUE(a->checkCollideWith(&fixed));
}

// Inside a step the game sees every change at once, and the world's list follows when the
// step is over. The deletion of a body's references with index -1 used to wait for a
// removal that the open step holds back: it must end.
TEST_F(ConstraintLifecycle, ChangesInsideAStepShowAtOnceAndDeleteByBodyEnds) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  int32_t c = q.Body(sphere, 4, 5, 0, 1), d = q.Body(sphere, 4, 3, 0, 1);
  int32_t ab1 = MakeJoint(q, JointKind::P2P, a, b, 1);
  int32_t ab2 = MakeJoint(q, JointKind::Hinge, a, b, 1);
  int32_t cd = MakeJoint(q, JointKind::Slider, c, d, 0);
  int32_t made = -1;
  UpdateWithEvent(q, [&] {
    q.Act(action::ConstraintDeleteByBodyID, {I(a), I(-1)});
    EXPECT_FALSE(Valid(q, ab1));
    EXPECT_FALSE(Valid(q, ab2));
    EXPECT_EQ(Count(q), 1);
    EXPECT_EQ(Ext(q).FindBody(a)->getNumConstraintRefs(), 0) << "references change at once";
    for (int i = 0; i < 3; ++i) {
      int32_t id = q.Int(expression::ConstraintIDFromIndex, {I(i)});
      EXPECT_TRUE(id == cd || id == -1) << "entries waiting for removal name nothing";
    }
    made = MakeJoint(q, JointKind::ConeTwist, c, d, 1);
    EXPECT_TRUE(Valid(q, made));
    EXPECT_EQ(Selected(q), made);
    EXPECT_EQ(Ext(q).FindBody(c)->getNumConstraintRefs(), 1);
    EXPECT_EQ(Ext(q).world->getNumConstraints(), 3) << "the world's list waits for the step";
  });
  EXPECT_EQ(WorldOrder(*Ext(q).world), (std::vector<int>{cd, made}));
  UpdateWithEvent(q, [&] {
    q.Act(action::ConstraintDeleteAll);
    EXPECT_EQ(Count(q), 0);
    EXPECT_FALSE(Valid(q, made));
    made = MakeJoint(q, JointKind::P2P, a, -1, 1);
    q.Act(action::ConstraintDeleteByID, {I(made)});  // made and deleted in one event
  });
  EXPECT_EQ(Ext(q).world->getNumConstraints(), 0);
  EXPECT_EQ(Count(q), 0);
}

TEST_F(ConstraintLifecycle, FailedAllocationMakesNothingAndSpendsNoId) {
  QuorvelCalls q = NewWorld();
  int32_t a = q.Body(sphere, 0, 5, 0, 1), b = q.Body(sphere, 0, 3, 0, 1);
  int32_t kept = MakeJoint(q, JointKind::P2P, a, b);
  for (JointKind kind : kJointKinds)
    for (bool one : {false, true}) {
      if (one && !HasOneBodyForm(kind)) continue;
      SCOPED_TRACE(testing::Message() << KindName(kind) << (one ? " one body" : " two bodies"));
      aligned::gGate = [](size_t) { return false; };
      MakeJoint(q, kind, a, one ? -1 : b);
      aligned::gGate = nullptr;
      EXPECT_EQ(Last(q), kept);
      EXPECT_EQ(Selected(q), kept);
      EXPECT_EQ(Count(q), 1);
      EXPECT_EQ(Ext(q).world->getNumConstraints(), 1);
      EXPECT_EQ(Ext(q).FindBody(a)->getNumConstraintRefs(), 1);
    }
  EXPECT_EQ(MakeJoint(q, JointKind::Hinge, a, b), kept + 1);
}

// --- the cascade ------------------------------------------------------------------------------

enum class Removal { BodyA, BodyB, AllBodies, RecordOfA };
const char* RemovalName(Removal r) {
  switch (r) {
    case Removal::BodyA: return "body A";
    case Removal::BodyB: return "body B";
    case Removal::AllBodies: return "all bodies";
    case Removal::RecordOfA: return "A's pose record";
  }
  return "";
}

class ConstraintCascade : public ConstraintTest {};

// Every path that deletes a body takes its constraints with it, whatever their kind, form
// and col (col 0 ones are in no Bullet list of the body), directly or from inside a step;
// the world then steps on, and nothing is left allocated.
TEST_F(ConstraintCascade, EveryBodyDeletionTakesItsConstraints) {
  for (JointKind kind : kJointKinds)
    for (bool one : {false, true})
      for (int32_t col : {0, 1})
        for (Removal removal : {Removal::BodyA, Removal::BodyB, Removal::AllBodies,
                                Removal::RecordOfA})
          for (bool inEvent : {false, true}) {
            if (one && (!HasOneBodyForm(kind) || removal == Removal::BodyB)) continue;
            SCOPED_TRACE(testing::Message() << KindName(kind) << (one ? ", one body" : ", two bodies")
                                            << ", col " << col << ", deleting "
                                            << RemovalName(removal) << (inEvent ? " in an event" : ""));
            QuorvelCalls q = NewWorld();
            long baseline = 0;
            for (int run = 0; run < 2; ++run) {
              // A bystander joint that only "all bodies" takes.
              int32_t c = q.Body(sphere, 6, 5, 0, 1), d = q.Body(sphere, 6, 3, 0, 1);
              int32_t bystander = MakeJoint(q, OtherKind(kind), c, d, 1);
              int32_t a = q.Body(sphere, 0, 5, 0, 1);
              int32_t b = one ? -1 : q.Body(sphere, 0, 3, 0, 1);
              BindRecord record = NewRecord();
              q.Act(action::BodyLinkBodyWithObject, {I(a), I(int32_t(intptr_t(&record)))});
              int32_t id = MakeJoint(q, kind, a, b, col);
              ASSERT_TRUE(Valid(q, id));
              q.Update(10);

              auto remove = [&] {
                switch (removal) {
                  case Removal::BodyA: q.Act(action::BodyDelete, {I(a)}); break;
                  case Removal::BodyB: q.Act(action::BodyDelete, {I(b)}); break;
                  case Removal::AllBodies: q.Act(action::BodyDeleteAll); break;
                  case Removal::RecordOfA: record.unbindCallback(&record); break;
                }
              };
              auto check = [&] {
                EXPECT_FALSE(Valid(q, id));
                EXPECT_EQ(Selected(q), -1) << "the selected constraint went";
                EXPECT_EQ(Valid(q, bystander), removal != Removal::AllBodies);
                EXPECT_EQ(Count(q), removal == Removal::AllBodies ? 0 : 1);
              };
              if (inEvent) {
                UpdateWithEvent(q, [&] {
                  remove();
                  check();
                });
              } else {
                remove();
              }
              check();
              EXPECT_EQ(Ext(q).world->getNumConstraints(), Count(q));
              for (int n = 0; n < 300; ++n) {
                q.Update();
                for (auto& [bodyId, body] : Ext(q).bodyMap)
                  ASSERT_TRUE(std::isfinite(body->getWorldTransform().getOrigin().length2()))
                      << "body " << bodyId << " update " << n;
              }
              q.Act(action::BodyDeleteAll);
              q.Update();
              if (run == 0)
                baseline = gLiveBlocks;
              else
                EXPECT_EQ(gLiveBlocks, baseline) << "blocks left allocated";
            }
            host->DestroyInstance(q.instance());
          }
}

}  // namespace
