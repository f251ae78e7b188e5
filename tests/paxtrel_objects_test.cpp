// Paxtrel's placed objects: the BindRecord bytes, the pool, selection by ID, loops and
// removals inside them, the binder's callbacks, the parameters each action reads, and the
// animation step.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "checked_call.h"
#include "paxtrel_fixture.h"

namespace {

// Copies the raw 32-bit pattern, so a float can stand beside integers in one word list and must
// match exactly rather than within a tolerance: 0.5f gives 0x3F000000.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Flattens a record into 32-bit words, where word i holds bytes 4*i to 4*i+3. The tests turn a
// byte offset into an index by dividing by 4, which relies on the record's size being a multiple
// of 4.
std::vector<uint32_t> Words(const BindRecord* r) {
  std::vector<uint32_t> w(sizeof(BindRecord) / 4);
  std::memcpy(w.data(), r, sizeof(BindRecord));
  return w;
}

// Gives a test one instance that already holds sprite "s" with one direction and four frames. The
// four matters further down: an animation told to run to the last frame ends at 4.
class PaxtrelObjects : public PaxtrelTest {
 protected:
  void SetUp() override {
    PaxtrelTest::SetUp();
    pax = NewPaxtrel();
    NewSprite(pax, "s", 1, 4);
  }
  // Adds n objects and checks that each got a record of its own.
  void ExpectDistinctNewRecords(int n) {
    // A test may have deleted the sprites before it calls this helper, so "s" is selected by name
    // and made again when nothing gets selected.
    ActText(pax, paxtrel_ace::kSelectSprite, "s");
    if (!Rd(pax)->selectedSprite) NewSprite(pax, "s", 1, 4);
    std::vector<BindRecord*> live = Objects(pax);
    // Starting from the live records makes a record that is still in the list count as a repeat as
    // well. If a record had been pooled twice, two adds would return the same address and the
    // second insert would fail.
    std::set<BindRecord*> seen(live.begin(), live.end());
    for (int i = 0; i < n; ++i) {
      BindRecord* r = AddObject(pax, "s");
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(seen.insert(r).second) << "a record handed out twice";
      EXPECT_EQ(r->magic, kBindRecordMagic);
    }
    // The set now holds the earlier live records plus the n new ones, so 2 live objects and n = 4
    // must give a count of 6.
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), int32_t(seen.size()));
  }
  // One HandleRunObject call is one animation step, and its result must be 0.
  void Step() { EXPECT_EQ(paxtrel->Call("HandleRunObject", {Word(pax->rd)}), 0u); }
  StandinInstance* pax = nullptr;
};

// --- the record -------------------------------------------------------------------------

TEST_F(PaxtrelObjects, ANewRecordHoldsEveryDefault) {
  // The older object gives the new record's last word, the next link, a value to show. The new one
  // is at the head, so its prev link stays 0.
  BindRecord* older = AddObject(pax, "s");
  BindRecord* r = AddObject(pax, "s");
  // The magic is the number 0x42494E44. Little-endian storage puts its lowest byte, 0x44, first.
  const uint8_t magic[4] = {0x44, 0x4E, 0x49, 0x42};
  EXPECT_EQ(std::memcmp(r, magic, 4), 0) << "\"BIND\" as a big-endian number";
  std::vector<uint32_t> w = Words(r);
  // Entry i stands for bytes 4*i onwards: the scales are words 13 to 15, visibility 16, alpha 18,
  // the sprite 25, prev 26 and next 27. Word 6 is taken from the record itself because the
  // callback's address is not known here; the check below only asks that it is not null. A field
  // added or moved shifts the later words and fails the comparison.
  std::vector<uint32_t> expected = {
      kBindRecordMagic, 1, 0, uint32_t(uintptr_t(pax->rd)), 0, 0, w[6],
      0, 0, 0, 0, 0, 0, Bits(1), Bits(1), Bits(1), 1, 0, Bits(1), 0, 0, 0, 0, 0, 0,
      uint32_t(uintptr_t(Rd(pax)->firstSprite)), 0, uint32_t(uintptr_t(older))};
  EXPECT_EQ(w, expected);
  EXPECT_NE(w[6], 0u) << "the remove callback";
  EXPECT_EQ(older->prev, r);
}

// One action with the words it is allowed to change. Any word not listed in changed has to keep
// the value it had before the action.
struct SetterStep {
  const char* name;
  int32_t action;
  std::vector<HostParam> params;
  std::vector<std::pair<size_t, uint32_t>> changed;  // offset, new word
};

