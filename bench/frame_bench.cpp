// How long the frame takes to read and build Quorvel's description, against the faster of
// two plain passes over the same text (memchr, a byte loop), and what one three-parameter
// action call costs through the frame against the host's parameter routines and a direct
// member call.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/description.h"
#include "frame/dispatch.h"
#include "frame/extension_link.h"
#include "frame/json.h"
#include "frame/loading.h"

// The frame's link to an Extension: only what the call benchmark needs.
class Extension {
 public:
  // The result stays in sum, so a call has an effect that can be observed later. Act(1, 2.0f,
  // "file") adds 1 + 2 + 1 = 4; a null c adds nothing for the last term.
  void Act(int32_t a, float b, const char* c) { sum += a + int32_t(b) + (c ? 1 : 0); }
  int32_t sum = 0;
};
Extension* NewExtension(HostObjectHeader*, void*, CreationRecord*) { return nullptr; }
void DeleteExtension(Extension*) {}
int32_t HandleExtension(Extension*) { return 0; }
HandlerList ExtensionHandlers() { return {}; }

namespace {

// The module's built-in description when the module is at hand, else one of its size.
std::string DescriptionText(std::string* source) {
  // The path is taken from the executable's folder, so the current directory does not matter. If
  // the name held no separator, npos + 1 wraps to 0 and the prefix is empty.
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path(exe);
  path = path.substr(0, path.find_last_of("\\/") + 1) + "..\\modules\\Quorvel.hxo";
  // Mapped as a data file: the module's DllMain does not run and its imports are not resolved.
  if (HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(102), "ZEFT");
    if (r) {
      auto* bytes = static_cast<const char*>(LockResource(LoadResource(m, r)));
      // The size comes from the resource, as its bytes need not end in a NUL. The string adds the
      // one that the byte loop stops at.
      std::string text(bytes, SizeofResource(m, r));
      *source = "Quorvel.hxo's description";
      return text;
    }
  }
  *source = "a generated description";
  // Each generated entry ends in a // comment with its index, so the text has comments to get past
  // as well as values.
  std::string t = "\"About\": {\"Name\": \"Quorvel\", \"Identifier\": \"QVRL\"}\n\"Actions\": [\n";
  for (int i = 0; i < 246; ++i)
    t += "\t{\"Title\": \"Body - Set Linear Velocity\", \"Parameters\": [[\"Integer\", \"Body ID\"], "
         "[\"Float\", \"X\"], [\"Float\", \"Y\"], [\"Float\", \"Z\"]]},\t// " + std::to_string(i) + "\n";
  t += "]\n\"Conditions\": [\n";
  for (int i = 0; i < 75; ++i)
    t += "\t{\"Title\": \"%o : On Collision Begin\", \"Parameters\": [[\"Integer\", \"Body\"]], "
         "\"Triggered\": true},\t// " + std::to_string(i) + "\n";
  t += "]\n\"Expressions\": [\n";
  for (int i = 0; i < 455; ++i)
    t += "\t{\"Title\": \"BodyX(\", \"Parameters\": [[\"Integer\", \"Body ID\"]], \"Returns\": "
         "\"Float\"},\t// " + std::to_string(i) + "\n";
  return t + "]\n";
}

// Mean seconds per call in the fastest round: the minimum drops rounds slowed by other work on the
// machine. Best(5, 200, f) calls f 1000 times and returns the smallest of five averages, so f must
// be repeatable.
template <typename F>
double Best(int rounds, int iterations, F f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    for (int i = 0; i < iterations; ++i) f();
    double t = (Now() - t0) / iterations;
    if (t < best) best = t;
  }
  return best;
}

// The same for work that times itself (f returns its seconds), so that what it sets up
// before and tears down after is not counted.
template <typename F>
double BestTimed(int rounds, int iterations, F f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double total = 0;
    for (int i = 0; i < iterations; ++i) total += f();
    if (total / iterations < best) best = total / iterations;
  }
  return best;
}

// Volatile, so the compiler must carry out each store and cannot drop the work that leads to it.
volatile uint32_t gSink;

void BenchDescription() {
  std::string source;
  const std::string text = DescriptionText(&source);
  // One byte more than the text, for the NUL that each memcpy of size() + 1 brings along.
  std::vector<char> buffer(text.size() + 1);
  const char* data = text.data();

  double scan = Best(5, 200, [&] {
    uint32_t quotes = 0;
    const char* p = data;
    const char* end = data + text.size();
    // Each hit moves p one past the quote. After a quote in the last byte p equals end, the length
    // is 0, and memchr returns null, which ends the loop.
    while ((p = static_cast<const char*>(std::memchr(p, '"', size_t(end - p))))) {
      ++quotes;
      ++p;
    }
    gSink = quotes;
  });
  double loop = Best(5, 200, [&] {
    uint32_t quotes = 0;
    for (const char* p = data; *p; ++p) quotes += *p == '"';
    gSink = quotes;
  });
  double copy = Best(5, 200, [&] {
    std::memcpy(buffer.data(), data, text.size() + 1);
    gSink = uint32_t(buffer[0]);
  });
  // Every run starts from a fresh copy, so nothing an earlier read left in the buffer reaches the
  // next. The copy is inside the timing, as the printed label says.
  double read = BestTimed(5, 50, [&] {
    JsonArena arena;  // empty until the read; its blocks are freed after the timing
    const double t0 = Now();
    std::memcpy(buffer.data(), data, text.size() + 1);
    JsonNode root = JsonDocument(buffer.data(), &arena);
    gSink = uint32_t(root.count);
    return Now() - t0;
  });
  double build = BestTimed(5, 50, [&] {
    const double t0 = Now();
    std::memcpy(buffer.data(), data, text.size() + 1);
    auto* d = new ExtensionDescription(nullptr, buffer.data(), HandlerList{});
    gSink = uint32_t(d->Count(AceKind::Expression));
    // Taken before the delete, so allocation and construction count and destruction does not.
    const double t = Now() - t0;
    delete d;
    return t;
  });
  std::printf("description: %s, %zu bytes\n", source.c_str(), text.size());
  std::printf("  memchr pass           %8.1f us\n", scan * 1e6);
  std::printf("  byte loop to the NUL  %8.1f us\n", loop * 1e6);
  std::printf("  copy of the text      %8.1f us\n", copy * 1e6);
  std::printf("  read (copy + tree)    %8.1f us   %5.1fx the memchr pass\n", read * 1e6, read / scan);
  std::printf("  read and build        %8.1f us   %5.1fx the memchr pass, %5.1fx the byte loop"
              "   (goals: < 10x, < 2000 us)\n",
              build * 1e6, build / scan, build / loop);
  // Which plain pass is faster depends on how dense the quotes are: the faster is the oracle.
  const double plain = scan < loop ? scan : loop;
  std::printf("  against the faster plain pass (%s): read %5.1fx, read and build %5.1fx"
              "   (goal for read and build: < 10x)\n",
              scan < loop ? "memchr" : "the byte loop", read / plain, build / plain);
}

