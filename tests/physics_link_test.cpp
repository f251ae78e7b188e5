// Links between bodies and pose records: the protocol from both ends (each callback once),
// addresses that are no record of ours (the memory compared before and after), takeover
// across instances, the pose written after each step, and the whole of it with Paxtrel's
// objects in a render window.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "paxtrel_fixture.h"
#include "physics/bodies.h"
#include "physics/link.h"

namespace {

using namespace qa;

// --- the owner's end: a remove callback that only counts ----------------------------------

struct RemoveCall {
  BindRecord* record;
  int32_t boundAtCall;
  bool unbindClearedAtCall;
};
std::vector<RemoveCall> gRemoves;

void __cdecl CountRemove(BindRecord* r) {
  gRemoves.push_back({r, r->bound, r->unbindCallback == nullptr});
}
int RemovesOf(const void* r) {
  int n = 0;
  for (const RemoveCall& c : gRemoves) n += c.record == r;
  return n;
}

// A binder outside this module.
void __cdecl ForeignUnbind(BindRecord*) {}

BindRecord LiveRecord() {
  BindRecord r{};
  r.magic = kBindRecordMagic;
  r.reserved = 1;
  r.scaleX = r.scaleY = r.scaleZ = 1;
  r.visible = 1;
  r.alpha = 1;
  r.removeCallback = CountRemove;
  return r;
}

int32_t Id(const void* record) { return int32_t(uintptr_t(record)); }

// Link fields as the binder leaves them when it lets go.
void ExpectLetGo(const BindRecord& r) {
  EXPECT_EQ(r.bound, 0);
  EXPECT_EQ(r.unbindCallback, nullptr);
}

class LinkTestBase {
 protected:
  // Records outlive the instances that link them (the fixture's host goes first).
  BindRecord* NewRecord() {
    records_.push_back(LiveRecord());
    return &records_.back();
  }
  void Link(const QuorvelCalls& q, int32_t body, const void* record) const {
    q.Act(action::BodyLinkBodyWithObject, {I(body), I(Id(record))});
  }
  static int32_t Binder(const QuorvelCalls& q) { return q.Int(expression::BindID); }

 private:
  std::deque<BindRecord> records_;
};

// --- the protocol ----------------------------------------------------------------------

class LinkProtocol : public QuorvelTest, protected LinkTestBase {
 protected:
  void SetUp() override {
    gRemoves.clear();
    QuorvelTest::SetUp();
  }
};

TEST_F(LinkProtocol, LinkingBindsTheRecordAndEachStepWritesThePoseAndNothingElse) {
  QuorvelCalls q = New();
  int32_t body = q.Body(q.Box(1, 1, 1), 5, 6, 7, 0, 90, 0, 0);  // static: at rest
  BindRecord* r = NewRecord();
  r->owner = reinterpret_cast<void*>(0x1234);
  r->frame = 3;
  Link(q, body, r);
  EXPECT_EQ(r->bound, 1);
  EXPECT_EQ(Id(r->binder), Binder(q));
  EXPECT_NE(r->unbindCallback, nullptr);
  BindRecord before = *r;
  q.Update();
  EXPECT_EQ(r->x, 5.0f);
  EXPECT_EQ(r->y, 6.0f);
  EXPECT_EQ(r->z, 7.0f);
  // Yaw 90 turns about Y; Bullet's getEulerYPR reads that as pitch 90 about its Y with yaw
  // and roll 180 (its answer at the pole).
  EXPECT_NEAR(r->rotationX, 90.0f, 1e-4);
  EXPECT_NEAR(r->rotationY, 180.0f, 1e-4);
  EXPECT_NEAR(r->rotationZ, 180.0f, 1e-4);
  // Every other byte is as it was.
  BindRecord expected = before;
  expected.x = r->x, expected.y = r->y, expected.z = r->z;
  expected.rotationX = r->rotationX, expected.rotationY = r->rotationY;
  expected.rotationZ = r->rotationZ;
  EXPECT_EQ(std::memcmp(r, &expected, sizeof expected), 0);
  EXPECT_TRUE(gRemoves.empty());
}

TEST_F(LinkProtocol, TheOwnerRemovingTheRecordDeletesTheBodyWithoutBeingCalledBack) {
  QuorvelCalls q = New();
  int32_t shape = q.Box(1, 1, 1);
  int32_t kept = q.Body(shape, 0, 0, 0, 1);
  int32_t body = q.Body(shape, 0, 5, 0, 1);  // selected
  BindRecord* r = NewRecord();
  Link(q, body, r);
  BindCallback unbind = r->unbindCallback;
  unbind(r);  // as the owner does before it removes a bound record
  EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(body)}));
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
  ExpectLetGo(*r);
  EXPECT_TRUE(gRemoves.empty()) << "the owner is removing it already";
  // Late and stray calls find nothing to delete.
  unbind(r);
  unbind(nullptr);
  EXPECT_TRUE(q.Cond(condition::BodyIsValid, {I(kept)}));
  q.Update();
  EXPECT_EQ(r->y, 0.0f) << "nothing written after the removal";
}