TEST_F(PaxtrelObjects, EachSetterWritesItsOwnBytesOfTheRecord) {
  using P = HostParam;
  // All steps act on one record in this order, so each starts from what the previous one left.
  // Hide comes before show so that both make a change, and frame 2.5 comes before -3 so that the
  // limit at 0 is seen. The last step starts from frame 1, left by the first start: word 84
  // already holds 1 and is not listed, end -1 becomes the frame count 4, and speed -2 becomes 0.
  const SetterStep steps[] = {
      {"hide", paxtrel_ace::kHide, {}, {{64, 0}}},
      {"show", paxtrel_ace::kShow, {}, {{64, 1}}},
      {"additive", paxtrel_ace::kBlendAdditive, {}, {{68, 1}}},
      {"alpha", paxtrel_ace::kBlendAlpha, {}, {{68, 0}}},
      {"transparency", paxtrel_ace::kSetTransparency, {P::Float(0.5f)}, {{72, Bits(0.5f)}}},
      {"x", paxtrel_ace::kSetX, {P::Float(1.5f)}, {{28, Bits(1.5f)}}},
      {"y", paxtrel_ace::kSetY, {P::Float(-2)}, {{32, Bits(-2)}}},
      {"z", paxtrel_ace::kSetZ, {P::Float(3.25f)}, {{36, Bits(3.25f)}}},
      {"angle", paxtrel_ace::kSetAngle, {P::Float(45)}, {{44, Bits(45)}}},
      {"x scale", paxtrel_ace::kSetXScale, {P::Float(2)}, {{52, Bits(2)}}},
      {"y scale", paxtrel_ace::kSetYScale, {P::Float(3)}, {{56, Bits(3)}}},
      {"uniform scale", paxtrel_ace::kSetUniformScale, {P::Float(4)}, {{52, Bits(4)}, {56, Bits(4)}}},
      {"frame", paxtrel_ace::kSetFrame, {P::Float(2.5f)}, {{92, Bits(2.5f)}}},
      {"frame below 0", paxtrel_ace::kSetFrame, {P::Float(-3)}, {{92, 0}}},
      {"start animation", paxtrel_ace::kStartAnimation,
       {P::Float(1), P::Float(3), P::Float(0.5f), P::Int(2)},
       {{76, 1}, {80, 2}, {84, Bits(1)}, {88, Bits(3)}, {92, Bits(1)}, {96, Bits(0.5f)}}},
      {"stop animation", paxtrel_ace::kStopAnimation, {}, {{76, 0}}},
      {"start from the current frame to the last", paxtrel_ace::kStartAnimation,
       {P::Float(-1), P::Float(-1), P::Float(-2), P::Int(-1)},
       {{76, 1}, {80, uint32_t(-1)}, {88, Bits(4)}, {96, 0}}},
  };
  BindRecord* r = AddObject(pax, "s");
  for (const SetterStep& s : steps) {
    SCOPED_TRACE(s.name);
    // The snapshot is taken before the action and only the listed words are patched, so a setter
    // that also writes a neighbouring field fails the full comparison.
    std::vector<uint32_t> expected = Words(r);
    for (auto [offset, word] : s.changed) expected[offset / 4] = word;
    Act(pax, s.action, s.params);
    EXPECT_EQ(Words(r), expected);
    // Every parameter handed to the host must have been fetched; a setter that reads too few
    // leaves some behind.
    EXPECT_EQ(host->unreadParams(), 0u);
  }
}

TEST_F(PaxtrelObjects, ExpressionsReadTheSelectedRecordAndGiveZeroWithoutOne) {
  BindRecord* r = AddObject(pax, "s");
  // The fields are written directly instead of through the actions, so a mistake in a setter
  // cannot hide one in the expression that reads the same field.
  r->alpha = 0.5f;
  r->x = 1;
  r->y = 2;
  r->z = 3;
  r->rotationY = 45;
  r->scaleX = 6;
  r->scaleY = 7;
  r->frame = 2.5f;
  const std::pair<int32_t, float> floats[] = {
      {paxtrel_ace::kTransparency, 0.5f}, {paxtrel_ace::kX, 1}, {paxtrel_ace::kY, 2}, {paxtrel_ace::kZ, 3}, {paxtrel_ace::kAngle, 45},
      {paxtrel_ace::kXScale, 6}, {paxtrel_ace::kYScale, 7}, {paxtrel_ace::kAnimFrame, 2.5f}};
  for (auto [e, v] : floats) EXPECT_EQ(Float(pax, e), v) << e;
  // An object's ID is the address of its record. The comparison is unsigned because an address of
  // 0x80000000 or more comes back as a negative int32_t.
  EXPECT_EQ(uint32_t(Int(pax, paxtrel_ace::kObjectId)), uint32_t(uintptr_t(r)));
  EXPECT_EQ(Int(pax, paxtrel_ace::kBindId), Int(pax, paxtrel_ace::kObjectId));
  Select(pax, nullptr);
  for (auto [e, v] : floats) EXPECT_EQ(Float(pax, e), 0.0f) << e;
  EXPECT_EQ(Int(pax, paxtrel_ace::kObjectId), 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kBindId), 0);
  // The object count belongs to the instance and not to the selection, so it is still 1.
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
}

