// Paxtrel's sprite definitions: creation and its refusals, the texture-handle requests (also
// when the game creates or deletes sprites inside them), the quad and the grid.
#include <cstring>

#include "paxtrel_fixture.h"

namespace {

class PaxtrelSprites : public PaxtrelTest {
 protected:
  void SetUp() override {
    PaxtrelTest::SetUp();
    pax = NewPaxtrel();
  }
  // Copies the whole grid out so that it can be compared in one go. The handles lie direction by
  // direction: with 3 frames per direction, direction 1 frame 2 is entry 1 * 3 + 2 = 5. The sprite
  // must not be null, so callers make or select one first.
  std::vector<uint32_t> Grid(const SpriteRecord* s) {
    return std::vector<uint32_t>(s->textures, s->textures + s->directions * s->framesPerDirection);
  }
  std::string SpriteName() { return host->Expression(pax, paxtrel_ace::kSpriteName).AsText(); }
  StandinInstance* pax = nullptr;
};

struct RequestCase {
  int32_t directions, frames;
};

TEST_F(PaxtrelSprites, OneRequestPerCellDirectionMajorAndTheAnswersFillTheGrid) {
  // The names differ per shape (s1x3, s2x3, s4x1), because a name already taken would be refused
  // and the count at the end would fall short of 3.
  for (RequestCase c : {RequestCase{1, 3}, RequestCase{2, 3}, RequestCase{4, 1}}) {
    SCOPED_TRACE(testing::Message() << c.directions << " x " << c.frames);
    std::string name = "s" + std::to_string(c.directions) + "x" + std::to_string(c.frames);
    std::vector<int32_t> asked;
    // The callback runs once for each request, gets the cell number and returns the handle to pass
    // for it; it also records the order of the cells.
    NewSprite(pax, name, c.directions, c.frames, 16, 16, 8, 8, [&](int32_t cell) {
      asked.push_back(cell);
      return uint32_t(100 + cell);
    });
    std::vector<int32_t> expected;
    std::vector<uint32_t> grid;
    for (int32_t i = 0; i < c.directions * c.frames; ++i) {
      expected.push_back(i);
      grid.push_back(uint32_t(100 + i));
    }
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(Int(pax, paxtrel_ace::kRequestedTexture), 0);
    EXPECT_EQ(Rd(pax)->passedTexture, 0u);
    ASSERT_EQ(SpriteName(), name) << "the new sprite is selected";
    EXPECT_EQ(Grid(Rd(pax)->selectedSprite), grid);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumDirs), c.directions);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumFrames), c.frames);
  }
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 3);
}

TEST_F(PaxtrelSprites, UnansweredRequestsLeaveTheirCellsAtZero) {
  int requests = 0;
  host->OnEvent(pax, paxtrel_ace::kOnTextureRequest, [&] {
    // Only the second request is answered. The 7 must land in cell 1 and must not carry over to
    // cell 2, whose request passes nothing.
    if (++requests == 2) ActInt(pax, paxtrel_ace::kPassTexture, 7);
  });
  NewSprite(pax, "s", 1, 3);
  EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{0, 7, 0}));
}

struct RefusalCase {
  const char* name;
  int32_t directions, frames;
};

TEST_F(PaxtrelSprites, BadCountsATakenNameAndOversizedGridsAreRefusedSilently) {
  NewSprite(pax, "taken", 1, 1);
  NewSprite(pax, "other", 1, 1);
  // Some products do not fit 32-bit arithmetic: 65537 * 65537 is 4295098369, which 32 bits cut
  // down to 131073, and 65536 * 32768 is 2147483648, one more than int32_t can hold.
  const RefusalCase cases[] = {
      {"zero directions", 0, 1},     {"zero frames", 1, 0},
      {"negative directions", -1, 2}, {"negative frames", 2, -5},
      {"grid that wraps 32 bits", 65537, 65537}, {"grid over the cap", 70000, 1},
      {"grid of 2^31 cells", 65536, 32768},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Making the two sprites above raised requests of its own; clearing the log makes the count
    // below cover this attempt alone.
    host->ClearEvents();
    NewSprite(pax, c.name, c.directions, c.frames);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 2);
    EXPECT_EQ(SpriteName(), "other") << "the selection stays";
    EXPECT_EQ(host->CountEvents(pax, paxtrel_ace::kOnTextureRequest), 0);
  }
  // With "taken" selected, a refused creation that still selected the existing "other" would show
  // in the last check.
  ActText(pax, paxtrel_ace::kSelectSprite, "taken");
  NewSprite(pax, "other", 2, 2);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 2);
  EXPECT_EQ(SpriteName(), "taken");
}