int32_t gNextParameter = 0;
// The numeric types get a new value on each call, so no two reads are alike. The string's address
// travels as an int32_t, which keeps it whole only where pointers are 32 bits wide.
int32_t HX_CALL BenchParameter(HostObjectHeader*, int32_t type, int32_t) {
  return type == kParamHost ? int32_t(intptr_t("file")) : ++gNextParameter;
}

// All 400 actions have the same parameters and only the first and last have a handler, so
// comparing ACE 0 with ACE 399 shows whether an action's position in the list changes the cost of
// a call.
void BenchCall() {
  std::string t = "\"Actions\": [\n";
  for (int i = 0; i < 400; ++i)
    t += "{\"Parameters\": [[\"Integer\", \"a\"], [\"Float\", \"b\"], [\"File\", \"c\"]]}\n";
  t += "]\n";
  std::vector<char> text(t.begin(), t.end());
  text.push_back(0);
  // The count passed to HandlerList below has to match the number of entries here.
  static constexpr HandlerBinding kBindings[] = {BindAction<&Extension::Act>(0, "ift"),
                                                 BindAction<&Extension::Act>(399, "ift")};
  ExtensionDescription d(nullptr, text.data(), HandlerList{kBindings, 2});
  // Points at a local, so it is set back to null before this function returns.
  Frame::description = &d;

  static HostRunHeader header;
  header.GetActionParameter = BenchParameter;
  static QuorvelRunData run;
  Extension e;
  run.header.runHeader = &header;
  run.extension = &e;
  HostObjectHeader* rd = &run.header;
  const int n = 2000000;

  auto frameCall = [&](int32_t ace) {
    return Best(5, n, [&] {
      // This store is timed along with the call; it selects the action that runs.
      rd->aceNumber = ace;
      Frame::Action(rd, 0, 0);
    });
  };
  double first = frameCall(0), last = frameCall(399);
  // Read through a volatile pointer, so the compiler cannot inline BenchParameter and each read
  // stays a real indirect call. The member pointer below is volatile for the same reason.
  HostGetParameterFn volatile get = BenchParameter;
  double host = Best(5, n, [&] {
    gSink = uint32_t(get(rd, kParamInt, 0) + get(rd, kParamFloat, 0) + get(rd, kParamHost, 0));
  });
  void (Extension::*volatile member)(int32_t, float, const char*) = &Extension::Act;
  double direct = Best(5, n, [&] { (e.*member)(1, 2.0f, "file"); });
  HandlerThunk thunk = d.actionHandlers[0];
  // The arguments of the direct call as raw words: 0x40000000 is the bit pattern of 2.0f.
  uint32_t words[3] = {1, 0x40000000, uint32_t(uintptr_t("file"))};
  double viaThunk = Best(5, n, [&] { gSink = thunk(&e, words); });
  // Enters below Frame::Action, so the gap between this figure and ACE 0 is what the outer entry
  // adds.
  double viaCall = Best(5, n, [&] { gSink = CallWithParameters(d, AceKind::Action, thunk, 0, rd, &e); });
  std::printf("  (thunk alone %.1f ns, CallWithParameters %.1f ns)\n", viaThunk * 1e9, viaCall * 1e9);
  std::printf("action with three parameters (Integer, Float, File):\n");
  std::printf("  direct member call        %6.1f ns\n", direct * 1e9);
  std::printf("  three host parameter calls%6.1f ns\n", host * 1e9);
  // The ratio sets the frame against the least work such a call needs: with 6 ns of host calls, 2
  // ns for the member call and 12 ns through the frame it prints 1.50x.
  std::printf("  through the frame, ACE 0  %6.1f ns   %4.2fx (host calls + member call)\n",
              first * 1e9, first / (host + direct));
  std::printf("  through the frame, ACE 399%6.1f ns   %4.2fx ACE 0\n", last * 1e9, last / first);
  Frame::description = nullptr;
  gSink = uint32_t(e.sum);
}

}  // namespace

// The goals are only printed; the exit code is 0 whatever the figures are.
int main() {
  BenchDescription();
  BenchCall();
  return 0;
}