// Every path that deletes a linked body lets go of the record first, then has its owner
// remove it, once.
TEST_F(LinkProtocol, EveryDeletionOfALinkedBodyCallsItsRemoveCallbackOnceAfterLettingGo) {
  struct Path {
    const char* what;
    std::function<void(QuorvelCalls&, int32_t first)> run;
    bool all;  // every body goes, not only the first
  } paths[] = {
      {"Body - Delete", [](QuorvelCalls& q, int32_t first) { q.Act(action::BodyDelete, {I(first)}); },
       false},
      {"Body - Delete All", [](QuorvelCalls& q, int32_t) { q.Act(action::BodyDeleteAll); }, true},
      {"World - Reset", [](QuorvelCalls& q, int32_t) { q.Act(action::WorldReset); }, true},
      {"the end of the instance",
       [this](QuorvelCalls& q, int32_t) { host->DestroyInstance(q.instance()); }, true},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.what);
    gRemoves.clear();
    QuorvelCalls q = New();
    int32_t shape = q.Box(1, 1, 1);
    std::vector<BindRecord*> linked;
    int32_t first = -1;
    for (int i = 0; i < 3; ++i) {
      int32_t body = q.Body(shape, 0, 3.0f * i, 0, 1);
      if (i == 0) first = body;
      linked.push_back(NewRecord());
      Link(q, body, linked.back());
    }
    q.Body(shape, 9, 9, 9, 1);  // not linked
    // A record that its owner let go of behind the binder's back is only dropped.
    BindRecord* dropped = NewRecord();
    Link(q, q.Body(shape, 20, 0, 0, 1), dropped);
    dropped->bound = 0;
    const BindRecord droppedBefore = *dropped;

    p.run(q, first);
    for (size_t i = 0; i < linked.size(); ++i) {
      const bool gone = p.all || i == 0;
      EXPECT_EQ(RemovesOf(linked[i]), gone ? 1 : 0) << "record " << i;
      if (gone) ExpectLetGo(*linked[i]);
      else EXPECT_EQ(linked[i]->bound, 1);
    }
    for (const RemoveCall& c : gRemoves) {
      EXPECT_EQ(c.boundAtCall, 0) << "let go before the call";
      EXPECT_TRUE(c.unbindClearedAtCall) << "so the owner does not call back";
    }
    EXPECT_EQ(RemovesOf(dropped), 0);
    EXPECT_EQ(std::memcmp(dropped, &droppedBefore, sizeof droppedBefore), 0);
    if (!p.all) {
      EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(first)}));
      EXPECT_EQ(q.Int(expression::NumBodies), 4);
    }
    host->DestroyInstance(q.instance());
    EXPECT_EQ(int(gRemoves.size()), 3) << "no second call at the end of the instance";
  }
}

TEST_F(LinkProtocol, LinkingAnotherRecordOrZeroLetsGoOfTheFormerOne) {
  QuorvelCalls q = New();
  int32_t body = q.Body(q.Box(1, 1, 1), 4, 0, 0, 0);
  BindRecord* a = NewRecord();
  BindRecord* b = NewRecord();
  Link(q, body, a);
  Link(q, body, b);
  ExpectLetGo(*a);
  EXPECT_EQ(b->bound, 1);
  q.Update();
  EXPECT_EQ(a->x, 0.0f) << "only the new record receives the pose";
  EXPECT_EQ(b->x, 4.0f);
  Link(q, body, nullptr);
  ExpectLetGo(*b);
  b->x = 0;
  q.Update();
  EXPECT_EQ(b->x, 0.0f);
  q.Act(action::BodyDelete, {I(body)});
  EXPECT_TRUE(gRemoves.empty()) << "the body held no record any more";
}

TEST_F(LinkProtocol, ASecondBodyTakesTheRecordOverAndTheFirstForgetsIt) {
  QuorvelCalls q = New();
  int32_t shape = q.Box(1, 1, 1);
  int32_t first = q.Body(shape, 1, 0, 0, 0);
  int32_t second = q.Body(shape, 2, 0, 0, 0);
  BindRecord* r = NewRecord();
  Link(q, first, r);
  Link(q, second, r);
  q.Update();
  EXPECT_EQ(r->x, 2.0f);
  q.Act(action::BodyDelete, {I(first)});
  EXPECT_TRUE(gRemoves.empty());
  EXPECT_EQ(r->bound, 1);
  r->unbindCallback(r);
  EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(second)}));
  EXPECT_EQ(q.Int(expression::NumBodies), 0);
}

TEST_F(LinkProtocol, AnotherInstanceTakesTheRecordOverAndTheFormerBinderForgetsIt) {
  QuorvelCalls a = New(), b = New();
  int32_t bodyA = a.Body(a.Box(1, 1, 1), 1, 0, 0, 0);
  int32_t bodyB = b.Body(b.Box(1, 1, 1), 2, 0, 0, 0);
  BindRecord* r = NewRecord();
  Link(a, bodyA, r);
  Link(b, bodyB, r);
  EXPECT_EQ(Id(r->binder), Binder(b));
  EXPECT_EQ(r->bound, 1);
  a.Update();
  EXPECT_EQ(r->x, 0.0f) << "the former binder writes nothing";
  b.Update();
  EXPECT_EQ(r->x, 2.0f);
  r->unbindCallback(r);
  EXPECT_FALSE(b.Cond(condition::BodyIsValid, {I(bodyB)}));
  EXPECT_TRUE(a.Cond(condition::BodyIsValid, {I(bodyA)}));
  // Taken back: the other way round as well.
  BindRecord* s = NewRecord();
  int32_t bodyB2 = b.Body(0, 3, 0, 0, 0);
  Link(b, bodyB2, s);
  Link(a, bodyA, s);
  host->DestroyInstance(b.instance());
  EXPECT_TRUE(gRemoves.empty()) << "b let go of the record when a took it";
  EXPECT_EQ(s->bound, 1);
  host->DestroyInstance(a.instance());
  EXPECT_EQ(RemovesOf(s), 1);
}

