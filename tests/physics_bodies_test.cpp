// Bodies through the built module: ids, selection, deletion one by one and all at once,
// the sweep-and-prune limit, and stepping with the host's stack off 16-byte alignment.
#include <cstring>
#include <limits>
#include <functional>
#include <utility>

#include "checked_call.h"
#include "physics/extension.h"
#include "sprites3d/bind_record.h"
#include "quorvel_fixture.h"

namespace {

using namespace qa;

class Bodies : public QuorvelTest {};

BindRecord LiveRecord() {
  BindRecord r{};
  r.magic = kBindRecordMagic;
  r.reserved = 1;
  return r;
}

// Game code run from a record's remove callback, inside the deletion of its body.
std::function<void()> gInside;
void __cdecl CallInside(BindRecord*) {
  if (gInside) std::exchange(gInside, nullptr)();
}

TEST_F(Bodies, IdsRiseAcrossDeletionsAndStartAgainAfterReset) {
  QuorvelCalls q = New();
  int32_t box = q.Box(1, 1, 1);
  EXPECT_EQ(q.Int(expression::BodyLastCreatedID), -1);
  EXPECT_EQ(q.Body(box, 0, 0, 0, 1), 0);
  EXPECT_EQ(q.Body(box, 0, 3, 0, 1), 1);
  q.Act(action::BodyDelete, {I(0)});
  EXPECT_FALSE(q.Cond(condition::BodyIsValid, {I(0)}));
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
  EXPECT_EQ(q.Int(expression::BodyLastCreatedID), 1);
  EXPECT_EQ(q.Body(box, 0, 6, 0, 1), 2) << "an id is never given twice";
  q.Act(action::BodyDeleteAll);
  EXPECT_EQ(q.Int(expression::NumBodies), 0);
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
  EXPECT_EQ(q.Body(box, 0, 0, 0, 1), 3);
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
  q.Act(action::WorldReset);
  box = q.Box(1, 1, 1);
  EXPECT_EQ(q.Body(box, 0, 0, 0, 1), 0);
}

TEST_F(Bodies, SelectionFollowsCreationSelectAndDeletion) {
  QuorvelCalls q = New();
  int32_t box = q.Box(1, 1, 1);
  int32_t a = q.Body(box, 0, 0, 0, 1);
  int32_t b = q.Body(box, 5, 0, 0, 1);
  EXPECT_EQ(q.Int(expression::BodySelectedID), b);
  q.Act(action::BodySelect, {I(a)});
  EXPECT_EQ(q.Int(expression::BodySelectedID), a);
  q.Act(action::BodyDelete, {I(b)});
  EXPECT_EQ(q.Int(expression::BodySelectedID), a) << "another body's deletion keeps it";
  q.Act(action::BodyDelete, {I(a)});
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1);
  int32_t c = q.Body(box, 0, 0, 0, 1);
  q.Act(action::BodySelect, {I(99)});
  EXPECT_EQ(q.Int(expression::BodySelectedID), -1) << "an id that names nothing selects nothing";
  q.Act(action::BodySelect, {I(c)});
  // A shape id that names nothing makes nothing and keeps the selection.
  q.Act(action::BodyNew, {I(42), F(0), F(0), F(0), F(0), F(0), F(0), F(1), F(0), F(0)});
  EXPECT_EQ(q.Int(expression::BodyLastCreatedID), c);
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
  EXPECT_EQ(q.Int(expression::BodySelectedID), c);
  q.Act(action::BodyDelete, {I(-1)});
  q.Act(action::BodyDelete, {I(c + 1)});
  EXPECT_EQ(q.Int(expression::NumBodies), 1);
}