TEST_F(PaxtrelObjects, UniformScaleLeavesZ) {
  BindRecord* r = AddObject(pax, "s");
  ActFloat(pax, paxtrel_ace::kSetUniformScale, 2);
  EXPECT_EQ(Float(pax, paxtrel_ace::kXScale), 2.0f);
  EXPECT_EQ(Float(pax, paxtrel_ace::kYScale), 2.0f);
  EXPECT_EQ(r->scaleZ, 1.0f);
}

// --- the list and the pool --------------------------------------------------------------

TEST_F(PaxtrelObjects, NewObjectsGoToTheHeadAndARemovedRecordIsReusedWithDefaults) {
  BindRecord* a = AddObject(pax, "s");
  BindRecord* b = AddObject(pax, "s");
  BindRecord* c = AddObject(pax, "s");
  // Each new object goes in front of the others and becomes the selected one, so adding a, b, c
  // leaves c, b, a.
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{c, b, a}));
  EXPECT_EQ(Selected(pax), c);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 3);
  // The middle object is the one removed, so both neighbours must be linked to each other. It
  // first gets values unlike the defaults, so that the reuse below shows whether they were reset.
  Select(pax, b);
  ActFloat(pax, paxtrel_ace::kSetX, 9);
  ActFloat(pax, paxtrel_ace::kSetTransparency, 0.1f);
  Act(pax, paxtrel_ace::kHide);
  Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(1), HostParam::Float(3), HostParam::Float(1),
                                  HostParam::Int(-1)});
  Act(pax, paxtrel_ace::kRemoveObject);
  // The removed record can still be read because it moves to the pool. A magic of 0 is what tells
  // it from a live one.
  EXPECT_EQ(b->magic, 0u);
  EXPECT_EQ(Selected(pax), nullptr);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{c, a}));
  BindRecord* d = AddObject(pax, "s");
  EXPECT_EQ(d, b) << "the pooled record is reused";
  EXPECT_EQ(Float(pax, paxtrel_ace::kX), 0.0f);
  EXPECT_EQ(Float(pax, paxtrel_ace::kTransparency), 1.0f);
  EXPECT_EQ(Float(pax, paxtrel_ace::kXScale), 1.0f);
  EXPECT_EQ(d->visible, 1);
  EXPECT_EQ(d->animating, 0);
  EXPECT_EQ(d->loopsLeft, 0);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{d, c, a}));
}

TEST_F(PaxtrelObjects, RemoveAllLeavesThePoolAndLaterObjectsReuseItFirst) {
  BindRecord* a = AddObject(pax, "s");
  AddObject(pax, "s");
  Select(pax, a);
  Act(pax, paxtrel_ace::kRemoveObject);
  Act(pax, paxtrel_ace::kRemoveAllObjects);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
  EXPECT_EQ(Selected(pax), nullptr);
  // The single removal pooled a before remove-all ran. It has to be at the head of the free list
  // still, which makes it the first record handed out again.
  EXPECT_EQ(Rd(pax)->freeRecords, a);
  EXPECT_EQ(AddObject(pax, "s"), a);
  ExpectDistinctNewRecords(3);
}

TEST_F(PaxtrelObjects, AddingWithAnUnknownSpriteAddsNothing) {
  BindRecord* a = AddObject(pax, "s");
  // "S" differs from "s" only in case, so sprite names are matched with case. The failed add must
  // leave the earlier selection alone.
  EXPECT_EQ(AddObject(pax, "S"), nullptr);
  EXPECT_EQ(Selected(pax), a);
}