// Before each write the record must still be live, bound and this binder's; a record that
// was changed behind the binder's back ends the link, is never written again and its owner
// is not called.
TEST_F(LinkProtocol, ARecordNoLongerBoundToThisBinderEndsTheLinkAndIsNotWritten) {
  struct Change {
    const char* what;
    std::function<void(BindRecord&)> apply;
  } changes[] = {
      {"pooled (magic 0)", [](BindRecord& r) { r.magic = 0; }},
      {"another magic", [](BindRecord& r) { r.magic = 0x44494E42; }},
      // the longer kind: its matrix would be written past the record's end
      {"turned into a matrix record", [](BindRecord& r) { r.magic = kMatrixBindRecordMagic; }},
      {"bound 0", [](BindRecord& r) { r.bound = 0; }},
      {"bound 2", [](BindRecord& r) { r.bound = 2; }},
      {"another binder", [](BindRecord& r) { r.binder = &r; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    gRemoves.clear();
    QuorvelCalls q = New();
    int32_t body = q.Body(q.Box(1, 1, 1), 8, 0, 0, 0);
    BindRecord* r = NewRecord();
    Link(q, body, r);
    c.apply(*r);
    const BindRecord changed = *r;
    q.Update();
    EXPECT_EQ(std::memcmp(r, &changed, sizeof changed), 0) << "nothing written";
    // Put back as it was: the link has ended all the same.
    *r = LiveRecord();
    r->bound = 1;
    r->binder = reinterpret_cast<void*>(intptr_t(Binder(q)));
    r->unbindCallback = changed.unbindCallback;
    q.Update();
    EXPECT_EQ(r->x, 0.0f);
    q.Act(action::BodyDelete, {I(body)});
    EXPECT_TRUE(gRemoves.empty());
    EXPECT_EQ(r->bound, 1) << "not let go either: it was no longer ours";
    host->DestroyInstance(q.instance());
  }
}

TEST_F(LinkProtocol, IdsThatNameNoBodyLinkNothing) {
  QuorvelCalls q = New();
  q.Body(q.Box(1, 1, 1), 0, 0, 0, 0);
  BindRecord* r = NewRecord();
  const BindRecord before = *r;
  for (int32_t id : {-1, 1, 99, INT32_MIN}) Link(q, id, r);
  EXPECT_EQ(std::memcmp(r, &before, sizeof before), 0);
}

// --- addresses that are no record of ours ------------------------------------------------

// Memory for hostile records: pages allocated, protected and watched.
class Arena {
 public:
  Arena() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page = info.dwPageSize;
  }
  ~Arena() {
    for (void* p : blocks_) VirtualFree(p, 0, MEM_RELEASE);
  }
  // `pages` pages reserved, the first `committed` committed read-write and zeroed.
  uint8_t* Pages(size_t pages, size_t committed) {
    auto* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE, PAGE_NOACCESS));
    if (committed) VirtualAlloc(p, committed * page, MEM_COMMIT, PAGE_READWRITE);
    blocks_.push_back(p);
    return p;
  }
  // Remembers the bytes as they are now.
  void Watch(const void* p, size_t size) {
    auto* b = static_cast<const uint8_t*>(p);
    watches_.push_back({b, std::vector<uint8_t>(b, b + size)});
  }
  void Protect(void* p, size_t size, DWORD protection) {
    DWORD old;
    VirtualProtect(p, size, protection, &old);
    protections_.push_back({p, size, protection});
  }
  void Release(void* p) {
    for (void*& b : blocks_)
      if (b == p) {
        VirtualFree(b, 0, MEM_RELEASE);
        b = nullptr;
      }
  }
  // The protections as they were left (a touched guard page loses its guard) and the bytes.
  void ExpectUntouched() {
    for (const auto& p : protections_) {
      MEMORY_BASIC_INFORMATION m;
      ASSERT_EQ(VirtualQuery(p.at, &m, sizeof m), sizeof m);
      EXPECT_EQ(m.Protect, p.protection) << "protection of the watched page";
      DWORD old;
      VirtualProtect(p.at, p.size, PAGE_READWRITE, &old);
    }
    for (const auto& w : watches_)
      EXPECT_EQ(std::memcmp(w.at, w.bytes.data(), w.bytes.size()), 0) << "bytes written";
  }

  size_t page;

 private:
  struct Watched {
    const uint8_t* at;
    std::vector<uint8_t> bytes;
  };
  struct Protected {
    void* at;
    size_t size;
    DWORD protection;
  };
  std::vector<void*> blocks_;
  std::vector<Watched> watches_;
  std::vector<Protected> protections_;
};

// Bytes that are no code.
uint8_t gData[64];

