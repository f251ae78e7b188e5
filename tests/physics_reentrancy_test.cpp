// The core's deferral and allocation rules, white-box: game calls made from inside Bullet's
// step (a near callback set on the dispatcher) and from a pose record's remove callback
// change ids, counts and links at once and the world after the outermost scope; the k-th
// allocation failing leaves nothing half-made; destruction gives every allocation back.
// Every freed block is overwritten, so a read of freed memory shows.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "btBulletDynamicsCommon.h"
#include "frame/extension_link.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dispatcher.h"
#include "physics/dynamics_world.h"
#include "physics/link.h"

// --- a counting, poisoning, refusing allocator for Bullet and for operator new -------------

namespace {

struct Counter {
  long live = 0;       // blocks handed out and not yet freed
  long calls = 0;      // allocations asked for since the last Arm
  long failAt = 0;     // refuse the failAt-th allocation after Arm (0: never)
  bool refused = false;
};
Counter gBullet, gHeap;

void* Take(Counter& c, size_t size) {
  ++c.calls;
  if (c.failAt && c.calls == c.failAt) {
    c.refused = true;
    return nullptr;
  }
  auto* p = static_cast<size_t*>(std::malloc(size + 16));
  if (!p) return nullptr;
  p[0] = size;
  ++c.live;
  return reinterpret_cast<char*>(p) + 16;
}

void Give(Counter& c, void* block) {
  if (!block) return;
  auto* p = reinterpret_cast<size_t*>(static_cast<char*>(block) - 16);
  std::memset(block, 0xDD, p[0]);
  --c.live;
  std::free(p);
}

void* BulletAlloc(size_t size) { return Take(gBullet, size); }
void BulletFree(void* p) { Give(gBullet, p); }
// Installed before anything is allocated through Bullet: blocks must be freed by the
// allocator that made them.
const bool kInstalled = (btAlignedAllocSetCustom(BulletAlloc, BulletFree), true);

// While armed, the failAt-th allocation of both kinds (counted together) is refused; our
// own gate refuses it in aligned::Allocate the same way.
long gArmedCalls = 0, gArmedFailAt = 0;
bool gArmedRefused = false;
bool Armed() { return gArmedFailAt != 0; }
bool NextAllowed() {
  if (!Armed()) return true;
  if (++gArmedCalls == gArmedFailAt) {
    gArmedRefused = true;
    return false;
  }
  return true;
}
bool Gate(size_t) { return NextAllowed(); }
void Arm(long failAt) {
  gArmedCalls = 0;
  gArmedFailAt = failAt;
  gArmedRefused = false;
  aligned::gGate = Gate;
}
void Disarm() {
  gArmedFailAt = 0;
  aligned::gGate = nullptr;
}

}  // namespace

