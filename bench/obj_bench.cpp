// How long the OBJ reader takes on grids of 1, 4 and 16 MB against a plain ReadFile of the
// same file and a bare loop of the run time's _atof_l over its numbers, what Load OBJ
// costs for both mesh kinds, and Bullet's own reader at 1 MB against ours, both reading
// the file from its path.
#include <windows.h>

#include "bench_clock.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ConvexDecomposition/cd_wavefront.h"
#include "physics/extension.h"
#include "physics/obj_reader.h"

namespace {

// A height field of n x n vertices with quads between them, as a modelling tool writes it.
std::string Grid(size_t bytes) {
  std::string text = "# grid\no ground\n";
  text.reserve(bytes + 4096);
  const int n = int(std::sqrt(double(bytes) / 56.0)) + 1;
  char line[96];
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.5 - n * 0.25,
                    std::sin(x * 0.1) * std::cos(z * 0.13) * 2.0, z * 0.5 - n * 0.25);
      text += line;
    }
  for (int z = 0; z + 1 < n; ++z)
    for (int x = 0; x + 1 < n; ++x) {
      int a = z * n + x + 1;
      std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + n, a + n + 1, a + 1);
      text += line;
    }
  return text;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string path = std::string(temp) + name;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &wrote, nullptr);
  CloseHandle(f);
  return path;
}

// The fastest of `rounds` runs of f, in seconds; `setup` runs untimed before each.
template <class F, class S>
double Best(int rounds, F f, S setup) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    setup();
    double t0 = Now();
    f();
    best = std::min(best, Now() - t0);
  }
  return best;
}
template <class F>
double Best(int rounds, F f) {
  return Best(rounds, f, [] {});
}

struct Figures {
  double megabytes, read, warmRead, parse, atof, loadTriangle, loadGImpact;
  size_t triangles;
};

volatile char sinkByte;

Figures Measure(size_t bytes, int rounds) {
  const std::string text = Grid(bytes);
  const std::string path = WriteTemp("quorvel-obj-bench.obj", text);
  Figures f{};
  f.megabytes = double(text.size()) / (1 << 20);
  std::vector<char> buffer(text.size() + 1);

  // What the reader's own read does: open, size, a new buffer, ReadFile, close.
  f.read = Best(rounds, [&] {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    char* bytes = new char[size_t(size.QuadPart) + 1];
    DWORD got = 0;
    ReadFile(h, bytes, DWORD(size.QuadPart), &got, nullptr);
    CloseHandle(h);
    sinkByte = bytes[got / 2];
    delete[] bytes;
  });

  // The same into a buffer already in memory: the copy out of the file cache alone.
  f.warmRead = Best(rounds, [&] {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD got = 0;
    ReadFile(h, buffer.data(), DWORD(text.size()), &got, nullptr);
    CloseHandle(h);
  });

  // The parse works in place: each run gets the text afresh.
  ObjReader reader;
  f.parse = Best(
      rounds,
      [&] {
        reader.Parse(buffer.data(), text.size());
        f.triangles = reader.triangleCount();
      },
      [&] {
        reader.Clear();
        std::copy(text.begin(), text.end(), buffer.begin());
      });

  // Every number of the vertex lines, each ended by a NUL, read by _atof_l alone.
  std::string numbers = text;
  std::vector<const char*> starts;
  for (size_t line = 0; line < numbers.size();) {
    size_t end = numbers.find('\n', line);
    if (end == std::string::npos) end = numbers.size();
    if (numbers[line] == 'v' && numbers[line + 1] == ' ')
      for (size_t p = line + 2; p < end;) {
        starts.push_back(&numbers[p]);
        while (p < end && numbers[p] != ' ') ++p;
        numbers[p++] = '\0';
      }
    line = end + 1;
  }
  _locale_t c = _create_locale(LC_ALL, "C");
  volatile float sink = 0;
  f.atof = Best(rounds, [&] {
    float sum = 0;
    for (const char* s : starts) sum += float(_atof_l(s, c));
    sink = sum;
  });
  _free_locale(c);

  // Each load into an emptied world; the reset that frees the previous mesh is not timed.
  Extension* e = new (std::nothrow) Extension(nullptr, nullptr, nullptr);
  auto reset = [&] { e->WorldReset(); };
  f.loadTriangle = Best(rounds, [&] { e->ShapeTriangleMeshLoadOBJ(path.c_str()); }, reset);
  f.loadGImpact = Best(rounds, [&] { e->ShapeGImpactMeshLoadOBJ(path.c_str()); }, reset);
  delete e;
  DeleteFileA(path.c_str());
  return f;
}

}  // namespace