TEST_F(PaxtrelSprites, NamesAreCaseSensitiveAndEachInstanceHasItsOwn) {
  NewSprite(pax, "Ship", 1, 1);
  NewSprite(pax, "ship", 2, 1);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 2);
  ActText(pax, paxtrel_ace::kSelectSprite, "Ship");
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumDirs), 1);
  ActText(pax, paxtrel_ace::kSelectSprite, "ship");
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumDirs), 2);
  StandinInstance* second = NewPaxtrel();
  NewSprite(second, "Ship", 3, 1);
  EXPECT_EQ(Int(second, paxtrel_ace::kNumSprites), 1);
  EXPECT_EQ(Int(second, paxtrel_ace::kNumDirs), 3);
}

TEST_F(PaxtrelSprites, SelectingAnUnknownNameClearsTheSelectionAndTheSpriteExpressions) {
  NewSprite(pax, "s", 2, 3);
  ActFloat(pax, paxtrel_ace::kSetAngleOffset, 12.5f);
  EXPECT_FLOAT_EQ(Float(pax, paxtrel_ace::kAngleOffset), 12.5f);
  ActText(pax, paxtrel_ace::kSelectSprite, "nobody");
  AceResult name = host->Expression(pax, paxtrel_ace::kSpriteName);
  EXPECT_TRUE(name.IsText());
  EXPECT_STREQ(name.AsText(), "");
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumDirs), 0);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumFrames), 0);
  EXPECT_EQ(Float(pax, paxtrel_ace::kAngleOffset), 0.0f);
  // The host lists the parameters that the latest action read. An empty list shows that the action
  // gave up before asking for the angle.
  ActFloat(pax, paxtrel_ace::kSetAngleOffset, 3);
  EXPECT_EQ(host->askedTypes().size(), 0u) << "no parameter read without a sprite";
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 1);
}

TEST_F(PaxtrelSprites, TheQuadPutsTheHotspotOnTheOrigin) {
  NewSprite(pax, "s", 1, 1, 64, 32, 32, 32);
  const SpriteVertex* q = Rd(pax)->selectedSprite->quad;
  // Columns are s, t, x and y. With width 64, height 32 and hotspot (32, 32), x is s * 64 - 32 and
  // y is 32 - t * 32: y grows upwards while t grows downwards, so the bottom edge lies on y = 0.
  const float expected[4][4] = {{0, 0, -32, 32}, {0, 1, -32, 0}, {1, 1, 32, 0}, {1, 0, 32, 32}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q[i].s, expected[i][0]);
    EXPECT_EQ(q[i].t, expected[i][1]);
    EXPECT_EQ(q[i].x, expected[i][2]);
    EXPECT_EQ(q[i].y, expected[i][3]);
  }
  EXPECT_NE(Rd(pax)->selectedSprite->vertexBuffer, 0u);
}