// IDs are only compared with live records: none of these is followed.
TEST_F(PaxtrelObjects, SelectingAnIdThatNamesNoLiveObjectClearsTheSelection) {
  StandinInstance* other = NewPaxtrel();
  NewSprite(other, "s", 1, 1);
  BindRecord* foreign = AddObject(other, "s");
  BindRecord* pooled = AddObject(pax, "s");
  BindRecord* live = AddObject(pax, "s");
  Select(pax, pooled);
  Act(pax, paxtrel_ace::kRemoveObject);
  // Several of these would pass a weaker test: the other instance's object has a valid magic, and
  // the address 4 bytes into the live record lies within memory the instance uses. Only an exact
  // match with a record in this instance's own list may select.
  const std::pair<const char*, uint32_t> ids[] = {
      {"0", 0},
      {"a pooled record", uint32_t(uintptr_t(pooled))},
      {"another instance's object", uint32_t(uintptr_t(foreign))},
      {"1", 1},
      {"0xDEADBEEF", 0xDEADBEEF},
      {"-1", 0xFFFFFFFF},
      {"inside a live record", uint32_t(uintptr_t(live)) + 4},
      {"the RunData", uint32_t(uintptr_t(pax->rd))},
      {"a sprite", uint32_t(uintptr_t(Rd(pax)->firstSprite))},
  };
  for (auto [name, id] : ids) {
    SCOPED_TRACE(name);
    // Selecting the live object again gives every ID a selection to clear; otherwise only the
    // first pass would prove anything.
    Select(pax, live);
    ActInt(pax, paxtrel_ace::kSelectObject, int32_t(id));
    EXPECT_EQ(Selected(pax), nullptr);
    ActFloat(pax, paxtrel_ace::kSetX, 5);
    EXPECT_TRUE(host->askedTypes().empty()) << "object actions do nothing without a selection";
    // This must do nothing without a selection. The counts after the loop would show an object
    // lost from either instance.
    Act(pax, paxtrel_ace::kRemoveObject);
  }
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
  EXPECT_EQ(Int(other, paxtrel_ace::kNumObjects), 1);
  Select(pax, live);
  EXPECT_EQ(Selected(pax), live);
}

// --- the binder's end -------------------------------------------------------------------

struct UnbindLog {
  // The three vectors run in parallel, entry i coming from the i-th unbind call. Magic and count
  // are copied during the call because the rest of the removal changes them, and a destroyed
  // instance's records cannot be read afterwards.
  std::vector<BindRecord*> records;
  std::vector<uint32_t> magics;
  std::vector<int32_t> countsAtCall;
};
// The callback receives nothing but the record, so it reaches the running test's log through this
// pointer. The binder fixture sets it in SetUp and clears it in TearDown.
UnbindLog* gUnbindLog = nullptr;

// Lets go like the physics object does: the bound flag and the callback are cleared.
void __cdecl TestUnbind(BindRecord* r) {
  gUnbindLog->records.push_back(r);
  gUnbindLog->magics.push_back(r->magic);
  // The owner field points to the instance's run data, so the count read here shows whether the
  // record has been taken off the list yet.
  gUnbindLog->countsAtCall.push_back(reinterpret_cast<PaxtrelRunData*>(r->owner)->objectCount);
  r->bound = 0;
  r->unbindCallback = nullptr;
}

// A binder that, told to let go, also asks the owner to remove the record.
void __cdecl UnbindAndRemove(BindRecord* r) {
  // The order matters: TestUnbind clears the bound flag and the callback first, so the removal
  // that follows finds an unbound record and has nobody left to call back.
  TestUnbind(r);
  r->removeCallback(r);
}

class PaxtrelBinder : public PaxtrelObjects {
 protected:
  void SetUp() override {
    PaxtrelObjects::SetUp();
    gUnbindLog = &log;
  }
  // The base teardown runs first so that a bound object released during it still finds a log;
  // TestUnbind uses the pointer without a null check.
  void TearDown() override {
    PaxtrelObjects::TearDown();
    gUnbindLog = nullptr;
  }
  // Plays the binder's part on a new object, which stays selected. The binder field just needs
  // some non-null pointer here, as the test callbacks never read it.
  BindRecord* Bound() {
    BindRecord* r = AddObject(pax, "s");
    r->bound = 1;
    r->binder = this;
    r->unbindCallback = TestUnbind;
    return r;
  }
  UnbindLog log;
};

TEST_F(PaxtrelBinder, RemovingABoundObjectCallsItsUnbindCallbackOnceWhileItIsLive) {
  BindRecord* r = Bound();
  // The second object makes the logged count tell the order of events: 2 means the callback ran
  // before the record was unlinked, 1 would mean after.
  AddObject(pax, "s");
  Select(pax, r);
  Act(pax, paxtrel_ace::kRemoveObject);
  EXPECT_EQ(log.records, (std::vector<BindRecord*>{r}));
  EXPECT_EQ(log.magics, (std::vector<uint32_t>{kBindRecordMagic}));
  EXPECT_EQ(log.countsAtCall, (std::vector<int32_t>{2})) << "still in the list";
  EXPECT_EQ(r->magic, 0u);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
}