// The sweep-and-prune arrays hold 16384 objects; the next one would overrun them. The tree
// has no such bound.
TEST_F(Bodies, SweepAndPruneRefusesTheBodyPastItsLimit) {
  for (int16_t broadphase : {int16_t(1), int16_t(0)}) {
    SCOPED_TRACE(broadphase);
    QuorvelEditData record = QuorvelRecord();
    record.broadphase = broadphase;
    QuorvelCalls q = New(record);
    int32_t tiny = q.Box(0.01f, 0.01f, 0.01f);
    // Static bodies along a diagonal: in increasing order each sorts in at the end of every
    // sweep axis; the tree, which does not balance as it inserts, takes them bit-reversed.
    for (int i = 0; i < kMaxSweepHandles; ++i) {
      int k = i;
      if (broadphase == 0) {
        k = 0;
        for (int bit = 0; bit < 14; ++bit) k |= ((i >> bit) & 1) << (13 - bit);
      }
      float t = -800.0f + 0.09f * float(k);
      q.Act(action::BodyNew, {I(tiny), F(t), F(t), F(t), F(0), F(0), F(0), F(0), F(0), F(0)});
    }
    EXPECT_EQ(q.Int(expression::NumBodies), kMaxSweepHandles);
    q.Body(tiny, 900, 900, 900, 0);
    EXPECT_EQ(q.Int(expression::NumBodies), kMaxSweepHandles + (broadphase == 1 ? 0 : 1));
    q.Update();
    q.Act(action::BodyDelete, {I(5)});
    EXPECT_EQ(q.Body(tiny, 950, 950, 950, 0), broadphase == 1 ? kMaxSweepHandles : kMaxSweepHandles + 1)
        << "a deletion makes room";
    if (broadphase == 1) {
      // Inside a deletion the dying body still holds its place and adds wait: both count.
      q.Act(action::BodyDelete, {I(6)});
      int32_t linked = q.Body(tiny, 960, 960, 960, 0);
      ASSERT_EQ(q.Int(expression::NumBodies), kMaxSweepHandles);
      q.Act(action::BodyDelete, {I(7)});
      BindRecord record = LiveRecord();
      record.removeCallback = CallInside;
      q.Act(action::BodyLinkBodyWithObject, {I(linked), I(int32_t(intptr_t(&record)))});
      int32_t first = -1, second = -1;
      gInside = [&] {
        first = q.Body(tiny, 970, 970, 970, 0);
        second = q.Body(tiny, 980, 980, 980, 0);
      };
      q.Act(action::BodyDelete, {I(linked)});
      EXPECT_EQ(first, linked + 1) << "room for one: the deleted body's place is taken until it goes";
      EXPECT_EQ(second, first) << "the waiting add counts";
      EXPECT_EQ(q.Int(expression::NumBodies), kMaxSweepHandles - 1);
      EXPECT_EQ(q.Body(tiny, 990, 990, 990, 0), first + 1);
    }
    host->DestroyInstance(q.instance());
  }
}

// Masses, positions and angles reach Bullet as they come; a body made of NaNs must not
// stop the others: they move exactly as in a world without it.
TEST_F(Bodies, NaNBodiesDoNotStopTheWorld) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  float plain[2] = {}, spoiled[2] = {};
  for (bool spoil : {false, true}) {
    for (int16_t broadphase : {int16_t(0), int16_t(1)}) {
      SCOPED_TRACE(testing::Message() << "spoil " << spoil << " broadphase " << broadphase);
      QuorvelEditData record = QuorvelRecord();
      record.broadphase = broadphase;
      QuorvelCalls q = New(record);
      int32_t ground = q.Box(10, 1, 10), ball = q.Sphere(0.5f);
      q.Body(ground, 0, -1, 0, 0);
      int32_t a = q.Body(ball, 0, 3, 0, 1);
      if (spoil) {
        q.Body(ball, nan, 2, 0, 1);
        q.Body(ball, 0, inf, 0, 1);
        q.Body(ball, 1, 1, 1, nan);
        q.Body(ball, 2, 1, 1, inf);
        q.Body(ball, 3, 1, 1, 1, nan, 0, inf);
        q.Body(ground, nan, nan, nan, 0);
        q.Body(ball, 4, 1, 1, -1);
      }
      q.Update(120);
      (spoil ? spoiled : plain)[broadphase] = q.BodyY(a);
      host->DestroyInstance(q.instance());
    }
  }
  for (int b = 0; b < 2; ++b) {
    EXPECT_NEAR(plain[b], 0.5f, 0.01f) << b;
    EXPECT_EQ(spoiled[b], plain[b]) << b;
  }
}

// The host calls with 4-byte stack alignment; Quorvel and Bullet run x87 code that does not
// care. Each offset steps the same world as the aligned call.
TEST_F(Bodies, StepsTheSameWhateverTheHostsStackAlignment) {
  QuorvelEditData record = QuorvelRecord();
  record.autoUpdate = 1;
  float reference[3] = {};
  for (uint32_t offset : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(offset);
    QuorvelCalls q = New(record);
    int32_t ground = q.Box(10, 1, 10);
    int32_t ball = q.Sphere(0.5f);
    q.Body(ground, 0, -1, 0, 0);
    int32_t a = q.Body(ball, 0, 2, 0, 1, 10, 20, 30);
    int32_t b = q.Body(ball, 0.3f, 4, 0.2f, 1);
    void* handle = module->Proc("HandleRunObject");
    for (int frame = 0; frame < 90; ++frame)
      EXPECT_EQ(HxCallWithStackOffset(handle, Word(q.instance()->rd), offset), 0u);
    float now[3] = {q.BodyY(a), q.BodyX(b), q.BodyY(b)};
    if (offset == 0)
      std::memcpy(reference, now, sizeof now);
    else
      EXPECT_EQ(std::memcmp(reference, now, sizeof now), 0);
    EXPECT_NEAR(q.BodyY(a), 0.5f, 0.01f);
    host->DestroyInstance(q.instance());
  }
}

}  // namespace