TEST_F(PaxtrelSprites, SettingACellChecksDirectionAndFrameBeforeReadingTheHandle) {
  NewSprite(pax, "s", 2, 3);
  Act(pax, paxtrel_ace::kSetTextureHandle, {HostParam::Int(1), HostParam::Int(2), HostParam::Int(55)});
  EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{0, 0, 0, 0, 0, 55}));
  // Direction and frame are each checked, not just the resulting index: direction 0 frame 3 would
  // come to 0 * 3 + 3 = 3, which is inside the grid but belongs to direction 1.
  struct { int32_t d, f; } outside[] = {{2, 0}, {0, -1}, {-1, 0}, {0, 3}};
  for (auto c : outside) {
    SCOPED_TRACE(testing::Message() << c.d << "," << c.f);
    Act(pax, paxtrel_ace::kSetTextureHandle, {HostParam::Int(c.d), HostParam::Int(c.f), HostParam::Int(9)});
    EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{0, 0, 0, 0, 0, 55}));
  }
  ActText(pax, paxtrel_ace::kSelectSprite, "");
  Act(pax, paxtrel_ace::kSetTextureHandle, {HostParam::Int(0), HostParam::Int(0), HostParam::Int(9)});
  EXPECT_TRUE(host->askedTypes().empty());
}

TEST_F(PaxtrelSprites, CreationNeedsACurrentContext) {
  HDC dc = wglGetCurrentDC();
  HGLRC rc = wglGetCurrentContext();
  wglMakeCurrent(nullptr, nullptr);
  NewSprite(pax, "s", 1, 2);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 0);
  EXPECT_EQ(host->CountEvents(pax, paxtrel_ace::kOnTextureRequest), 0);
  wglMakeCurrent(dc, rc);
  // The same name works now, so the refused attempt left no record behind that would hold it.
  NewSprite(pax, "s", 1, 2);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 1);
}

TEST_F(PaxtrelSprites, SpritesOutliveTheWindowsContextAndGoWithoutIt) {
  NewSprite(pax, "s", 2, 2);
  AddObject(pax, "s");
  StandinInstance* other = NewPaxtrel();
  NewSprite(other, "s", 1, 1);
  host->DestroyInstance(window);  // the context goes with the render window
  window = nullptr;
  ASSERT_EQ(wglGetCurrentContext(), nullptr);
  Act(pax, paxtrel_ace::kRender);
  Act(pax, paxtrel_ace::kDeleteAllSprites);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 0);
  // This instance still holds its sprite, so the sprite goes with the instance's destruction,
  // again with no context current.
  host->DestroyInstance(other);
}

// --- sprites made or deleted inside a request -------------------------------------------

TEST_F(PaxtrelSprites, ANestedCreationKeepsTheOuterRequestsState) {
  for (bool passFirst : {false, true}) {
    SCOPED_TRACE(passFirst ? "answer before the nested creation" : "answer after it");
    // Both passes use the same two names, which would be taken in the second pass without this.
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    bool nested = false;
    std::vector<int32_t> outerSeen;
    // The handler re-enters itself through the creation it starts, and nested tells the two levels
    // apart. The outer sprite asks for 0, 1 and 2; during cell 1 the inner one asks for 0 and 1
    // and gets 900 and 901.
    host->OnEvent(pax, paxtrel_ace::kOnTextureRequest, [&] {
      if (nested) {
        ActInt(pax, paxtrel_ace::kPassTexture, 900 + Int(pax, paxtrel_ace::kRequestedTexture));
        return;
      }
      int32_t cell = Int(pax, paxtrel_ace::kRequestedTexture);
      if (passFirst) ActInt(pax, paxtrel_ace::kPassTexture, 100 + cell);
      if (cell == 1) {
        nested = true;
        NewSprite(pax, "inner", 1, 2);
        nested = false;
      }
      // Read again after the inner creation: the outer cell number must be back at 1, though the
      // inner requests set their own.
      outerSeen.push_back(Int(pax, paxtrel_ace::kRequestedTexture));
      if (!passFirst) ActInt(pax, paxtrel_ace::kPassTexture, 100 + cell);
    });
    NewSprite(pax, "outer", 1, 3);
    host->ClearEventHandlers();
    EXPECT_EQ(outerSeen, (std::vector<int32_t>{0, 1, 2}));
    ActText(pax, paxtrel_ace::kSelectSprite, "outer");
    EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{100, 101, 102}));
    ActText(pax, paxtrel_ace::kSelectSprite, "inner");
    EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{900, 901}));
    EXPECT_EQ(Int(pax, paxtrel_ace::kRequestedTexture), 0);
  }
}

