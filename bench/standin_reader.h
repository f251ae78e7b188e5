// The stand-in host's own share of an action called through it: the parameters queued,
// the call made and each parameter handed out. A reader is an instance that shares an
// object's RunData but whose action routines only ask the host for the parameters (as many,
// and of the types, as that object's routine asked) and do nothing else; the same call made
// on it times the stand-in's part alone, which a real host does in its own way.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime.h"

class StandinReader {
 public:
  // types: what the object's routine asked for in one call (askedTypes() after it). One
  // reader at a time: the routine finds the types here.
  StandinReader(const StandinInstance& of, std::vector<int32_t> types)
      : routines_(of.info.actionCount, reinterpret_cast<const void*>(&Read)) {
    reader_.module = of.module;
    reader_.rd = of.rd;
    reader_.info = of.info;
    reader_.info.actionRoutines = routines_.data();
    Types() = std::move(types);
  }
  StandinReader(const StandinReader&) = delete;
  StandinReader& operator=(const StandinReader&) = delete;

  // For StandinRuntime::Action in place of the object's instance.
  StandinInstance* instance() { return &reader_; }

 private:
  static std::vector<int32_t>& Types() {
    static std::vector<int32_t> types;
    return types;
  }
  static int32_t HX_CALL Read(HostObjectHeader* rd, int32_t, int32_t) {
    for (int32_t type : Types()) rd->runHeader->GetActionParameter(rd, type, 0);
    return 0;
  }

  std::vector<const void*> routines_;
  StandinInstance reader_;
};
