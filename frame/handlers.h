// Handler registration: how the Extension's typed member functions are bound to ACEs.
//
// A handler takes and gives what its ACE's description entry says, one 32-bit value each:
//
//   description type                               handler type           letter
//   "Integer"                                      int32_t                i
//   "Float"                                        float                  f
//   "Text", "String", "File", "Filename"           const char*            t
//   "Object"                                       HostObjectHeader*      o
//   "Color", "Colour", anything else               uint32_t               w
//   actions give void, conditions bool, expressions their "Returns" (i, f or t).
//
// Quorvel's rows are physics/res/aces.tbl: each names its handler, and the generated
// quorvel_aces.h binds every handler the Extension declares (physics/handler_list.cpp).
// BindAction / BindCondition / BindExpression make the typed call thunk of one binding;
// with the optional letters ("f(ii)": the result, then the parameters) a handler whose
// signature differs fails to compile in a constexpr list (HandlerSignatureDoesNotMatchItsRow
// appears in the error). A binding is stored only when its signature agrees with the entry
// of the description actually loaded; otherwise the ACE keeps the frame's default answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "host_records.h"

enum class AceKind : uint8_t { Action = 0, Condition = 1, Expression = 2 };

enum class HandlerParam : uint8_t { Int, Float, Text, Object, Word };
enum class HandlerResult : uint8_t { Void, Bool, Int, Float, Text };

constexpr int kMaxHandlerParams = 16;

struct HandlerSignature {
  HandlerResult result = HandlerResult::Void;
  uint8_t count = 0;
  HandlerParam params[kMaxHandlerParams] = {};

  constexpr bool operator==(const HandlerSignature& o) const {
    if (result != o.result || count != o.count) return false;
    for (int i = 0; i < count; ++i)
      if (params[i] != o.params[i]) return false;
    return true;
  }
  constexpr bool operator!=(const HandlerSignature& o) const { return !(*this == o); }
};

// Calls one handler on an Extension with its argument words; gives the result as the
// word the host expects (float bits, text pointer, 1 or 0 for a bool, 0 for nothing).
using HandlerThunk = uint32_t (*)(void* extension, const uint32_t* args);

struct HandlerBinding {
  AceKind kind;
  int32_t number;
  HandlerSignature signature;
  HandlerThunk thunk;
};

struct HandlerList {
  const HandlerBinding* bindings = nullptr;
  size_t count = 0;
};

// Not constexpr on purpose: reaching it while a constant list is compiled is the error.
inline void HandlerSignatureDoesNotMatchItsRow() {}

namespace handler_detail {

template <typename T>
struct Param;  // a parameter type the host cannot pass has no specialisation
template <>
struct Param<int32_t> {
  static constexpr HandlerParam kind = HandlerParam::Int;
  static int32_t From(uint32_t w) { return int32_t(w); }
};
template <>
struct Param<float> {
  static constexpr HandlerParam kind = HandlerParam::Float;
  static float From(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
};
template <>
struct Param<const char*> {
  static constexpr HandlerParam kind = HandlerParam::Text;
  static const char* From(uint32_t w) { return reinterpret_cast<const char*>(uintptr_t(w)); }
};
template <>
struct Param<HostObjectHeader*> {
  static constexpr HandlerParam kind = HandlerParam::Object;
  static HostObjectHeader* From(uint32_t w) {
    return reinterpret_cast<HostObjectHeader*>(uintptr_t(w));
  }
};
template <>
struct Param<uint32_t> {
  static constexpr HandlerParam kind = HandlerParam::Word;
  static uint32_t From(uint32_t w) { return w; }
};

template <typename R>
struct Result;
template <>
struct Result<void> {
  static constexpr HandlerResult kind = HandlerResult::Void;
};
template <>
struct Result<bool> {
  static constexpr HandlerResult kind = HandlerResult::Bool;
  static uint32_t Word(bool r) { return r ? 1 : 0; }
};
template <>
struct Result<int32_t> {
  static constexpr HandlerResult kind = HandlerResult::Int;
  static uint32_t Word(int32_t r) { return uint32_t(r); }
};
template <>
struct Result<float> {
  static constexpr HandlerResult kind = HandlerResult::Float;
  static uint32_t Word(float r) {
    uint32_t w;
    std::memcpy(&w, &r, sizeof w);
    return w;
  }
};
template <>
struct Result<const char*> {
  static constexpr HandlerResult kind = HandlerResult::Text;
  static uint32_t Word(const char* r) { return uint32_t(uintptr_t(r ? r : "")); }
};

template <typename C, typename R, typename... A>
struct Shape {
  static_assert(sizeof...(A) <= kMaxHandlerParams, "too many handler parameters");
  using Class = C;
  using Return = R;