TEST_F(PaxtrelBinder, RemoveAllDeleteSpriteAndTheEndOfTheInstanceUnbindEveryBoundObject) {
  // The -1 is no action code; it marks the case in which the host destroys the whole instance.
  const std::pair<const char*, int32_t> ways[] = {
      {"remove all objects", paxtrel_ace::kRemoveAllObjects},
      {"delete selected sprite", paxtrel_ace::kDeleteSelectedSprite},
      {"delete all sprites", paxtrel_ace::kDeleteAllSprites},
      {"destroy", -1}};
  for (auto [name, action] : ways) {
    SCOPED_TRACE(name);
    log = UnbindLog{};
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    NewSprite(pax, "s", 1, 1);
    // The object between the two bound ones has no binder and must not show up in the log. Removal
    // goes from the head, newest first, hence c before a.
    BindRecord* a = Bound();
    AddObject(pax, "s");
    BindRecord* c = Bound();
    if (action < 0) {
      host->DestroyInstance(pax);
      // The count below comes from this new instance, so for the destroy case the log is the real
      // evidence. The old record pointers are only compared there, not followed.
      pax = NewPaxtrel();
    } else {
      Act(pax, action);
    }
    EXPECT_EQ(log.records, (std::vector<BindRecord*>{c, a}));
    EXPECT_EQ(log.magics, (std::vector<uint32_t>{kBindRecordMagic, kBindRecordMagic}));
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
  }
}

TEST_F(PaxtrelBinder, TheRemoveCallbackRemovesALiveRecordIntoThePoolOnlyOnce) {
  BindRecord* a = AddObject(pax, "s");
  BindRecord* b = AddObject(pax, "s");
  a->removeCallback(a);  // the binder deleted its body
  EXPECT_EQ(a->magic, 0u);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{b}));
  EXPECT_TRUE(log.records.empty()) << "not bound: no call back";
  a->removeCallback(a);  // a second deletion of the same record
  Select(pax, b);
  // b takes the opposite path to a: the action removes it first and the callback comes too late.
  // Both orders must pool the record a single time.
  Act(pax, paxtrel_ace::kRemoveObject);
  b->removeCallback(b);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
  // The pool holds two records here, so four adds empty it and go on to fresh memory. A record
  // linked in twice would be handed out twice.
  ExpectDistinctNewRecords(4);
}

TEST_F(PaxtrelBinder, ABinderRemovingTheRecordFromItsUnbindCallbackPoolsItOnce) {
  for (int32_t action : {paxtrel_ace::kRemoveObject, paxtrel_ace::kRemoveAllObjects}) {
    SCOPED_TRACE(action);
    // The removal is entered a second time before the first has finished: the action calls the
    // unbind callback, which calls the remove callback for the same record. Only one of the two
    // may put it in the pool.
    BindRecord* r = Bound();
    r->unbindCallback = UnbindAndRemove;
    AddObject(pax, "s");
    Select(pax, r);
    Act(pax, action);
    EXPECT_EQ(log.records.size(), 1u);
    EXPECT_EQ(r->magic, 0u);
    log = UnbindLog{};
    Act(pax, paxtrel_ace::kRemoveAllObjects);
    ExpectDistinctNewRecords(4);
    Act(pax, paxtrel_ace::kRemoveAllObjects);
  }
}

TEST_F(PaxtrelBinder, TheRemoveCallbackIgnoresRecordsOfNoLiveInstance) {
  BindRecord* live = AddObject(pax, "s");
  // A record that claims to be live, owned by something that is no Paxtrel instance.
  BindRecord forged;
  std::memcpy(&forged, live, sizeof forged);
  std::vector<uint8_t> notAnInstance(sizeof(PaxtrelRunData), 0);
  forged.owner = notAnInstance.data();
  forged.prev = forged.next = nullptr;
  live->removeCallback(&forged);
  live->removeCallback(nullptr);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{live}));
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
  // The owner ended: its records went with it.
  StandinInstance* other = NewPaxtrel();
  NewSprite(other, "s", 1, 1);
  BindRecord* orphan = AddObject(other, "s");
  // The copy is made while the orphan still exists, because its memory ends with the instance. It
  // keeps a live magic and an owner pointer that has gone stale, so the callback has to recognise
  // the owner as ended before using it.
  std::memcpy(&forged, orphan, sizeof forged);
  host->DestroyInstance(other);
  live->removeCallback(&forged);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 1);
}

