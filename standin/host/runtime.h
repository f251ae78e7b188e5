// The stand-in run-time: host records at the host's offsets, instances, parameter queues,
// re-entrant events, frames and the frame window. For tests and the demo only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_records.h"
#include "module.h"

// One parameter of an ACE call, handed out by the host's parameter routines.
struct HostParam {
  enum class Kind { Int, Float, Text, Address };
  Kind kind = Kind::Int;
  int32_t i = 0;
  float f = 0;
  std::string text;
  const void* address = nullptr;

  static HostParam Int(int32_t v);
  static HostParam Float(float v);
  static HostParam Text(std::string v);
  // An object (its RunData), or any record the host passes by address.
  static HostParam Address(const void* p);
};

struct AceResult {
  int32_t value = 0;
  uint16_t flags = 0;  // resultFlags after the call
  float AsFloat() const;
  const char* AsText() const { return reinterpret_cast<const char*>(intptr_t(value)); }
  bool IsFloat() const { return flags & kResultFloat; }
  bool IsText() const { return flags & kResultText; }
};

struct StandinInstance {
  StandinModule* module = nullptr;
  HostObjectHeader* rd = nullptr;
  std::vector<uint8_t> runData;
  std::vector<uint8_t> editData;
  RunInfo info{};
  bool stopped = false;  // HandleRunObject answered 1
  bool subclassed = false;
  template <typename T>
  T* As() { return reinterpret_cast<T*>(rd); }
};

struct RaisedEvent {
  HostObjectHeader* rd;
  int32_t condition;
};

struct ServiceCall {
  void* editData;
  int32_t code, p1, p2, p3;
};

class StandinRuntime {
 public:
  StandinRuntime();
  ~StandinRuntime();
  StandinRuntime(const StandinRuntime&) = delete;
  StandinRuntime& operator=(const StandinRuntime&) = delete;

  HostRunHeader* runHeader() { return &records_->header; }
  HostServices* services() { return &records_->services; }
  void* frameWindow() const { return frameWindow_; }

  // GetRunObjectDataSize, the header, then CreateRunObject with a copy of editData.
  StandinInstance* CreateInstance(StandinModule& module, const void* editData, size_t editSize,
                                  int32_t x = 0, int32_t y = 0);
  template <typename T>
  StandinInstance* CreateInstance(StandinModule& module, const T& editData, int32_t x = 0,
                                  int32_t y = 0) {
    return CreateInstance(module, &editData, sizeof editData, x, y);
  }
  // DestroyRunObject; null does nothing.
  void DestroyInstance(StandinInstance* instance);
  const std::vector<std::unique_ptr<StandinInstance>>& instances() const { return instances_; }

  // ACE calls through the routine tables, with aceNumber set and the parameters queued.
  int32_t Action(StandinInstance* in, int32_t n, std::vector<HostParam> params = {},
                 int32_t param1 = 0, int32_t param2 = 0);
  int32_t Condition(StandinInstance* in, int32_t n, std::vector<HostParam> params = {},
                    int32_t param1 = 0, int32_t param2 = 0);
  AceResult Expression(StandinInstance* in, int32_t n, std::vector<HostParam> params = {});

  // Types the last finished call asked its parameters for, in order.
  const std::vector<int32_t>& askedTypes() const { return askedTypes_; }
  // Parameters the last finished call left unread.
  size_t unreadParams() const { return unreadParams_; }

  // Events: handlers run inside GenerateEvent, re-entrantly.
  using EventHandler = std::function<void()>;
  void OnEvent(StandinInstance* in, int32_t condition, EventHandler handler);
  void ClearEventHandlers() { handlers_.clear(); }
  const std::vector<RaisedEvent>& events() const { return events_; }
  int CountEvents(StandinInstance* in, int32_t condition) const;
  void ClearEvents() { events_.clear(); }

  // One host frame: HandleRunObject of every running instance, DisplayRunObject on 2, then
  // the window messages.
  void RunFrame();
  void PumpMessages();

  // Foreign objects: a zeroed RunData carrying identifier, owned by the runtime.
  HostObjectHeader* MakeForeignObject(uint32_t identifier, size_t size);
  void SetObjectTableEntry(uint16_t index, const void* rd);

  // Calls made through HostServices::CallFunction.
  std::vector<ServiceCall> serviceCalls;
  uint32_t hostVersion = 0x0300;
  // Answers of the modules' WindowProc to messages of the frame window.
  std::vector<int32_t> windowProcAnswers;

  // Used by the host routines.
  static StandinRuntime* From(HostObjectHeader* rd);
  static StandinRuntime* FromServices(HostServices* services);
  StandinInstance* Find(HostObjectHeader* rd);
  int32_t NextActionParameter(int32_t type);
  int32_t ExpressionParameter(int32_t type, bool first);
  void Generate(HostObjectHeader* rd, int32_t condition);
  void Subclass(HostObjectHeader* rd);
  intptr_t ForwardFrameMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

 private:
  struct Records {
    HostRunHeader header;
    StandinRuntime* owner;
    HostServices services;
    StandinRuntime* servicesOwner;
  };
  struct CallFrame {
    std::vector<HostParam> params;
    size_t next = 0;
    std::vector<int32_t> types;
  };
  struct Handler {
    HostObjectHeader* rd;
    int32_t condition;
    EventHandler handler;
  };

  uint32_t CallAce(StandinInstance* in, const void* table, uint16_t count, int32_t n,
                   std::vector<HostParam> params, std::initializer_list<uint32_t> args,
                   const char* kind);
  int32_t Deliver(const HostParam& p, int32_t type);

  std::unique_ptr<Records> records_;
  std::vector<HostObjectTableEntry> objectTable_;
  std::vector<std::unique_ptr<StandinInstance>> instances_;
  std::vector<std::vector<uint8_t>> foreign_;
  std::vector<CallFrame> calls_;
  std::vector<int32_t> askedTypes_;
  size_t unreadParams_ = 0;
  std::vector<Handler> handlers_;
  std::vector<RaisedEvent> events_;
  void* frameWindow_ = nullptr;
};