  static constexpr HandlerSignature Signature() {
    HandlerSignature s{};
    s.result = Result<R>::kind;
    s.count = uint8_t(sizeof...(A));
    HandlerParam kinds[sizeof...(A) + 1] = {Param<std::decay_t<A>>::kind...};
    for (size_t i = 0; i < sizeof...(A); ++i) s.params[i] = kinds[i];
    return s;
  }

  template <auto M, size_t... I>
  static uint32_t Call(void* self, const uint32_t* args, std::index_sequence<I...>) {
    C* object = static_cast<C*>(self);
    if constexpr (std::is_void_v<R>) {
      (object->*M)(Param<std::decay_t<A>>::From(args[I])...);
      return 0;
    } else {
      return Result<R>::Word((object->*M)(Param<std::decay_t<A>>::From(args[I])...));
    }
  }
  template <auto M>
  static uint32_t Thunk(void* self, const uint32_t* args) {
    return Call<M>(self, args, std::index_sequence_for<A...>{});
  }
};

template <typename M>
struct Member;
template <typename C, typename R, typename... A>
struct Member<R (C::*)(A...)> : Shape<C, R, A...> {};
template <typename C, typename R, typename... A>
struct Member<R (C::*)(A...) const> : Shape<const C, R, A...> {};
template <typename C, typename R, typename... A>
struct Member<R (C::*)(A...) noexcept> : Shape<C, R, A...> {};
template <typename C, typename R, typename... A>
struct Member<R (C::*)(A...) const noexcept> : Shape<const C, R, A...> {};

constexpr bool LetterKind(char c, HandlerParam& out) {
  switch (c) {
    case 'i': out = HandlerParam::Int; return true;
    case 'f': out = HandlerParam::Float; return true;
    case 't': out = HandlerParam::Text; return true;
    case 'o': out = HandlerParam::Object; return true;
    case 'w': out = HandlerParam::Word; return true;
  }
  return false;
}

// "fff" (actions, conditions) or "f(i)" (expressions: result, then parameters).
constexpr bool SignatureMatches(const HandlerSignature& s, const char* letters, AceKind kind) {
  size_t i = 0;
  if (kind == AceKind::Expression) {
    HandlerResult r = letters[0] == 'i'   ? HandlerResult::Int
                      : letters[0] == 'f' ? HandlerResult::Float
                      : letters[0] == 't' ? HandlerResult::Text
                                          : HandlerResult::Void;
    if (r == HandlerResult::Void || r != s.result || letters[1] != '(') return false;
    i = 2;
  }
  uint8_t n = 0;
  for (; letters[i] && letters[i] != ')'; ++i, ++n) {
    HandlerParam p{};
    if (n >= s.count || !LetterKind(letters[i], p) || p != s.params[n]) return false;
  }
  if (kind == AceKind::Expression && letters[i] != ')') return false;
  return n == s.count;
}

template <auto M>
constexpr HandlerBinding Bind(AceKind kind, int32_t number, const char* letters) {
  using T = Member<decltype(M)>;
  HandlerSignature s = T::Signature();
  if (letters && !SignatureMatches(s, letters, kind)) HandlerSignatureDoesNotMatchItsRow();
  return HandlerBinding{kind, number, s, &T::template Thunk<M>};
}

}  // namespace handler_detail

template <auto M>
constexpr HandlerSignature SignatureOf() {
  return handler_detail::Member<decltype(M)>::Signature();
}

template <auto M>
constexpr HandlerBinding BindAction(int32_t number, const char* letters = nullptr) {
  static_assert(SignatureOf<M>().result == HandlerResult::Void, "action handlers return void");
  return handler_detail::Bind<M>(AceKind::Action, number, letters);
}

template <auto M>
constexpr HandlerBinding BindCondition(int32_t number, const char* letters = nullptr) {
  static_assert(SignatureOf<M>().result == HandlerResult::Bool, "condition handlers return bool");
  return handler_detail::Bind<M>(AceKind::Condition, number, letters);
}

template <auto M>
constexpr HandlerBinding BindExpression(int32_t number, const char* letters = nullptr) {
  static_assert(SignatureOf<M>().result != HandlerResult::Void &&
                    SignatureOf<M>().result != HandlerResult::Bool,
                "expression handlers return int32_t, float or const char*");
  return handler_detail::Bind<M>(AceKind::Expression, number, letters);
}