void* operator new(size_t size) {
  if (!NextAllowed()) throw std::bad_alloc();
  if (void* p = Take(gHeap, size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return NextAllowed() ? Take(gHeap, size) : nullptr;
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { Give(gHeap, p); }
void operator delete[](void* p) noexcept { Give(gHeap, p); }
void operator delete(void* p, size_t) noexcept { Give(gHeap, p); }
void operator delete[](void* p, size_t) noexcept { Give(gHeap, p); }

namespace {

using namespace qa;

BindRecord NewRecord(BindCallback remove = nullptr) {
  BindRecord r{};
  r.magic = kBindRecordMagic;
  r.reserved = 1;
  r.removeCallback = remove;
  return r;
}

// --- re-entrancy ------------------------------------------------------------------------------

// What the game does from inside: each row runs once, at the first chance.
enum class Inside { DeleteOne, DeleteAll, Reset, Update, NewBody, NewShape, ScaleShapeInUse, Link };
const Inside kInside[] = {Inside::DeleteOne, Inside::DeleteAll,       Inside::Reset,
                          Inside::Update,    Inside::NewBody,         Inside::NewShape,
                          Inside::ScaleShapeInUse, Inside::Link};
const char* Name(Inside i) {
  const char* names[] = {"delete one", "delete all", "reset", "update",
                         "new body", "new shape", "scale a shape in use", "link"};
  return names[int(i)];
}

class Reentrancy : public QuorvelWhiteBoxTest {
 protected:
  // A ground box and three boxes resting on it: pairs for the near callback every step.
  void Build(const QuorvelCalls& q) {
    q.Act(action::WorldSetTimeStep, {F(1.0f / 60)});
    ground = q.Body(q.Box(10, 1, 10), 0, -1, 0, 0);
    box = q.Box(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 3; ++i) bodies[i] = q.Body(box, 2.0f * i, 0.5f, 0, 1);
    q.Update(5);  // contacts exist
  }
  int WorldObjects(const QuorvelCalls& q) { return Ext(q).world->getNumCollisionObjects(); }

  // Does the row's action; checks what must hold at once, inside the scope.
  void DoInside(const QuorvelCalls& q, Inside what) {
    Extension& e = Ext(q);
    const int before = WorldObjects(q);
    EXPECT_GT(e.busyDepth, 0) << "called from inside a scope";
    switch (what) {
      case Inside::DeleteOne:
        q.Act(action::BodyDelete, {I(bodies[1])});
        EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(bodies[1])}));
        EXPECT_EQ(q.Int(expression::NumBodies), 3);
        break;
      case Inside::DeleteAll:
        q.Act(action::BodyDeleteAll);
        EXPECT_EQ(q.Int(expression::NumBodies), 0);
        EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
        break;
      case Inside::Reset:
        q.Act(action::WorldReset);
        EXPECT_EQ(q.Int(expression::NumBodies), 0);
        EXPECT_EQ(q.Int(expression::NumShapes), 0);
        EXPECT_EQ(q.Int(expression::BodyLastCreatedID), -1);
        EXPECT_EQ(q.Box(1, 1, 1), 0) << "ids start again at once";
        EXPECT_EQ(q.Body(0, 5, 5, 5, 1), 0);
        break;
      case Inside::Update: {
        btVector3 v = e.FindBody(bodies[0])->getLinearVelocity();
        q.Update();
        EXPECT_EQ(e.FindBody(bodies[0])->getLinearVelocity(), v) << "a nested update steps nothing";
        break;
      }
      case Inside::NewBody: {
        const int32_t next = e.nextBodyId;
        EXPECT_EQ(q.Body(box, 8, 3, 0, 1), next);
        EXPECT_EQ(q.Int(expression::NumBodies), 5);
        EXPECT_EQ(q.Int(expression::BodySelectedID), next);
        EXPECT_EQ(q.BodyY(next), 3.0f);
        break;
      }
      case Inside::NewShape:
        EXPECT_EQ(q.Sphere(1), 2);
        break;
      case Inside::ScaleShapeInUse:
        q.Act(action::ShapeSelect, {I(box)});
        q.Act(action::ShapeSetLocalScaling, {F(1.5f), F(0.5f), F(1)});
        break;
      case Inside::Link:
        q.Act(action::BodyLinkBodyWithObject, {I(bodies[2]), I(int32_t(intptr_t(&insideRecord)))});
        EXPECT_EQ(insideRecord.bound, 1);
        break;
    }
    EXPECT_EQ(WorldObjects(q), before) << "the world changes after the scope";
  }

  // After the outermost scope: the world holds what the game asked for.
  void CheckAfter(const QuorvelCalls& q, Inside what) {
    Extension& e = Ext(q);
    EXPECT_EQ(e.busyDepth, 0);
    EXPECT_TRUE(e.deferred.Empty());
    int expected = 4;
    if (what == Inside::DeleteOne) expected = 3;
    if (what == Inside::DeleteAll) expected = 0;
    if (what == Inside::Reset) expected = 1;
    if (what == Inside::NewBody) expected = 5;
    EXPECT_EQ(WorldObjects(q), expected);
    EXPECT_EQ(q.Int(expression::NumBodies), expected);
    // Every object in the world is a live body of the map.
    for (int i = 0; i < WorldObjects(q); ++i) {
      BodyRecord* r = Extension::RecordOf(e.world->getCollisionObjectArray()[i]);
      ASSERT_NE(r, nullptr);
      EXPECT_FALSE(r->dead);
      EXPECT_EQ(static_cast<btCollisionObject*>(e.FindBody(r->id)),
                e.world->getCollisionObjectArray()[i]);
    }
    if (what == Inside::Link) {
      q.Update();
      EXPECT_NEAR(insideRecord.x, 4.0f, 0.01f) << "the record linked inside gets the pose";
    }
    q.Update(30);  // and the world goes on
  }

  int32_t ground = -1, box = -1, bodies[3] = {-1, -1, -1};
  BindRecord insideRecord = NewRecord();
};

// The near callback runs for every overlapping pair in the middle of Bullet's narrow phase.
std::function<void()> gOnce;
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  if (gOnce) {
    auto run = std::move(gOnce);
    gOnce = nullptr;
    run();
  }
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

TEST_F(Reentrancy, GameCallsFromInsideTheStepChangeTheWorldAfterIt) {
  for (Inside what : kInside) {
    SCOPED_TRACE(Name(what));
    QuorvelCalls q = New();
    Build(q);
    insideRecord = NewRecord();
    bool ran = false;
    gOnce = [&] {
      ran = true;
      DoInside(q, what);
    };
    Ext(q).dispatcher->setNearCallback(NearCallback);
    q.Update();
    ASSERT_TRUE(ran);
    Ext(q).dispatcher->setNearCallback(btCollisionDispatcher::defaultNearCallback);
    CheckAfter(q, what);
    host->DestroyInstance(q.instance());
  }
}

// A remove callback runs inside the deletion that lets go of its record.
std::function<void()> gOnRemove;
void __cdecl RemoveCallback(BindRecord*) {
  if (gOnRemove) {
    auto run = std::move(gOnRemove);
    gOnRemove = nullptr;
    run();
  }
}

TEST_F(Reentrancy, GameCallsFromARemoveCallbackChangeTheWorldAfterTheDeletion) {
  for (Inside what : kInside) {
    SCOPED_TRACE(Name(what));
    QuorvelCalls q = New();
    Build(q);
    insideRecord = NewRecord();
    // A fourth body, linked: deleting it calls the record's remove callback.
    int32_t doomed = q.Body(box, -3, 0.5f, 0, 1);
    BindRecord record = NewRecord(RemoveCallback);
    q.Act(action::BodyLinkBodyWithObject, {I(doomed), I(int32_t(intptr_t(&record)))});
    q.Update();
    bool ran = false;
    gOnRemove = [&] {
      ran = true;
      EXPECT_EQ(record.bound, 0) << "let go before the callback";
      EXPECT_EQ(record.unbindCallback, nullptr);
      DoInside(q, what);
    };
    q.Act(action::BodyDelete, {I(doomed)});
    ASSERT_TRUE(ran);
    CheckAfter(q, what);
    host->DestroyInstance(q.instance());
  }
}

TEST_F(Reentrancy, ABodyMadeAndDeletedInOneScopeIsNeverAdded) {
  QuorvelCalls q = New();
  Build(q);
  gOnce = [&] {
    int32_t id = q.Body(box, 9, 9, 9, 1);
    q.Act(action::BodyDelete, {I(id)});
    EXPECT_TRUE(Ext(q).deferred.bodyAdds.empty());
  };
  Ext(q).dispatcher->setNearCallback(NearCallback);
  q.Update();
  EXPECT_EQ(WorldObjects(q), 4);
  EXPECT_EQ(q.Int(expression::BodyLastCreatedID), 4) << "its id stays spent";
}

// --- Reset and Delete All re-entered from remove callbacks -----------------------------------

// Each record's remove callback runs what the test gave it, once, and counts its calls.
struct CallbackRecord {
  BindRecord record = NewRecord(RecordRemoved);
  std::function<void()> onRemove;
  int removed = 0;

  static void __cdecl RecordRemoved(BindRecord* r) {
    auto* self = reinterpret_cast<CallbackRecord*>(r);  // the record is the first member
    ++self->removed;
    if (self->onRemove) {
      auto run = std::move(self->onRemove);
      self->onRemove = nullptr;
      run();
    }
  }
};
static_assert(offsetof(CallbackRecord, record) == 0);

class RemoveCallbacks : public QuorvelWhiteBoxTest {
 protected:
  void Link(const QuorvelCalls& q, int32_t body, CallbackRecord& r) {
    q.Act(action::BodyLinkBodyWithObject, {I(body), I(int32_t(intptr_t(&r.record)))});
  }
  // The live body ids in world order, as the game walks them.
  std::vector<int32_t> Bodies(const QuorvelCalls& q) {
    std::vector<int32_t> ids;
    for (int32_t i = 0, n = q.Int(expression::NumBodies); i < n; ++i)
      ids.push_back(q.Int(expression::BodyIDFromIndex, {I(i)}));
    return ids;
  }
};

// A Reset or Delete All settles everything that exists at its call (and, for Reset, its
// counters and tables) before the first remove callback runs. What a callback then makes
// gets its ids at once, as after the reset, and is kept; a Reset or Delete All nested in a
// callback takes what exists at its own call, what the callback made before it included.
// The world goes on stepping and the instance is destroyed cleanly afterwards (a body left
// on a freed shape crashed the next call).
TEST_F(RemoveCallbacks, ResetAndDeleteAllKeepWhatTheirCallbacksMakeAndNestedOnesTakeWhatExists) {
  struct Case {
    const char* name;
    int32_t outer;  // action::WorldReset or action::BodyDeleteAll
    // What the first callback does; the second makes one more body on shape 0.
    std::function<void(const QuorvelCalls&, CallbackRecord& made)> first;
    std::vector<int32_t> bodies;  // live ids afterwards, in world order
    int32_t shapes;
    int madeRemoved;  // times the record linked inside the first callback was removed
  };
  const Case cases[] = {
      {"a callback of a reset makes a shape and a body", action::WorldReset,
       [](const QuorvelCalls& q, CallbackRecord&) { q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 3, 0, 1); },
       {0, 1}, 1, 0},
      {"a callback of a delete all resets, then makes a shape and a body", action::BodyDeleteAll,
       [](const QuorvelCalls& q, CallbackRecord&) {
         q.Act(action::WorldReset);
         q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 3, 0, 1);
       },
       {0, 1}, 1, 0},
      {"a callback of a reset makes a linked body, resets, then makes another", action::WorldReset,
       [this](const QuorvelCalls& q, CallbackRecord& made) {
         Link(q, q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 3, 0, 1), made);
         q.Act(action::WorldReset);  // takes that body, calls its record's callback
         EXPECT_EQ(q.Int(expression::NumBodies), 0);
         q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 3, 0, 1);
       },
       {0, 1}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuorvelCalls q = New();
    const int32_t ground = q.Body(q.Box(10, 1, 10), 0, -1, 0, 0);
    const int32_t shape = q.Box(0.5f, 0.5f, 0.5f);
    CallbackRecord records[3], made;
    for (CallbackRecord& r : records) Link(q, q.Body(shape, 0, 0.5f, 0, 1), r);
    q.Update(3);
    // Callbacks run from the world's last object to its first: the third record goes first.
    records[2].onRemove = [&] {
      EXPECT_EQ(q.Int(expression::NumBodies), 0) << "everything settled first";
      if (c.outer == action::WorldReset) {
        EXPECT_EQ(q.Int(expression::NumShapes), 0);
        EXPECT_EQ(q.Int(expression::BodyLastCreatedID), -1);
      }
      c.first(q, made);
    };
    records[1].onRemove = [&] { q.Body(0, 0, 3, 3, 1); };
    q.Act(c.outer);
    for (CallbackRecord& r : records) EXPECT_EQ(r.removed, 1);
    EXPECT_EQ(made.removed, c.madeRemoved);
    EXPECT_EQ(Bodies(q), c.bodies);
    EXPECT_EQ(q.Int(expression::NumShapes), c.shapes);
    for (int32_t id : c.bodies)
      EXPECT_EQ(q.Int(expression::BodyCollisionShape, {I(id)}), 0) << "body " << id;
    EXPECT_EQ(Ext(q).world->getNumCollisionObjects(), int(c.bodies.size()));
    const float y = q.BodyY(0);
    q.Update(10);
    EXPECT_LT(q.BodyY(0), y) << "the kept body falls";
    (void)ground;
    host->DestroyInstance(q.instance());
  }
}