// A live record's first `bytes` bytes at `at` (all of them unless it ends in unusable memory).
BindRecord* PlaceRecord(void* at, uint32_t magic = kBindRecordMagic,
                        size_t bytes = sizeof(BindRecord)) {
  BindRecord r = LiveRecord();
  r.magic = magic;
  std::memcpy(at, &r, bytes);
  return static_cast<BindRecord*>(at);
}

struct Hostile {
  const char* what;
  std::function<uintptr_t(Arena&)> make;  // the address the game passes
};

class HostileRecords : public QuorvelTest, protected LinkTestBase {
 protected:
  void SetUp() override {
    gRemoves.clear();
    QuorvelTest::SetUp();
  }
};

// The link action takes its address from the game as a plain integer. Anything that is not
// a whole record of a known kind, aligned, in committed read-write memory without a guard,
// bound to no foreign binder and with a remove callback that is null or code, is left as it
// is: nothing written, and the body keeps the record it has.
TEST_F(HostileRecords, AnythingButAWholeWritableRecordOfAKnownKindIsLeftAloneAndTheLinkKept) {
  const uint32_t kMatrix = kMatrixBindRecordMagic;
  // A live record at `offset` into a page of its own, changed by `edit`.
  auto onPage = [](size_t offset, std::function<void(BindRecord&)> edit) {
    return [offset, edit](Arena& a) {
      uint8_t* p = a.Pages(1, 1);
      edit(*PlaceRecord(p + offset));
      a.Watch(p, a.page);
      return uintptr_t(p + offset);
    };
  };
  auto asIs = [](BindRecord&) {};
  // A live record on a page of the given protection.
  auto protectedPage = [](DWORD protection) {
    return [protection](Arena& a) {
      uint8_t* p = a.Pages(1, 1);
      PlaceRecord(p);
      a.Watch(p, a.page);
      a.Protect(p, a.page, protection);
      return uintptr_t(p);
    };
  };
  const Hostile cases[] = {
      {"1", [](Arena&) { return uintptr_t(1); }},
      {"0x10", [](Arena&) { return uintptr_t(0x10); }},
      {"0xFFFFFFF0", [](Arena&) { return uintptr_t(0xFFFFFFF0u); }},
      {"0xFFFFFFFC", [](Arena&) { return uintptr_t(0xFFFFFFFCu); }},
      {"a freed page", [](Arena& a) {
         uint8_t* p = a.Pages(1, 1);
         PlaceRecord(p);
         a.Release(p);
         return uintptr_t(p);
       }},
      {"a reserved page", [](Arena& a) { return uintptr_t(a.Pages(1, 0)); }},
      {"a read-only BIND", protectedPage(PAGE_READONLY)},
      {"an executable read-only BIND", protectedPage(PAGE_EXECUTE_READ)},
      {"a guard page", protectedPage(PAGE_READWRITE | PAGE_GUARD)},
      {"a no-access page", protectedPage(PAGE_NOACCESS)},
      {"a BIND crossing into uncommitted memory", [](Arena& a) {
         uint8_t* p = a.Pages(2, 1);
         BindRecord* r = PlaceRecord(p + a.page - 64, kBindRecordMagic, 64);
         a.Watch(p, a.page);
         return uintptr_t(r);
       }},
      {"a ZQWB whose last 16 bytes are uncommitted", [kMatrix](Arena& a) {
         uint8_t* p = a.Pages(2, 1);
         uint8_t* at = p + a.page - 112;  // a BIND would fit here
         PlaceRecord(at, kMatrix);
         a.Watch(p, a.page);
         return uintptr_t(at);
       }},
      {"a BIND crossing into a read-only page", [](Arena& a) {
         uint8_t* p = a.Pages(2, 2);
         BindRecord* r = PlaceRecord(p + a.page - 64);
         a.Watch(p, 2 * a.page);
         a.Protect(p + a.page, a.page, PAGE_READONLY);
         return uintptr_t(r);
       }},
      {"an unaligned copy (+1)", onPage(1, asIs)},
      {"an unaligned copy (+2)", onPage(2, asIs)},
      {"a pooled record (magic 0)", onPage(0, [](BindRecord& r) { r.magic = 0; })},
      {"\"BIND\" in the wrong byte order", onPage(0, [](BindRecord& r) { r.magic = 0x444E4942; })},
      {"a foreign binder's record", onPage(0, [](BindRecord& r) {
         r.bound = 1;
         r.binder = &r;
         r.unbindCallback = ForeignUnbind;
       })},
      {"a record bound without an unbind callback", onPage(0, [](BindRecord& r) { r.bound = 1; })},
      {"a remove callback into a data page", onPage(0, [](BindRecord& r) {
         r.removeCallback = reinterpret_cast<BindCallback>(reinterpret_cast<uint8_t*>(&r) + 512);
       })},
      {"a remove callback into the program's data", onPage(0, [](BindRecord& r) {
         r.removeCallback = reinterpret_cast<BindCallback>(gData);
       })},
      {"a remove callback into no memory", onPage(0, [](BindRecord& r) {
         r.removeCallback = reinterpret_cast<BindCallback>(uintptr_t(0x10));
       })},
  };
  QuorvelCalls q = New();
  int32_t body = q.Body(q.Box(1, 1, 1), 5, 6, 7, 0);
  BindRecord* kept = NewRecord();
  Link(q, body, kept);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena;
    const uintptr_t address = c.make(arena);
    q.Act(action::BodyLinkBodyWithObject, {I(body), I(int32_t(address))});
    arena.ExpectUntouched();
    EXPECT_EQ(kept->bound, 1) << "the body keeps its record";
    EXPECT_EQ(Id(kept->binder), Binder(q));
    kept->x = -1;
    q.Update();
    EXPECT_EQ(kept->x, 5.0f) << "and writes its pose";
  }
  q.Act(action::BodyDelete, {I(body)});
  EXPECT_EQ(RemovesOf(kept), 1);
  EXPECT_EQ(int(gRemoves.size()), 1);
}

