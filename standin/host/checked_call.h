// Calls into a module with a check of the stack pointer around the call, so that a
// routine whose argument count differs from the host's fails loudly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

extern "C" uint32_t HxCheckedCall(const void* fn, void* self, const uint32_t* args,
                                  uint32_t count, int32_t* stackDelta);
// Calls the one-argument stdcall routine fn(arg) with the stack, at the call, offset bytes
// below a 16-byte boundary.
extern "C" uint32_t HxCallWithStackOffset(const void* fn, uint32_t arg, uint32_t offset);

// Reports a broken contract of a module (stack imbalance, missing export...). The default
// prints the message and aborts; tests install one that records a test failure.
using StandinFailHandler = void (*)(const std::string& message);
void SetStandinFailHandler(StandinFailHandler handler);
void StandinFail(const std::string& message);

// Calls fn(args...) as a stdcall routine; what names the call in a failure message.
uint32_t CheckedCall(const void* fn, std::initializer_list<uint32_t> args, const char* what);
uint32_t CheckedCall(const void* fn, const uint32_t* args, uint32_t count, const char* what);
// Calls fn as a thiscall routine of self (the slots of the host's objects).
uint32_t CheckedThisCall(const void* fn, void* self, std::initializer_list<uint32_t> args,
                         const char* what);

template <typename T>
inline uint32_t Word(T value) {
  static_assert(sizeof(T) <= 4, "host arguments are 32-bit words");
  if constexpr (std::is_pointer_v<T>) {
    return uint32_t(uintptr_t(value));
  } else {
    return uint32_t(value);
  }
}