// --- loops and removals inside them -----------------------------------------------------

struct LoopCase {
  // The visited indices follow the order of adding while the loop starts at the newest object, so
  // an undisturbed run reads 2, 1, 0.
  const char* name;
  // Runs inside the event of the visit-th object visited (0 = the first, c).
  std::function<void(int visit)> inside;
  std::vector<int> visited;  // indices into a, b, c
  int left;                  // objects left afterwards
  bool nested = false;       // a nested loop runs first, removing everything in its first event
};

class PaxtrelLoops : public PaxtrelObjects {};

TEST_F(PaxtrelLoops, RemovalsInsideTheObjectLoopNeverVisitARemovedRecord) {
  // The lambdas below capture this array by reference because its records are filled in
  // afterwards, anew for every case.
  BindRecord* abc[3] = {};
  const LoopCase cases[] = {
      {"nothing", [](int) {}, {2, 1, 0}, 3},
      {"remove the current object", [&](int) { Act(pax, paxtrel_ace::kRemoveObject); }, {2, 1, 0}, 0},
      {"remove the next object",
       [&](int visit) {
         if (visit != 0) return;
         Select(pax, abc[1]);
         Act(pax, paxtrel_ace::kRemoveObject);
       },
       {2, 0}, 2},
      {"remove all objects", [&](int) { Act(pax, paxtrel_ace::kRemoveAllObjects); }, {2}, 0},
      {"delete the sprite", [&](int) { Act(pax, paxtrel_ace::kDeleteSelectedSprite); }, {2}, 0},
      {"remove the next and add one",
       [&](int visit) {
         // At c, b is removed and its record comes straight back at the head, live again. A loop
         // that had noted b as its next stop would find a valid magic and visit it. Going on from
         // c's place in the list gives only a, so the visits are 2, 0 with three objects left.
         if (visit != 0) return;
         Select(pax, abc[1]);
         Act(pax, paxtrel_ace::kRemoveObject);
         AddObject(pax, "s");  // reuses the next one's record, at the head
       },
       {2, 0}, 3},
      {"a nested loop that removes everything", [](int) {}, {2}, 0, true},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases delete the sprite or all the objects, so each begins with a new sprite and three
    // new records.
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    NewSprite(pax, "s", 1, 4);
    for (auto& r : abc) r = AddObject(pax, "s");
    std::vector<int> visited;
    int depth = 0, innerVisits = 0;
    host->OnEvent(pax, paxtrel_ace::kOnObjectLoop, [&] {
      BindRecord* r = Selected(pax);
      // A failed ASSERT leaves only this lambda. The loop action itself goes on, and the failure
      // stays recorded for the test.
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->magic, kBindRecordMagic) << "visited a removed record";
      // The nested loop raises the same event and lands in this same handler, so the depth tells
      // inner visits from outer ones.
      if (depth > 0) {
        ++innerVisits;
        Act(pax, paxtrel_ace::kRemoveAllObjects);
        return;
      }
      int index = -1;
      for (int i = 0; i < 3; ++i)
        if (abc[i] == r) index = i;
      ASSERT_NE(index, -1) << "visited a record that is not one of the three";
      // Taken before the push, so the first visit is number 0.
      int visit = int(visited.size());
      visited.push_back(index);
      if (c.nested) {
        ++depth;
        // The inner loop's first event empties the list, and the inner loop must stop there. The
        // outer one must stop as well, since its place in the list is gone: one inner visit, and
        // only index 2 in visited.
        Act(pax, paxtrel_ace::kLoopObjects);
        --depth;
      }
      c.inside(visit);
    });
    Act(pax, paxtrel_ace::kLoopObjects);
    // The handler refers to locals of this pass of the loop, so it has to go before they do.
    host->ClearEventHandlers();
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(innerVisits, c.nested ? 1 : 0);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), c.left);
    ExpectDistinctNewRecords(4);
  }
}