// The same record, whole and writable, is taken: what the cases above refuse is the memory
// or the binder, not the record.
TEST_F(HostileRecords, TheSameRecordInGoodMemoryIsTaken) {
  QuorvelCalls q = New();
  int32_t body = q.Body(q.Box(1, 1, 1), 5, 6, 7, 0);
  Arena arena;
  uint8_t* p = arena.Pages(2, 2);
  for (uintptr_t at : {uintptr_t(p + arena.page - 112), uintptr_t(p + arena.page - 4)}) {
    BindRecord* r = PlaceRecord(reinterpret_cast<void*>(at));
    Link(q, body, r);
    EXPECT_EQ(r->bound, 1);
  }
  auto* m = reinterpret_cast<MatrixBindRecord*>(p);
  PlaceRecord(m, kMatrixBindRecordMagic);
  Link(q, body, m);
  EXPECT_EQ(m->bound, 1);
  Link(q, body, nullptr);
}

// --- the pose ---------------------------------------------------------------------------

class LinkedPose : public QuorvelWhiteBoxTest, protected LinkTestBase {};

// Bullet's motion state interpolates one fixed sub-step behind the body's own transform:
// with a 1/60 step and 1/60 sub-steps the record shows the fall of the step before.
TEST_F(LinkedPose, FixedSubStepsShowTheMotionStateOneSubStepBehind) {
  QuorvelCalls q = New();
  const double h = 1.0 / 60, g = 10;
  q.Act(action::WorldSetTimeStep, {F(float(h))});
  int32_t body = q.Body(q.Sphere(0.5f), 0, 100, 0, 1);
  BindRecord* r = NewRecord();
  Link(q, body, r);
  for (int n = 1; n <= 60; ++n) {
    q.Update();
    EXPECT_NEAR(q.BodyY(body), 100 - g * h * h * n * (n + 1) / 2, 2e-4) << n;
    EXPECT_NEAR(r->y, 100 - g * h * h * (n - 1) * n / 2, 2e-4) << n;
  }
}

TEST_F(LinkedPose, WithoutFixedSubStepsTheRecordFollowsTheClosedFormOfTheFall) {
  QuorvelCalls q = New();
  const double h = 0.02, g = 10;
  q.Act(action::WorldSetMaxSubSteps, {I(0)});
  int32_t body = q.Body(q.Sphere(0.5f), 0, 100, 0, 1);
  BindRecord* r = NewRecord();
  Link(q, body, r);
  for (int n = 1; n <= 60; ++n) {
    q.Update();
    EXPECT_NEAR(r->y, 100 - g * h * h * n * (n + 1) / 2, 2e-4) << n;
    EXPECT_EQ(r->y, q.BodyY(body)) << n;
  }
}

TEST_F(LinkedPose, AMatrixRecordGetsTheOpenGLMatrixAndKeepsItsMakersFields) {
  QuorvelCalls q = New();
  int32_t plane = q.Plane(0, 1, 0, 0);
  q.Body(plane, 0, 0, 0, 0);
  int32_t box = q.Box(0.5f, 0.5f, 0.5f);
  int32_t turned = q.Body(box, 1, 2, 3, 0, 90, 0, 0);  // static: the start pose
  int32_t falling = q.Body(box, -2, 3, 0, 1, 20, 30, 40);
  static MatrixBindRecord records[2];  // linked until the end of the instance
  for (MatrixBindRecord& m : records) {
    std::memset(&m, 0xA5, sizeof m);
    m.magic = kMatrixBindRecordMagic;
    m.bound = 0;
    m.removeCallback = reinterpret_cast<BindCallback>(CountRemove);
  }
  MatrixBindRecord before[2];
  std::memcpy(before, records, sizeof records);
  Link(q, turned, &records[0]);
  Link(q, falling, &records[1]);
  for (int frame = 0; frame < 30; ++frame) {
    q.Update();
    const int32_t ids[2] = {turned, falling};
    for (int k = 0; k < 2; ++k) {
      const MatrixBindRecord& m = records[k];
      btTransform t;
      Ext(q).FindBody(ids[k])->getMotionState()->getWorldTransform(t);
      for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row)
          ASSERT_EQ(m.matrix[col * 4 + row], t.getBasis()[row][col]) << k << " " << row << col;
        ASSERT_EQ(m.matrix[col * 4 + 3], 0.0f);
        ASSERT_EQ(m.matrix[12 + col], t.getOrigin()[col]);
      }
      ASSERT_EQ(m.matrix[15], 1.0f);
      ASSERT_EQ(m.x, t.getOrigin().x());
      ASSERT_EQ(m.y, t.getOrigin().y());
      ASSERT_EQ(m.z, t.getOrigin().z());
      ASSERT_EQ(m.ownerWord, before[k].ownerWord);
      ASSERT_EQ(m.owner, before[k].owner);
      ASSERT_EQ(std::memcmp(m.makerFields, before[k].makerFields, sizeof m.makerFields), 0)
          << "bytes 40-63 are the maker's";
    }
  }
  // Yaw 90 about Y: x goes to -z.
  const float* m = records[0].matrix;
  EXPECT_NEAR(m[0], 0, 1e-6);
  EXPECT_NEAR(m[2], -1, 1e-6);
  EXPECT_NEAR(m[8], 1, 1e-6);
  EXPECT_NEAR(m[5], 1, 1e-6);
}