int main() {
  std::printf("OBJ grids (best of several runs)\n"
              "  ReadFile: open, size, a new buffer, read, close (cached: into a buffer already in\n"
              "  memory); parse: the reader on the text in memory; _atof_l loop: the run time's\n"
              "  _atof_l over every number of the vertex lines alone. Ratios: x ReadFile, x cached.\n");
  std::printf("  size     triangles  ReadFile  cached   parse              _atof_l loop       "
              "Load OBJ: triangle mesh, GImpact\n");
  std::vector<Figures> all;
  for (size_t mb : {1, 4, 16}) {
    Figures f = Measure(mb << 20, mb == 16 ? 3 : 5);
    all.push_back(f);
    std::printf("  %5.1f MB %9zu %6.2f ms %5.2f ms %7.2f ms %4.1fx %4.1fx %7.2f ms %4.1fx %4.1fx "
                "%7.1f ms %7.1f ms\n",
                f.megabytes, f.triangles, f.read * 1e3, f.warmRead * 1e3, f.parse * 1e3,
                f.parse / f.read, f.parse / f.warmRead, f.atof * 1e3, f.atof / f.read,
                f.atof / f.warmRead, f.loadTriangle * 1e3, f.loadGImpact * 1e3);
  }
  const Figures &small = all.front(), &large = all.back();
  const double perMbSmall = small.parse / small.megabytes, perMbLarge = large.parse / large.megabytes;
  std::printf("  parse per MB: %.2f ms at %.0f MB, %.2f ms at %.0f MB: %.2fx   (goal: <= 1.25x)\n",
              perMbSmall * 1e3, small.megabytes, perMbLarge * 1e3, large.megabytes,
              perMbLarge / perMbSmall);
  double worst = 0, worstCached = 0, parseOverAtof = 0;
  for (const Figures& f : all) {
    worst = std::max(worst, f.parse / f.read);
    worstCached = std::max(worstCached, f.parse / f.warmRead);
    parseOverAtof = std::max(parseOverAtof, f.parse / f.atof);
  }
  std::printf("  parse against the plain read: at most %.1fx ReadFile, %.1fx cached   (goal: <= 30x)\n",
              worst, worstCached);
  std::printf("  parse against the _atof_l loop alone: at most %.2fx\n", parseOverAtof);

  // Bullet's reader at 1 MB (it looks every corner up among the vertices seen so far) and
  // ours on the same file, both from the path: the read of the cached file and the parse.
  // Both warmed by one untimed run, both the best of the same rounds; what each read is
  // given back before the next run, untimed.
  const std::string text = Grid(1 << 20);
  const std::string path = WriteTemp("quorvel-obj-bench-dependency.obj", text);
  const int rounds = 5;
  auto* theirs = new ConvexDecomposition::WavefrontObj;
  theirs->loadObj(path.c_str());
  const double dependency = Best(
      rounds, [&] { theirs->loadObj(path.c_str()); },
      [&] {
        delete theirs;
        theirs = new ConvexDecomposition::WavefrontObj;
      });
  const int theirTriangles = theirs->mTriCount;
  delete theirs;
  ObjReader ours;
  ours.ReadFile(path.c_str());
  const double ourRead = Best(rounds, [&] { ours.ReadFile(path.c_str()); }, [&] { ours.Clear(); });
  const size_t ourTriangles = ours.triangleCount();
  ours.Clear();
  DeleteFileA(path.c_str());
  std::printf("  Bullet's reader at %.1f MB: %.1f ms, %.0fx our parse\n",
              double(text.size()) / (1 << 20), dependency * 1e3, dependency / small.parse);
  std::printf("  reading the %.1f MB file from its path, both warm, best of %d: ours %.2f ms "
              "(%zu triangles), Bullet's %.1f ms (%d triangles): ours %.3fx Bullet's   "
              "(goal: <= 1x)\n",
              double(text.size()) / (1 << 20), rounds, ourRead * 1e3, ourTriangles,
              dependency * 1e3, theirTriangles, ourRead / dependency);
  return 0;
}
