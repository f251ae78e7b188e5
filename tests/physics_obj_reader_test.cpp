// The OBJ reader on small files the tests write: what it keeps of Bullet's own reader
// (ConvexDecomposition::WavefrontObj, read against it on the files it reads soundly), what
// it mends, how numbers read in any locale, and content that must not hurt it.
#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ConvexDecomposition/cd_wavefront.h"
#include "app_folder.h"
#include "obj_reader.h"

namespace {

using Triangles = std::vector<float>;  // nine floats a triangle
constexpr float kInf = std::numeric_limits<float>::infinity();

// Three vertices and the triangle over them, the start of many fixtures.
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const Triangles kTriangleCorners = {0, 0, 0, 1, 0, 0, 0, 1, 0};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

class ObjReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    return folder.WriteFile("f" + std::to_string(files++) + ".obj", bytes);
  }
  // Our reader's triangles; `accepted` is its answer.
  Triangles Ours(const std::string& path, bool* accepted = nullptr) {
    ObjReader reader;
    bool ok = reader.ReadFile(path.c_str());
    if (accepted) *accepted = ok;
    return reader.corners();
  }
  // Bullet's reader's triangles, from its index and vertex arrays.
  static Triangles Dependency(const std::string& path) {
    ConvexDecomposition::WavefrontObj obj;
    obj.loadObj(path.c_str());
    Triangles t;
    for (int i = 0; i < obj.mTriCount * 3; ++i) {
      const float* v = &obj.mVertices[3 * obj.mIndices[i]];
      t.insert(t.end(), v, v + 3);
    }
    return t;
  }

  AppFolder folder;
  int files = 0;
};

// Float lists equal value for value (-0 equals 0: Bullet's reader merges them).
::testing::AssertionResult SameTriangles(const Triangles& got, const Triangles& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() / 9 << " triangles, want " << want.size() / 9;
  for (size_t i = 0; i < got.size(); ++i)
    if (!(got[i] == want[i]))
      return ::testing::AssertionFailure()
             << "triangle " << i / 9 << " float " << i % 9 << ": " << got[i] << ", want " << want[i];
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* name;
  std::string text;
  Triangles expected;
};