TEST_F(LinkedPose, ABoxDroppedOnAPlaneComesToRestOnItAndSleepsWithinFourSeconds) {
  QuorvelCalls q = New();
  q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  int32_t box = q.Body(q.Box(1, 1, 1), 0, 3, 0, 1);
  BindRecord* r = NewRecord();
  Link(q, box, r);
  const float step = q.Float(expression::WorldTimestep);
  double asleepAt = -1;
  for (int n = 1; n * step <= 4.0f + 1e-6f && asleepAt < 0; ++n) {
    q.Update();
    if (Ext(q).FindBody(box)->getActivationState() == ISLAND_SLEEPING) asleepAt = n * step;
  }
  EXPECT_GT(asleepAt, 0) << "asleep within 4 s";
  EXPECT_NEAR(r->y, 1.0f, 1e-3);
  // On a face (it may have turned about the vertical while it settled).
  btTransform t;
  Ext(q).FindBody(box)->getMotionState()->getWorldTransform(t);
  EXPECT_NEAR(t.getBasis()[1][1], 1.0f, 1e-4);
}

// Every update writes each linked record whole, whatever happened since the last one: the
// position, and the rotation of the body's present basis bit for bit as a fresh computation
// gives it, though the angles are kept while the basis's bits stay the same.
TEST_F(LinkedPose, EveryUpdateWritesTheRotationOfThePresentBasisBitForBit) {
  struct Scene {
    QuorvelCalls q;
    int32_t tumbling = -1, turned = -1, fixed = -1;
    std::vector<BindRecord*> records;  // by body id
  };
  // A plane, a box dropped tumbling, a turned box at rest on the plane and a static box,
  // every body linked to a new record; `turn` is added to the boxes' yaw.
  auto build = [this](Scene& s, float turn) {
    s.records.clear();
    s.q.Body(s.q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
    const int32_t box = s.q.Box(0.5f, 0.5f, 0.5f);
    s.tumbling = s.q.Body(box, 0, 3, 0, 1, 20 + turn, 30, 40);
    s.turned = s.q.Body(box, -3, 0.5f, 0, 1, 45 + turn, 0, 0);
    s.fixed = s.q.Body(box, 4, 1, 0, 0, turn, 0, 0);
    for (int32_t id = 0; id <= s.fixed; ++id) {
      s.records.push_back(NewRecord());
      Link(s.q, id, s.records.back());
    }
  };
  // A static body's motion state keeps the pose it is given: bases no action makes. Its
  // reading multiplies by the identity, which these bases come through bit for bit.
  auto place = [](Scene& s, const btMatrix3x3& basis) {
    btRigidBody& body = *Ext(s.q).FindBody(s.fixed);
    static_cast<btDefaultMotionState*>(body.getMotionState())->m_graphicsWorldTrans =
        btTransform(basis, btVector3(4, 1, 0));
    const btTransform seen = MotionPose(body);
    for (int row = 0; row < 3; ++row)
      ASSERT_EQ(std::memcmp(&seen.getBasis()[row][0], &basis[row][0], 3 * sizeof(float)), 0)
          << "row " << row;
  };
  auto rotate = [](Scene& s, int32_t body, float yaw, float pitch, float roll) {
    s.q.Act(action::BodySelect, {I(body)});
    s.q.Act(action::BodySetRotation, {F(yaw), F(pitch), F(roll)});
  };
  struct Between {
    const char* what;
    std::function<void(Scene&, int update)> apply;  // before the update
    bool sleeps;  // the dropped box comes to rest and falls asleep
  } cases[] = {
      {"nothing: the bodies fall, turn, land, rest and sleep", [](Scene&, int) {}, true},
      {"Set Rotation, then back to an earlier rotation", [&](Scene& s, int n) {
         if (n % 30 != 10) return;
         rotate(s, s.tumbling, n % 90 == 10 ? 10.0f : 35.0f, 5, -20);
         rotate(s, s.turned, n % 60 == 10 ? 0.0f : 90.0f, 0, 0);
       }, false},
      {"Set Yaw", [](Scene& s, int n) {
         if (n % 25 != 5) return;
         for (int32_t body : {s.tumbling, s.turned}) {
           s.q.Act(action::BodySelect, {I(body)});
           s.q.Act(action::BodySetYaw, {F(float(n))});
         }
       }, false},
      {"relinked to a new record", [this](Scene& s, int n) {
         if (n % 40 != 20) return;
         for (size_t id = 0; id < s.records.size(); ++id) {
           s.records[id] = NewRecord();
           Link(s.q, int32_t(id), s.records[id]);
         }
       }, true},
      {"a matrix record for an update, then a BindRecord again and linked again",
       [this](Scene& s, int n) {
         if (n % 40 != 20) return;
         for (BindRecord* r : s.records) r->magic = kMatrixBindRecordMagic;
         s.q.Update();  // the links end: nothing written
         for (size_t id = 0; id < s.records.size(); ++id) {
           BindRecord* r = s.records[id];
           r->magic = kBindRecordMagic;
           r->rotationX = r->rotationY = r->rotationZ = 1234;
           Link(s.q, int32_t(id), r);
         }
       }, true},
      {"the game wrote the record's pose", [](Scene& s, int) {
         for (BindRecord* r : s.records)
           r->x = r->y = r->z = r->rotationX = r->rotationY = r->rotationZ = 1234;
       }, true},
      {"World Reset, and the scene turned anew under the same ids", [&](Scene& s, int n) {
         if (n % 100 != 50) return;
         s.q.Act(action::WorldReset);
         build(s, float(n));
       }, false},
      // Yaw atan2(+-0, -1): 180 or -180 degrees from bases that compare equal as numbers.
      {"a zero of the basis changes sign", [&](Scene& s, int n) {
         const float zero = n % 2 ? 0.0f : -0.0f;
         place(s, btMatrix3x3(-1, 0, 0, zero, -1, zero, 0, 0, 1));
       }, true},
      {"a NaN comes into the basis and goes", [&](Scene& s, int n) {
         const bool nan = n % 3 == 1;
         place(s, btMatrix3x3(1, 0, 0, 0, 1, 0, nan ? NAN : 0.0f, nan ? NAN : 0.0f,
                              nan ? NAN : 1.0f));
       }, true},
  };
  for (const Between& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s{New()};
    build(s, 0);
    bool slept = false;
    for (int n = 1; n <= 300; ++n) {
      c.apply(s, n);
      s.q.Update();
      for (size_t id = 0; id < s.records.size(); ++id) {
        const btTransform t = MotionPose(*Ext(s.q).FindBody(int32_t(id)));
        float angles[3];
        BindRecordAngles(t.getBasis(), angles);
        const BindRecord& r = *s.records[id];
        ASSERT_EQ(std::memcmp(&r.x, &t.getOrigin()[0], 3 * sizeof(float)), 0)
            << "update " << n << " body " << id;
        ASSERT_EQ(std::memcmp(&r.rotationX, angles, sizeof angles), 0)
            << "update " << n << " body " << id << ": " << r.rotationX << " " << r.rotationY
            << " " << r.rotationZ << " for " << angles[0] << " " << angles[1] << " " << angles[2];
      }
      slept = slept || Ext(s.q).FindBody(s.tumbling)->getActivationState() == ISLAND_SLEEPING;
    }
    if (c.sleeps) EXPECT_TRUE(slept) << "the dropped box fell asleep";
    host->DestroyInstance(s.q.instance());
  }
}

// --- with Paxtrel's objects ----------------------------------------------------------------

class PaxtrelLink : public PaxtrelTest {
 protected:
  void SetUp() override {
    PaxtrelTest::SetUp();
    quorvel = &Load("Quorvel.hxo");
    quorvel->Call("Initialize", {Word(host->services()), 0});
    pax = NewPaxtrel();
    NewSprite(pax, "s", 1, 1);
  }
  QuorvelCalls NewQuorvel(bool automatic = true) {
    QuorvelEditData record = QuorvelRecord();
    record.autoUpdate = automatic ? 1 : 0;
    return QuorvelCalls(host.get(), host->CreateInstance(*quorvel, record));
  }
  // A new object linked to a new body of shape 0 at (x, y, z).
  BindRecord* LinkedObject(const QuorvelCalls& q, float x, float y, float z, float mass = 1,
                           float roll = 0) {
    BindRecord* r = AddObject(pax, "s");
    int32_t body = q.Body(0, x, y, z, mass, 0, 0, roll);
    Select(pax, r);
    q.Act(action::BodyLinkBodyWithObject, {I(body), I(Int(pax, paxtrel_ace::kObjectId))});
    return r;
  }
  StandinModule* quorvel = nullptr;
  StandinInstance* pax = nullptr;
};

TEST_F(PaxtrelLink, AnObjectFollowsItsBodyFrameByFrameAndShowsItsYaw) {
  QuorvelCalls q = NewQuorvel();
  q.Sphere(0.5f);
  q.Body(q.Plane(0, 1, 0, 0), 0, 0, 0, 0);
  BindRecord* falling = LinkedObject(q, 1, 6, 2);
  BindRecord* turned = LinkedObject(q, -3, 1, 0, 0, 30);  // static, turned 30 degrees about z
  EXPECT_EQ(falling->bound, 1);
  host->RunFrame();
  Select(pax, falling);
  EXPECT_LT(Float(pax, paxtrel_ace::kY), 6.0f) << "the frame stepped the world and wrote the pose";
  for (int frame = 0; frame < 150; ++frame) host->RunFrame();
  // At rest the motion state is the body's own pose.
  Select(pax, falling);
  EXPECT_NEAR(Float(pax, paxtrel_ace::kX), q.BodyX(1), 1e-4);
  EXPECT_NEAR(Float(pax, paxtrel_ace::kY), 0.5f, 2e-3);
  EXPECT_NEAR(Float(pax, paxtrel_ace::kZ), q.BodyZ(1), 1e-4);
  Select(pax, turned);
  EXPECT_EQ(Float(pax, paxtrel_ace::kX), -3.0f);
  EXPECT_NEAR(Float(pax, paxtrel_ace::kAngle), 30.0f, 1e-4) << "Bullet's yaw about z, in degrees";
}

TEST_F(PaxtrelLink, RemovingTheObjectDeletesItsBody) {
  QuorvelCalls q = NewQuorvel();
  q.Box(0.5f, 0.5f, 0.5f);
  q.Body(0, 9, 9, 9, 1);
  BindRecord* r = LinkedObject(q, 0, 5, 0);  // body 1, selected
  Select(pax, r);
  Act(pax, paxtrel_ace::kRemoveObject);
  EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(1)}));
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
  host->RunFrame();
}