TEST_F(PaxtrelLoops, TheSelectionStaysOnTheLastObjectVisitedAndAnEmptyLoopRaisesNothing) {
  BindRecord* a = AddObject(pax, "s");
  AddObject(pax, "s");
  Act(pax, paxtrel_ace::kLoopObjects);
  EXPECT_EQ(host->CountEvents(pax, paxtrel_ace::kOnObjectLoop), 2);
  // The oldest object is last in the list, and the loop does not bring back the selection from
  // before it.
  EXPECT_EQ(Selected(pax), a);
  Act(pax, paxtrel_ace::kRemoveAllObjects);
  // Drops the two events counted above, so that the 0 below speaks for the empty loop alone.
  host->ClearEvents();
  Act(pax, paxtrel_ace::kLoopObjects);
  EXPECT_EQ(host->CountEvents(pax, paxtrel_ace::kOnObjectLoop), 0);
}

// --- parameters -------------------------------------------------------------------------

// The types each action asks the host for, with a sprite and an object selected; the ones
// that take their parameter from the call's first argument ask none. Each agrees with the
// parameter count of the action's AceInfo.
TEST_F(PaxtrelObjects, EachActionReadsTheParametersItsAceInfoDescribes) {
  const std::vector<int32_t> F = {kParamFloat};
  // Row n belongs to action code n. In a row -1 stands for text, 0 for an integer and 2 for a
  // float, so the start-animation row asks for three floats and then the loop count.
  const std::vector<std::vector<int32_t>> asked = {
      {-1, 0, 0, 2, 2, 2, 2}, {}, {0, 0, 0}, F, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
      F, F, F, F, F, F, F, F, {2, 2, 2, 0}, {}, F, {}, {}, {}, {}};
  // The host is asked for nothing by these four, yet their info still declares one parameter, so
  // the count is checked against 1 instead of the empty row.
  const std::set<int32_t> fromFirstArgument = {1, 6, 9, 29};
  for (int32_t n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    // Some of the actions delete the sprite or the object, so every code gets a new pair to work
    // on.
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    NewSprite(pax, "s", 1, 1);
    AddObject(pax, "s");
    std::vector<HostParam> params;
    for (int32_t type : asked[n])
      params.push_back(type == kParamFloat ? HostParam::Float(1)
                       : type == kParamInt ? HostParam::Int(0) : HostParam::Text("x"));
    // Codes 1 and 6 receive the address of the name as a number, which fits an int32_t only where
    // pointers have 32 bits. The others receive 0.
    host->Action(pax, n, params, n == 1 || n == 6 ? int32_t(intptr_t("s")) : 0);
    EXPECT_EQ(host->askedTypes(), asked[n]);
    // The host is given the record from its code word on: code, flags, parameter count.
    auto* info = reinterpret_cast<const uint16_t*>(paxtrel->Call("GetActionInfos", {0, Word(n)}));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info[0], n);
    EXPECT_EQ(size_t(info[2]), fromFirstArgument.count(n) ? 1u : asked[n].size());
  }
}

TEST_F(PaxtrelObjects, WithoutASelectedObjectOnlyStartAnimationReadsItsParameters) {
  AddObject(pax, "s");
  Select(pax, nullptr);
  // These codes each read a single float when an object is selected. Without one they must return
  // before asking the host at all.
  for (int32_t n : {15, 16, 17, 18, 19, 20, 21, 22, 25}) {
    ActFloat(pax, n, 1);
    EXPECT_TRUE(host->askedTypes().empty()) << n;
  }
  Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(0), HostParam::Float(1), HostParam::Float(1),
                                  HostParam::Int(0)});
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{2, 2, 2, 0}));
}

// --- animation --------------------------------------------------------------------------

