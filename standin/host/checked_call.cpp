/*
 * Wraps HxCheckedCall so that a stack imbalance or null routine becomes a message to a replaceable
 * handler. The public call forms all lead to Checked, which differs for them only in self: null
 * for the stdcall forms, the object for thiscall.
 */
#include "checked_call.h"

#include <cstdio>
#include <cstdlib>

static void DefaultFail(const std::string& message) {
  std::fprintf(stderr, "stand-in host: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

static StandinFailHandler gFailHandler = DefaultFail;

// Passing null restores the default, so gFailHandler can be called without a test.
void SetStandinFailHandler(StandinFailHandler handler) {
  gFailHandler = handler ? handler : DefaultFail;
}

void StandinFail(const std::string& message) { gFailHandler(message); }

static uint32_t Checked(const void* fn, void* self, const uint32_t* args, uint32_t count,
                        const char* what) {
  if (!fn) {
    StandinFail(std::string("call through a null routine: ") + what);
    return 0;
  }
  int32_t delta = 0;
  uint32_t result = HxCheckedCall(fn, self, args, count, &delta);
  if (delta != 0) {
    // delta is in bytes: count 2 with delta 4 is reported as 3 words removed.
    StandinFail(std::string(what) + " was called with " + std::to_string(count) +
                " argument words but removed " + std::to_string(int(count) + delta / 4));
  }
  return result;
}

uint32_t CheckedCall(const void* fn, const uint32_t* args, uint32_t count, const char* what) {
  return Checked(fn, nullptr, args, count, what);
}

uint32_t CheckedCall(const void* fn, std::initializer_list<uint32_t> args, const char* what) {
  return Checked(fn, nullptr, args.begin(), uint32_t(args.size()), what);
}

uint32_t CheckedThisCall(const void* fn, void* self, std::initializer_list<uint32_t> args,
                         const char* what) {
  return Checked(fn, self, args.begin(), uint32_t(args.size()), what);
}