TEST_F(PaxtrelLink, DeletingTheBodyRemovesTheObjectAndItsPooledRecordCannotBeLinked) {
  QuorvelCalls q = NewQuorvel();
  q.Box(0.5f, 0.5f, 0.5f);
  BindRecord* kept = AddObject(pax, "s");
  BindRecord* r = LinkedObject(q, 0, 5, 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 2);
  q.Act(action::BodyDelete, {I(0)});
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
  EXPECT_EQ(r->magic, 0u) << "back in Paxtrel's pool";
  EXPECT_EQ(Objects(pax), std::vector<BindRecord*>{kept});
  // Its ID still names the pooled record: nothing is linked, nothing written.
  int32_t body = q.Body(0, 3, 3, 3, 0);
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(r), reinterpret_cast<uint8_t*>(r + 1));
  q.Act(action::BodyLinkBodyWithObject, {I(body), I(Id(r))});
  host->RunFrame();
  EXPECT_EQ(std::memcmp(r, before.data(), before.size()), 0);
  EXPECT_EQ(AddObject(pax, "s"), r) << "the pool hands the record out again";
  EXPECT_EQ(r->bound, 0);
}

TEST_F(PaxtrelLink, ResetAndDeleteAllRemoveEveryLinkedObject) {
  for (int32_t act : {action::WorldReset, action::BodyDeleteAll}) {
    SCOPED_TRACE(act);
    QuorvelCalls q = NewQuorvel();
    q.Box(0.5f, 0.5f, 0.5f);
    BindRecord* alone = AddObject(pax, "s");
    for (int i = 0; i < 3; ++i) LinkedObject(q, float(i), 5, 0);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 4);
    q.Act(act);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
    EXPECT_EQ(Objects(pax), std::vector<BindRecord*>{alone});
    EXPECT_EQ(q.Int(expression::NumBodies), 0);
    host->RunFrame();
    Act(pax, paxtrel_ace::kRemoveAllObjects);
    host->DestroyInstance(q.instance());
  }
}