// --- allocation -------------------------------------------------------------------------------

class Allocation : public QuorvelWhiteBoxTest {};

// Makes the instance and everything the core can make in it, then destroys it: every
// block comes back.
TEST_F(Allocation, DestructionGivesEveryAllocationBack) {
  auto makeAndDestroy = [&](int16_t broadphase) {
    QuorvelEditData record = QuorvelRecord();
    record.broadphase = broadphase;
    QuorvelCalls q = New(record);
    int32_t box = q.Box(1, 1, 1);
    q.Sphere(1);
    for (int a : {action::ShapeNewCapsule, action::ShapeNewCapsuleX, action::ShapeNewCapsuleZ,
                  action::ShapeNewCone, action::ShapeNewConeX, action::ShapeNewConeZ})
      q.Act(a, {F(0.5f), F(1)});
    for (int a : {action::ShapeNewCylinder, action::ShapeNewCylinderX, action::ShapeNewCylinderZ})
      q.Act(a, {F(0.5f), F(1), F(0.5f)});
    q.Act(action::ShapeMultiSphereBegin, {I(2)});
    q.Act(action::ShapeMultiSphereAdd, {F(0), F(0), F(0), F(1)});
    q.Act(action::ShapeMultiSphereEnd);
    q.Act(action::ShapeNewCompound);
    q.Act(action::ShapeCompoundAddChild, {I(box), F(1), F(0), F(0), F(0), F(0), F(0)});
    int32_t compound = q.Int(expression::ShapesLastCreatedID);
    int32_t plane = q.Plane(0, 1, 0, 0);
    q.Body(plane, 0, 0, 0, 0);
    BindRecord records[3] = {NewRecord(), NewRecord(), NewRecord()};
    for (int i = 0; i < 3; ++i) {
      int32_t id = q.Body(i == 2 ? compound : box, float(i * 3), 2, 0, 1);
      q.Act(action::BodyLinkBodyWithObject, {I(id), I(int32_t(intptr_t(&records[i])))});
    }
    q.Act(action::ShapeMultiSphereBegin, {I(4)});  // left open
    q.Update(20);
    q.Act(action::BodyDelete, {I(1)});
    q.Update(2);
    host->DestroyInstance(q.instance());
    for (const BindRecord& r : records) EXPECT_EQ(r.bound, 0);
  };
  for (int16_t broadphase : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(broadphase);
    makeAndDestroy(broadphase);  // the host's own lists reach their size
    const long bullet = gBullet.live, heap = gHeap.live;
    makeAndDestroy(broadphase);
    EXPECT_EQ(gBullet.live, bullet);
    EXPECT_EQ(gHeap.live, heap);
  }
}