struct DeleteInsideCase {
  const char* name;
  int32_t action;
};

TEST_F(PaxtrelSprites, DeletingTheSpriteInsideItsOwnRequestStopsTheRequests) {
  for (DeleteInsideCase c : {DeleteInsideCase{"delete selected sprite", paxtrel_ace::kDeleteSelectedSprite},
                             DeleteInsideCase{"delete all sprites", paxtrel_ace::kDeleteAllSprites}}) {
    SCOPED_TRACE(c.name);
    // A bystander: deleting the selected sprite must leave it, deleting all must not.
    NewSprite(pax, "keep", 1, 1);
    int requests = 0;
    host->OnEvent(pax, paxtrel_ace::kOnTextureRequest, [&] {
      ++requests;
      // The sprite can already be found by name during its own requests, so objects can be
      // attached to a half-filled one.
      AddObject(pax, "doomed");
      ActInt(pax, paxtrel_ace::kPassTexture, 5);
      if (requests == 2) {
        ActText(pax, paxtrel_ace::kSelectSprite, "doomed");
        Act(pax, c.action);
      }
    });
    NewSprite(pax, "doomed", 2, 2);
    // The handler refers to locals of this pass, so it has to go before the next pass makes a
    // sprite.
    host->ClearEventHandlers();
    // Two directions of two frames would be four requests; the deletion in the second cancels the
    // other two.
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), c.action == paxtrel_ace::kDeleteAllSprites ? 0 : 1);
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 0) << "its objects went with it";
    EXPECT_EQ(Int(pax, paxtrel_ace::kRequestedTexture), 0);
    Act(pax, paxtrel_ace::kDeleteAllSprites);
  }
}

TEST_F(PaxtrelSprites, DeletingTheOuterSpriteInsideANestedRequestLeavesTheInnerOne) {
  int outerRequests = 0;
  bool nested = false;
  host->OnEvent(pax, paxtrel_ace::kOnTextureRequest, [&] {
    if (nested) {
      ActText(pax, paxtrel_ace::kSelectSprite, "outer");
      Act(pax, paxtrel_ace::kDeleteSelectedSprite);
      // Passed after the outer sprite is gone, yet it must still reach the inner one, whose
      // request is the one in progress.
      ActInt(pax, paxtrel_ace::kPassTexture, 77);
      return;
    }
    ++outerRequests;
    nested = true;
    NewSprite(pax, "inner", 1, 1);
    nested = false;
    // There is no outer sprite left to take this answer, and its cells 1 and 2 are not asked for.
    ActInt(pax, paxtrel_ace::kPassTexture, 1);
  });
  NewSprite(pax, "outer", 1, 3);
  host->ClearEventHandlers();
  EXPECT_EQ(outerRequests, 1);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 1);
  ActText(pax, paxtrel_ace::kSelectSprite, "inner");
  EXPECT_EQ(Grid(Rd(pax)->selectedSprite), (std::vector<uint32_t>{77}));
}

TEST_F(PaxtrelSprites, DeleteSelectedSpriteRemovesExactlyItsObjects) {
  NewSprite(pax, "a", 1, 1);
  NewSprite(pax, "b", 1, 1);
  BindRecord* first = AddObject(pax, "a");
  AddObject(pax, "b");
  BindRecord* third = AddObject(pax, "a");
  AddObject(pax, "b");
  // List order, newest first: b, a, b, a; the second and fourth show "a".
  ActText(pax, paxtrel_ace::kSelectSprite, "a");
  Act(pax, paxtrel_ace::kDeleteSelectedSprite);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumSprites), 1);
  EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), 2);
  for (BindRecord* r : Objects(pax)) EXPECT_STREQ(r->sprite->name, "b");
  // The records can still be read after their removal, and a magic of 0 marks them as no longer in
  // use.
  EXPECT_EQ(first->magic, 0u);
  EXPECT_EQ(third->magic, 0u);
  EXPECT_EQ(SpriteName(), "");
}

}  // namespace
