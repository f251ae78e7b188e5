// A test object on Quorvel's frame: the frame linked into the test program with an
// Extension of test handlers, its description built into the program as ZEFT 102
// (tests/data/dispatch_description.json), and the frame's exports as a StandinModule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/dispatch.h"
#include "module.h"

// What the test handlers saw, in call order.
struct HandlerCall {
  std::string name;
  std::vector<uint32_t> words;  // each argument's 32 bits
  std::string text;             // a text argument, when there is one
};
extern std::vector<HandlerCall> gHandlerCalls;
// While set, NewExtension gives null (as when the allocation fails).
extern bool gFailNewExtension;
// While set, the Extension's per-frame work throws.
extern bool gHandleThrows;

// What the test object says of itself beside its description (ExtensionInfo).
constexpr int32_t kTestBuildNumber = 7;
constexpr uint16_t kTestEditDataSize = 64;
constexpr uint32_t kTestEditFlags = 0x8;
constexpr uint16_t kTestVersion = 3;
constexpr uint32_t kTestScratchOffset = 40;  // the editor's scratch bytes in its EditData
constexpr uint32_t kTestScratchSize = 8;

class Extension {
 public:
  explicit Extension(HostObjectHeader* rd) : frameRuntime(rd) {}

  void NoParameters();
  void Mixed(int32_t a, float b, const char* file);
  void Raise(int32_t condition, float tag);
  void WrongCount(int32_t a);
  void WrongType(const char* a);
  void Throws();
  void HostForms(HostObjectHeader* object, uint32_t colour, const char* text);
  void Unknown(uint32_t word);
  bool Always();
  bool Compare(int32_t a, int32_t b);
  bool IsOne(int32_t v);
  float Half(int32_t v);
  const char* Name();
  int32_t Sum3(int32_t a, int32_t b, int32_t c);
  int32_t MinusOne();
  float Twice(float f);
  int32_t Length(const char* s);
  float WrongResult();
  int32_t Nested(int32_t v);

  FrameRuntime frameRuntime;
};

// The frame's exports by name, for StandinModule's linked form.
std::unique_ptr<StandinModule> LinkedFrameModule();