// The k-th allocation fails, for every k until the call needs no more: the call either did
// everything or nothing (a leak shows when the instance is destroyed).
struct Snapshot {
  int32_t shapes, bodies, nextShape, nextBody, objects;
  size_t shapeEntries, shapeMapEntries, bodyMapEntries, linkEntries;
  bool multiSphereOpen;
  bool operator==(const Snapshot& o) const {
    return shapes == o.shapes && bodies == o.bodies && nextShape == o.nextShape &&
           nextBody == o.nextBody && objects == o.objects && shapeEntries == o.shapeEntries &&
           shapeMapEntries == o.shapeMapEntries && bodyMapEntries == o.bodyMapEntries &&
           linkEntries == o.linkEntries && multiSphereOpen == o.multiSphereOpen;
  }
};
Snapshot Now(const Extension& e) {
  return {e.shapeCount, e.bodyCount, e.nextShapeId, e.nextBodyId,
          e.world ? e.world->getNumCollisionObjects() : -1, e.shapes.size(), e.shapeMap.size(),
          e.bodyMap.size(), e.linkIndex.size(), e.multiSpherePositions != nullptr};
}

// Each call's allocations fail one after the other; `failures` counts those seen.
void EveryFailure(Extension& e, const std::function<void()>& call, const std::function<void()>& undo,
                  int& failures) {
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    Snapshot before = Now(e);
    Arm(k);
    try {
      call();
    } catch (const std::bad_alloc&) {
    }
    bool refused = gArmedRefused;
    Disarm();
    if (!refused) {
      undo();
      return;
    }
    Snapshot after = Now(e);
    EXPECT_TRUE(after == before) << "nothing half-made after failure " << k << ": shapes "
                                 << before.shapes << "/" << after.shapes << " bodies " << before.bodies
                                 << "/" << after.bodies << " objects " << before.objects << "/"
                                 << after.objects << " entries " << before.shapeEntries << "/"
                                 << after.shapeEntries << " " << before.shapeMapEntries << "/"
                                 << after.shapeMapEntries << " " << before.bodyMapEntries << "/"
                                 << after.bodyMapEntries << " multi " << before.multiSphereOpen << "/"
                                 << after.multiSphereOpen;
    ASSERT_LT(k, 1000);
    ++failures;
  }
}