struct AnimationCase {
  const char* name;
  float start, end, speed;
  int32_t loops;
  float frameBefore;
  std::vector<float> frames;  // after each step
  int finishedAt;             // 1-based step that raises the event, 0 for none
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(PaxtrelObjects, AnimationStepsFollowStartEndSpeedAndLoops) {
  // A step adds the speed to the frame. On reaching the end it subtracts end minus start if loops
  // are left, and otherwise finishes without clamping. Range 0 to 2 at speed 5 with two loops
  // gives 5-2=3, 8-2=6, then 11 and the event. With start 3 and end 2 the range is -1, so the
  // first step gives 4+1=5. No frame compares as having reached a NaN end.
  const AnimationCase cases[] = {
      {"to the last frame once", 0, -1, 1, 0, 0, {1, 2, 3, 4, 4}, 4},
      {"two passes", 0, -1, 1, 1, 0, {1, 2, 3, 0, 1, 2, 3, 4, 4}, 8},
      {"forever", 0, -1, 1, -1, 0, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2}, 0},
      {"quarter speed", 0, 2, 0.25f, 0, 0, {0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2, 2}, 8},
      {"a speed beyond the range", 0, 2, 5, 2, 0, {3, 6, 11, 11}, 3},
      {"end below start", 3, 2, 1, 1, 0, {5, 6, 6}, 2},
      {"from the current frame", -1, -1, 1, 0, 2, {3, 4, 4}, 2},
      {"a negative speed stands still", 0, -1, -1, 0, 0, {0, 0, 0}, 0},
      {"a NaN end never finishes", 0, kNaN, 1, 0, 0, {1, 2, 3, 4, 5}, 0},
  };
  for (const AnimationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Act(pax, paxtrel_ace::kRemoveAllObjects);
    BindRecord* r = AddObject(pax, "s");
    ActFloat(pax, paxtrel_ace::kSetFrame, c.frameBefore);
    Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(c.start), HostParam::Float(c.end),
                                    HostParam::Float(c.speed), HostParam::Int(c.loops)});
    int finishedAt = 0, step = 0;
    host->OnEvent(pax, paxtrel_ace::kOnAnimationFinished, [&] {
      EXPECT_EQ(Selected(pax), r);
      EXPECT_EQ(finishedAt, 0) << "raised twice";
      finishedAt = step;
    });
    // With the selection cleared, the handler's check proves that the step itself selects the
    // finished object.
    Select(pax, nullptr);
    for (float expected : c.frames) {
      ++step;
      Step();
      EXPECT_EQ(r->frame, expected) << "step " << step;
    }
    host->ClearEventHandlers();
    EXPECT_EQ(finishedAt, c.finishedAt);
    // A negative loop count means forever and must not be counted down.
    if (c.loops < 0) {
      EXPECT_EQ(r->loopsLeft, c.loops);
    }
  }
}

TEST_F(PaxtrelObjects, StopKeepsTheFrameAndSetFrameKeepsARunningAnimationGoing) {
  BindRecord* r = AddObject(pax, "s");
  Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(0), HostParam::Float(-1), HostParam::Float(1),
                                  HostParam::Int(-1)});
  Step();
  // The running animation goes on from the new value: 0.5 plus a speed of 1 gives 1.5.
  ActFloat(pax, paxtrel_ace::kSetFrame, 0.5f);
  Step();
  EXPECT_EQ(r->frame, 1.5f);
  Act(pax, paxtrel_ace::kStopAnimation);
  Step();
  EXPECT_EQ(r->frame, 1.5f);
  EXPECT_EQ(Float(pax, paxtrel_ace::kAnimFrame), 1.5f);
}

TEST_F(PaxtrelObjects, RemovalsInsideTheFinishedEventNeverVisitARemovedRecord) {
  const std::pair<const char*, int32_t> ways[] = {{"remove the finished object", paxtrel_ace::kRemoveObject},
                                                  {"remove all objects", paxtrel_ace::kRemoveAllObjects},
                                                  {"delete the sprite", paxtrel_ace::kDeleteSelectedSprite}};
  for (auto [name, action] : ways) {
    SCOPED_TRACE(name);
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    NewSprite(pax, "s", 1, 4);
    std::vector<BindRecord*> all;
    for (int i = 0; i < 3; ++i) {
      all.push_back(AddObject(pax, "s"));
      // Running from 0 to 1 at speed 1, all three animations reach their end in the same single
      // step.
      Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(0), HostParam::Float(1),
                                      HostParam::Float(1), HostParam::Int(0)});
    }
    int events = 0;
    // The action is copied into the lambda by name because C++17 does not allow a structured
    // binding to be captured directly.
    host->OnEvent(pax, paxtrel_ace::kOnAnimationFinished, [&, action = action] {
      ++events;
      ASSERT_EQ(Selected(pax)->magic, kBindRecordMagic);
      Act(pax, action);
    });
    Step();
    host->ClearEventHandlers();
    // Removing just the finished object lets the other two finish in the same step, three events
    // in all. The other ways empty the list during the first event, so no more may follow.
    EXPECT_EQ(events, action == paxtrel_ace::kRemoveObject ? 3 : 1);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
    ExpectDistinctNewRecords(4);
  }
}

TEST_F(PaxtrelObjects, TheEndOfAnInstanceFreesItsSpritesObjectsAndPool) {
  AddObject(pax, "s");
  BindRecord* pooled = AddObject(pax, "s");
  // Leaves one object in the list and one record in the pool, so the end of the instance meets
  // both kinds.
  Act(pax, paxtrel_ace::kRemoveObject);
  EXPECT_EQ(Rd(pax)->freeRecords, pooled);
  host->DestroyInstance(pax);
  pax = NewPaxtrel();
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0);
}

}  // namespace