// Files Bullet's reader reads soundly: ours gives the same triangles in the same order.
TEST_F(ObjReaderTest, KeepsWhatBulletsReaderReadsSoundly) {
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const Case cases[] = {
      {"one triangle", kTriangle, kTriangleCorners},
      {"quad fanned from its first corner", quad + "f 1 2 3 4\n",
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}},
      {"pentagon", quad + "v 0.5 2 0\nf 1 2 3 5 4\n",
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0.5f, 2, 0, 0, 0, 0, 0.5f, 2, 0, 0, 1, 0}},
      {"CRLF lines", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", kTriangleCorners},
      {"CR lines, no last line end", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3", kTriangleCorners},
      {"blank lines, blanks and tabs", "\n\n  v\t0  0\t 0\n\t\nv 1 0 0 \n v 0 1 0\nf  1\t2 3\t\n",
       kTriangleCorners},
      {"comment lines", "# v 9 9 9\n#f 1 1 1\n" + kTriangle, kTriangleCorners},
      {"texture and normal references read the vertex",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3//1\n", kTriangleCorners},
      {"other lines ignored",
       "mtllib a.mtl\no thing\ng part\ns off\nusemtl red\nV 5 5 5\n" + kTriangle + "F 1 2 3\nl 1 2\n",
       kTriangleCorners},
      {"out-of-range corners at the origin", "v 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 0 9\n",
       {1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"a face before its vertices", "f 1 2 3\n" + kTriangle,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"faces of fewer than three corners", "v 0 0 0\nv 1 0 0\nf 1 2\nf 1\nf\n", {}},
      {"NUL ends the text", kTriangle + std::string("\0f 3 2 1\n", 9), kTriangleCorners},
      {"signs, points and exponents",
       "v .5 1. +1\nv 1e-3 -0 1E+2\nv 00012 -2.5e1 1d2\nf 1 2 3\n",
       {0.5f, 1, 1, 1e-3f, 0, 100, 12, -25, 100}},
      {"a comma ends the number", "v 1,5 2 3\nv 0 0 0\nv 1 1 1\nf 1 2 3\n",
       {1, 2, 3, 0, 0, 0, 1, 1, 1}},
      {"signed face indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf +1 +2 +3\n", kTriangleCorners},
      {"a comment mark inside a token ends the line", "v 0 0 0#a\nv 1 0 0\nv 0 1 0\nf 1 2 3#b\n",
       kTriangleCorners},
      {"an unused vertex that is not finite", "v 1e39 0 0\n" + kTriangle.substr(0, 24) + "f 2 3 4\n",
       kTriangleCorners},
      {"no faces", "v 0 0 0\nv 1 0 0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.text);
    bool accepted = false;
    Triangles ours = Ours(path, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(SameTriangles(ours, c.expected));
    EXPECT_TRUE(SameTriangles(Dependency(path), ours)) << "Bullet's reader";
  }
}

// A grid of quads with the numbers a modelling tool writes: 10,000 triangles, equal to
// Bullet's reader's.
TEST_F(ObjReaderTest, LargeGeneratedFileEqualsBulletsReader) {
  std::string text = "# generated\no grid\n";
  char line[96];
  const int n = 71;  // 71 x 71 vertices, 70 x 70 quads = 9,800 triangles, then 200 more
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      std::snprintf(line, sizeof line, "v %.6f %.4e %.5f\n", x * 0.37 - 12.5,
                    std::sin(x * 0.3) * std::cos(z * 0.2) * 3.0, -z * 0.41 + 7.25);
      text += line;
    }
  text += "vn 0 1 0\nvt 0 0\n";
  for (int z = 0; z + 1 < n; ++z)
    for (int x = 0; x + 1 < n; ++x) {
      int a = z * n + x + 1;
      std::snprintf(line, sizeof line, "f %d/1/1 %d/1/1 %d/1/1 %d/1/1\n", a, a + n, a + n + 1, a + 1);
      text += line;
    }
  for (int i = 0; i < 200; ++i) {
    std::snprintf(line, sizeof line, "f %d %d %d\n", i + 1, i + 2 * n + 3, i + 7);
    text += line;
  }
  std::string path = Write(text);
  Triangles ours = Ours(path);
  ASSERT_EQ(ours.size() / 9, 10000u);
  EXPECT_TRUE(SameTriangles(ours, Dependency(path)));
}

// Where Bullet's reader loses or invents corners, ours reads what the file says; the
// cases Bullet's reader can be run on show that it reads them otherwise.
TEST_F(ObjReaderTest, MendsWhatBulletsReaderReadsWrongly) {
  struct Mended : Case {
    bool runDependency;  // false: Bullet's reader would overrun memory, or read outside its
                         // table for bytes >= 0x80
  };
  std::string wide = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  Triangles wideCorners;
  for (int i = 0; i < 33; ++i) wide += i % 2 ? " 2" : " 3";
  for (int i = 1; i + 1 < 33; ++i) {
    const float c0[3] = {0, 1, 0}, c1[3] = {1, 0, 0};
    const float* b = i % 2 ? c1 : c0;
    const float* c = i % 2 ? c0 : c1;
    wideCorners.insert(wideCorners.end(), c0, c0 + 3);
    wideCorners.insert(wideCorners.end(), b, b + 3);
    wideCorners.insert(wideCorners.end(), c, c + 3);
  }
  const Mended cases[] = {
      {{"a comment after a vertex keeps the vertex",
        "v 0 0 0 # origin\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kTriangleCorners}, true},
      {{"a comment after a face adds no corner", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 # one\n",
        kTriangleCorners}, true},
      {{"negative indices count back", "v 9 9 9\n" + kTriangle.substr(0, 24) + "f -3 -2 -1\n",
        kTriangleCorners}, true},
      {{"\"-1/-1/-1\" is the last vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3/-3/-3 -2/-2/-2 -1/-1/-1\n",
        kTriangleCorners}, true},
      {{"a vertex with w", "v 0 0 0 1\nv 1 0 0 1.0\nv 0 1 0 1\nf 1 2 3\n", kTriangleCorners}, true},
      {{"a vertex with colours", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n",
        kTriangleCorners}, true},
      {{"a vertex of two numbers is still a vertex", "v 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
        kTriangleCorners}, true},
      {{"a byte-order mark is skipped", "\xEF\xBB\xBF" + kTriangle, kTriangleCorners}, false},
      {{"33 corners fanned into 31 triangles", wide + "\n", wideCorners}, false},
      {{"bytes 0x80-0xFF in comments and names are data",
        "# \x80\x9F\xA0\xE9\xFF\no caf\xE9 \xFF\xFE\ng \xC3\xA9t\xC3\xA9\n" + kTriangle,
        kTriangleCorners}, false},
  };
  for (const Mended& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.text);
    EXPECT_TRUE(SameTriangles(Ours(path), c.expected));
    if (c.runDependency) {
      EXPECT_FALSE(SameTriangles(Dependency(path), c.expected)) << "Bullet's reader reads it right";
    }
  }
}

// Numbers read as the run time's atof in the C locale: a token that is one number reads
// whole, the rest up to the first character that is not part of one.
TEST_F(ObjReaderTest, NumbersReadAsCLocaleAtof) {
  struct Number {
    const char* token;
    float value;
  } numbers[] = {{".5", 0.5f},   {"1.", 1},       {"+1", 1},        {"-1", -1},
                 {"1e-3", 1e-3f}, {"1d2", 100},    {"1D-1", 0.1f},   {"1,5", 1},
                 {"2.5e", 2.5f},  {"abc", 0},      {"-", 0},         {"1e39", kInf},
                 {"3.4028235e38", 3.4028235e38f},   {"1.17549435e-38", 1.17549435e-38f},
                 {"0.1", 0.1f},   {"123456789", 123456789.0f}};
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.token);
    std::string path = Write("v " + std::string(n.token) + " 0 0\nv 1 0 0\nv 0 1 0\nf 2 3 2\n" +
                             "f 1 1 1\n");
    ObjReader reader;
    bool finite = std::isfinite(n.value);
    // The second face uses the vertex: a value that is not finite refuses the file.
    EXPECT_EQ(reader.ReadFile(path.c_str()), finite);
    if (finite) {
      ASSERT_EQ(reader.triangleCount(), 2u);
      EXPECT_EQ(reader.corners()[9], n.value);
    }
  }
}

// Numbers do not follow the process locale: in French, "1.5" stays 1.5 (Bullet's reader
// reads 1 there).
TEST_F(ObjReaderTest, NumbersIgnoreAFrenchProcessLocale) {
  std::string path = Write("v 1.5 2.25 -0.125\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string keep = std::setlocale(LC_ALL, nullptr);
  bool french = std::setlocale(LC_ALL, "French_France.1252") != nullptr ||
                std::setlocale(LC_ALL, "French") != nullptr;
  ASSERT_TRUE(french) << "no French locale to read in";
  Triangles ours = Ours(path), dependency = Dependency(path);
  std::setlocale(LC_ALL, keep.c_str());
  EXPECT_TRUE(SameTriangles(ours, {1.5f, 2.25f, -0.125f, 1, 0, 0, 0, 1, 0}));
  ASSERT_EQ(dependency.size(), 9u);
  EXPECT_EQ(dependency[0], 1.0f) << "Bullet's reader follows the locale";
}

// Content a game may be handed: each case reads to its triangle count, or is refused.
TEST_F(ObjReaderTest, HostileContentReadsOrIsRefused) {
  struct Content {
    const char* name;
    std::string text;
    bool accepted;
    size_t triangles;
  };
  auto face = [](int corners) {
    std::string f = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    f.reserve(f.size() + 2 * size_t(corners) + 1);
    for (int i = 0; i < corners; ++i) f += i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3";
    return f + "\n";
  };
  const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const Content cases[] = {
      {"33 corners", face(33), true, 31},
      {"600 corners", face(600), true, 598},
      {"200,000 corners", face(200000), true, 199998},
      {"2,000,000 corners", face(2000000), true, 1999998},
      {"1,000,000 faces", vertices + Repeat("f 1 2 3\n", 1000000), true, 1000000},
      {"1,100,000 faces", vertices + Repeat("f 1 2 3\n", 1100000), true, 1100000},
      {"NUL in the middle", vertices + "f 1 2 3\n" + std::string(1, '\0') + "f 1 2 3\n", true, 1},
      {"only CR", "\r\r\r\r", true, 0},
      {"nothing", "", true, 0},
      {"index 0", vertices + "f 0 2 3\n", true, 1},
      {"index 99999999999", vertices + "f 99999999999 2 3\n", true, 1},
      {"index -2147483648", vertices + "f -2147483648 2 3\n", true, 1},
      {"index 4294967297", vertices + "f 4294967297 2 3\n", true, 1},
      {"index abc", vertices + "f abc 2 3\n", true, 1},
      {"a used corner of 1e39", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, 0},
      {"a used corner of -1e39 late in a long face", vertices + "v 0 -1e39 0\nf 1 2 3 1 2 4\n",
       false, 0},
  };
  for (const Content& c : cases) {
    SCOPED_TRACE(c.name);
    ObjReader reader;
    std::string path = Write(c.text);
    EXPECT_EQ(reader.ReadFile(path.c_str()), c.accepted);
    EXPECT_EQ(reader.triangleCount(), c.triangles);
  }
  // Out-of-range corners are the origin.
  ObjReader reader;
  ASSERT_TRUE(reader.ReadFile(Write(vertices + "f 99999999999 -2147483648 abc\n").c_str()));
  EXPECT_TRUE(SameTriangles(reader.corners(), Triangles(9, 0.0f)));
}

}  // namespace
