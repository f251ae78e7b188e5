#include "frame_test_object.h"

#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#include "frame/exports.h"
#include "frame/extension_link.h"
#include "frame_exports.h"

std::vector<HandlerCall> gHandlerCalls;
bool gFailNewExtension = false;
bool gHandleThrows = false;

// Copies the bytes rather than converting, so 1.0f is recorded as 0x3F800000 and not as 1.
// Pointers pass through it too, so the assertion holds only on a 32-bit target.
template <typename T>
static uint32_t Bits(T v) {
  static_assert(sizeof(T) == 4);
  uint32_t w;
  std::memcpy(&w, &v, 4);
  return w;
}

// The text is copied, so it outlives the caller's buffer. A null text is stored as an empty
// string; the pointer's own word tells the two apart.
static void Record(const char* name, std::vector<uint32_t> words, const char* text = nullptr) {
  gHandlerCalls.push_back(HandlerCall{name, std::move(words), text ? text : ""});
}

void Extension::NoParameters() { Record("NoParameters", {}); }
void Extension::Mixed(int32_t a, float b, const char* file) {
  Record("Mixed", {Bits(a), Bits(b), Bits(file)}, file);
}
void Extension::Raise(int32_t condition, float tag) {
  // Comes before Record, so handlers that run inside the event are logged ahead of this call.
  frameRuntime.GenerateEvent(condition);
  Record("Raise", {Bits(condition), Bits(tag)});
}
void Extension::WrongCount(int32_t a) { Record("WrongCount", {Bits(a)}); }
void Extension::WrongType(const char* a) { Record("WrongType", {Bits(a)}); }
void Extension::Throws() { throw std::runtime_error("handler failure"); }
void Extension::HostForms(HostObjectHeader* object, uint32_t colour, const char* text) {
  Record("HostForms", {Bits(object), colour, Bits(text)}, text);
}
void Extension::Unknown(uint32_t word) { Record("Unknown", {word}); }
bool Extension::Always() { return true; }
bool Extension::Compare(int32_t a, int32_t b) {
  Record("Compare", {Bits(a), Bits(b)});
  return a == b;
}
bool Extension::IsOne(int32_t v) { return v == 1; }
float Extension::Half(int32_t v) { return float(v) + 0.5f; }
const char* Extension::Name() { return "probe"; }
// Weights each position, so swapped arguments show: 1, 2, 3 gives 123, while 3, 2, 1 gives 321.
int32_t Extension::Sum3(int32_t a, int32_t b, int32_t c) {
  Record("Sum3", {Bits(a), Bits(b), Bits(c)});
  return a * 100 + b * 10 + c;
}
int32_t Extension::MinusOne() { return -1; }
float Extension::Twice(float f) { return f * 2; }
int32_t Extension::Length(const char* s) { return int32_t(std::strlen(s)); }
float Extension::WrongResult() { return 1.0f; }
int32_t Extension::Nested(int32_t v) {
  frameRuntime.GenerateEvent(0);
  Record("Nested", {Bits(v)});
  return v;
}

namespace {
using E = Extension;
// The string spells the handler's parameters and, for an expression, its result first: "f(i)" is
// Half.
constexpr HandlerBinding kHandlers[] = {
    BindAction<&E::NoParameters>(0, ""),
    BindAction<&E::Mixed>(1, "ift"),
    BindAction<&E::Raise>(3, "if"),
    BindAction<&E::WrongCount>(4),  // the description gives two parameters
    BindAction<&E::WrongType>(5),   // the description gives an integer
    BindAction<&E::Throws>(6, ""),
    BindAction<&E::HostForms>(7, "owt"),
    BindAction<&E::Unknown>(8, "w"),
    BindAction<&E::Unknown>(40, "w"),  // beyond the description's actions
    BindCondition<&E::Always>(0, ""),
    BindCondition<&E::Compare>(1, "ii"),
    BindCondition<&E::IsOne>(3, "i"),
    BindExpression<&E::Half>(0, "f(i)"),
    BindExpression<&E::Name>(1, "t()"),
    BindExpression<&E::Sum3>(2, "i(iii)"),
    BindExpression<&E::MinusOne>(3, "i()"),
    BindExpression<&E::Twice>(5, "f(f)"),
    BindExpression<&E::Length>(6, "i(t)"),
    BindExpression<&E::WrongResult>(7),  // the description returns an integer
    BindExpression<&E::Nested>(8, "i(i)"),
    BindExpression<&E::MinusOne>(-1),
};
}  // namespace

HandlerList ExtensionHandlers() { return HandlerList{kHandlers, std::size(kHandlers)}; }

// Answers of its own, none of them Quorvel's.
const ExtensionModuleInfo& ExtensionInfo() {
  static const ExtensionModuleInfo info = {kTestBuildNumber, kTestEditDataSize, kTestEditFlags,
                                           kTestVersion,     kTestScratchOffset, kTestScratchSize};
  return info;
}

Extension* NewExtension(HostObjectHeader* rd, void*, CreationRecord*) {
  if (gFailNewExtension) return nullptr;
  return new (std::nothrow) Extension(rd);
}
void DeleteExtension(Extension* e) { delete e; }
int32_t HandleExtension(Extension*) {
  if (gHandleThrows) throw std::runtime_error("per-frame failure");
  return 0;
}

std::unique_ptr<StandinModule> LinkedFrameModule() {
  return std::make_unique<StandinModule>("linked frame", FrameExportsByName());
}