TEST_F(Allocation, FailingAllocationsLeaveNothingHalfMade) {
  const long bullet = gBullet.live;
  QuorvelCalls q = New();
  Extension& e = Ext(q);
  int32_t box = q.Box(1, 1, 1);
  auto resetAll = [&] {
    q.Act(action::WorldReset);
    box = q.Box(1, 1, 1);
  };
  // Each needs several allocations: memory for the Bullet objects and the containers.
  int failures = 0;
  EveryFailure(e, [&] { e.BodyNew(box, 0, 0, 0, 0, 0, 0, 1, 0.5f, 0); }, resetAll, failures);
  EXPECT_GE(failures, 4);
  failures = 0;
  EveryFailure(e, [&] { e.ShapeNewBox(1, 2, 3); }, resetAll, failures);
  EveryFailure(e, [&] { e.ShapeNewCompound(); }, resetAll, failures);
  EXPECT_GE(failures, 4);
  // Begin refused leaves the collection closed; End refused leaves it as it was.
  failures = 0;
  EveryFailure(e, [&] { e.ShapeMultiSphereBegin(2); }, [&] { e.ShapeMultiSphereEnd(); }, failures);
  EXPECT_EQ(failures, 2);
  auto open = [&] {
    e.ShapeMultiSphereBegin(2);
    e.ShapeMultiSphereAdd(0, 0, 0, 1);
  };
  open();
  failures = 0;
  EveryFailure(e, [&] { e.ShapeMultiSphereEnd(); }, [&] { resetAll(); open(); }, failures);
  EXPECT_GE(failures, 2);
  resetAll();
  // A link needs its index entry: refused, the body keeps its old link.
  BindRecord first = NewRecord(), second = NewRecord();
  int32_t body = q.Body(box, 0, 0, 0, 1);
  e.BodyLinkBodyWithObject(body, int32_t(intptr_t(&first)));
  Arm(1);
  try {
    e.BodyLinkBodyWithObject(body, int32_t(intptr_t(&second)));
  } catch (const std::bad_alloc&) {
  }
  Disarm();
  EXPECT_EQ(first.bound, 1);
  EXPECT_EQ(second.bound, 0);
  host->DestroyInstance(q.instance());
  EXPECT_EQ(gBullet.live, bullet) << "nothing leaked";
}

TEST_F(Allocation, FailingConstructionLeavesNoWorldAndNoLeak) {
  QuorvelRunData rd{};
  rd.header.runHeader = host->runHeader();
  QuorvelEditData record = QuorvelRecord();
  DeleteExtension(NewExtension(&rd.header, &record, nullptr));  // module-wide lists grow once
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    const long bullet = gBullet.live, heap = gHeap.live;
    Arm(k);
    Extension* e = NewExtension(&rd.header, &record, nullptr);
    bool refused = gArmedRefused;
    Disarm();
    if (e) {
      if (refused) {
        EXPECT_EQ(e->world, nullptr) << "a part was refused: no world";
      }
      e->ShapeNewBox(1, 1, 1);  // still usable
      e->BodyNew(0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
      EXPECT_EQ(e->NumBodies(), e->world ? 1 : 0);
      DeleteExtension(e);
    }
    EXPECT_EQ(gBullet.live, bullet);
    EXPECT_EQ(gHeap.live, heap);
    if (!refused) break;
    ASSERT_LT(k, 1000);
  }
}

}  // namespace
