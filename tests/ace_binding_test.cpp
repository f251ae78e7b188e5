// The generated binding list: rows bind exactly when their handler exists, shared handlers
// bind every row that names them, and the bound member is the one the frame calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel_aces.h"

namespace {

using quorvel_ace::Kind;

// An Extension with a few handlers, declared as the physics object declares them.
struct FewHandlers {
  QUORVEL_HANDLER(WorldSetGravity);
  QUORVEL_HANDLER(NumShapes);
  QUORVEL_HANDLER(OnCollisionBody);
  QUORVEL_HANDLER(ShapeTriangleMeshLoadOBJ);
  QUORVEL_HANDLER(ConstraintType$);
  // The two void handlers leave their arguments here, so the test can see that the bound member
  // really ran and got its values in order.
  float gravity[3] = {};
  const char* file = nullptr;
};
void FewHandlers::WorldSetGravity(float x, float y, float z) {
  gravity[0] = x;
  gravity[1] = y;
  gravity[2] = z;
}
int32_t FewHandlers::NumShapes() { return 7; }
// True for 3 alone, the value Recorder passes, so a "t" shows that the argument arrived.
bool FewHandlers::OnCollisionBody(int32_t body) { return body == 3; }
void FewHandlers::ShapeTriangleMeshLoadOBJ(const char* path) { file = path; }
const char* FewHandlers::ConstraintType$(int32_t) { return "HINGE"; }

struct NoHandlers {};

// Receives one Bind call for each bound row, notes the row and calls the handler on target at
// once. Handlers with a result add it to calls, in binding order.
struct Recorder {
  std::vector<std::tuple<Kind, int>> rows;
  FewHandlers target;
  std::string calls;
  template <Kind kind, int number, auto handler>
  void Bind() {
    rows.emplace_back(kind, number);
    // Call each bound member the way its row says.
    using H = decltype(handler);
    // The branch is chosen by the exact member pointer type. Any other signature lands in the last
    // else, so a handler added to FewHandlers must match one of these or take an int and return
    // text.
    if constexpr (std::is_same_v<H, void (FewHandlers::*)(float, float, float)>) {
      (target.*handler)(1.5f, -2.0f, 3.25f);
    } else if constexpr (std::is_same_v<H, int32_t (FewHandlers::*)()>) {
      calls += std::to_string((target.*handler)()) + " ";
    } else if constexpr (std::is_same_v<H, bool (FewHandlers::*)(int32_t)>) {
      calls += std::string((target.*handler)(3) ? "t" : "f") + " ";
    } else if constexpr (std::is_same_v<H, void (FewHandlers::*)(const char*)>) {
      (target.*handler)("mesh.obj");
    } else {
      calls += std::string((target.*handler)(4)) + " ";
    }
  }
};

TEST(AceBinding, RowsBindExactlyWhereTheirHandlerExists) {
  Recorder r;
  quorvel_ace::BindHandlers<FewHandlers>(r);
  std::vector<std::tuple<Kind, int>> expected = {
      {Kind::Action, 2},       {Kind::Action, 33},      {Kind::Condition, 1},
      {Kind::Condition, 7},    {Kind::Condition, 13},   {Kind::Condition, 19},
      {Kind::Condition, 25},   {Kind::Condition, 31},   {Kind::Expression, 22},
      {Kind::Expression, 125}, {Kind::Expression, 225},
  };
  // Only rows is sorted, by kind and then number, so the expected list has to be written in that
  // order too.
  std::sort(r.rows.begin(), r.rows.end());
  EXPECT_EQ(r.rows, expected);
  EXPECT_EQ(r.target.gravity[0], 1.5f);
  EXPECT_EQ(r.target.gravity[1], -2.0f);
  EXPECT_EQ(r.target.gravity[2], 3.25f);
  EXPECT_STREQ(r.target.file, "mesh.obj");
  // Six condition rows share OnCollisionBody and give the six "t"; of the three expression rows
  // two call NumShapes and one ConstraintType$. calls is not sorted, so this also fixes that
  // conditions are bound before expressions. The two actions add nothing here and are checked
  // through target above.
  EXPECT_EQ(r.calls, "t t t t t t 7 HINGE 7 ");
}

TEST(AceBinding, BoundTablesFollowTheHandlers) {
  using B = quorvel_ace::Bound<FewHandlers>;
  // The tables are indexed by row number and hold true where the row has a handler.
  EXPECT_TRUE(B::action[2]);
  EXPECT_FALSE(B::action[0]);
  EXPECT_TRUE(B::expression[22] && B::expression[225]);
  // The same six conditions as in the expected rows above: 1, 7, 13, 19, 25 and 31.
  EXPECT_EQ(std::count(std::begin(B::condition), std::end(B::condition), true), 6);
  using None = quorvel_ace::Bound<NoHandlers>;
  EXPECT_EQ(std::count(std::begin(None::action), std::end(None::action), true), 0);
  EXPECT_EQ(std::count(std::begin(None::condition), std::end(None::condition), true), 0);
  EXPECT_EQ(std::count(std::begin(None::expression), std::end(None::expression), true), 0);
  Recorder r;
  quorvel_ace::BindHandlers<NoHandlers>(r);
  // No rows means that Bind was never called.
  EXPECT_TRUE(r.rows.empty());
}

}  // namespace