TEST_F(PaxtrelLink, EitherInstanceEndingFirstTakesTheOtherEndWithIt) {
  QuorvelCalls q = NewQuorvel();
  q.Box(0.5f, 0.5f, 0.5f);
  for (int i = 0; i < 3; ++i) LinkedObject(q, float(i), 5, 0);
  q.Body(0, 9, 9, 9, 1);
  Act(pax, paxtrel_ace::kRemoveAllObjects);
  EXPECT_EQ(q.Int(expression::NumBodies), 1) << "Remove all objects took the linked bodies";
  for (int i = 0; i < 3; ++i) LinkedObject(q, float(i), 5, 0);
  host->DestroyInstance(pax);
  EXPECT_EQ(q.Int(expression::NumBodies), 1) << "so did the end of Paxtrel's instance";
  host->RunFrame();

  pax = NewPaxtrel();
  NewSprite(pax, "s", 1, 1);
  AddObject(pax, "s");
  for (int i = 0; i < 2; ++i) LinkedObject(q, float(i), 5, 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 3);
  host->DestroyInstance(q.instance());
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1) << "the end of Quorvel's instance took the objects";
  host->RunFrame();
}

TEST_F(PaxtrelLink, AnObjectLinkedByTwoInstancesBelongsToTheLastAndRemovingItTakesOnlyThatBody) {
  QuorvelCalls a = NewQuorvel(), b = NewQuorvel();
  a.Box(0.5f, 0.5f, 0.5f);
  BindRecord* r = LinkedObject(a, 1, 0, 0, 0);
  int32_t taker = b.Body(b.Box(0.5f, 0.5f, 0.5f), 2, 0, 0, 0);
  Select(pax, r);
  b.Act(action::BodyLinkBodyWithObject, {I(taker), I(Int(pax, paxtrel_ace::kObjectId))});
  host->RunFrame();
  Select(pax, r);
  EXPECT_EQ(Float(pax, paxtrel_ace::kX), 2.0f);
  Act(pax, paxtrel_ace::kRemoveObject);
  EXPECT_EQ(a.Int(expression::NumBodies), 1);
  EXPECT_EQ(b.Int(expression::NumBodies), 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
}

}  // namespace
