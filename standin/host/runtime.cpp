/*
 * Plays the host for run-time modules: it hands them a header of host routines, creates and
 * destroys their objects, and calls their action, condition and expression routines. The header's
 * routines get from an object's record back to its runtime through From. Parameters travel on a
 * stack of CallFrames: CallAce pushes one, the parameter routines read the top one, and CallAce
 * pops it and keeps what was asked. Events run their handlers before the raising routine returns,
 * so calls can nest. Messages of the shared frame window go to the newest runtime, then to its
 * subclassed instances.
 */
#include "runtime.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "checked_call.h"

static const char kWindowProperty[] = "HxStandinRunData";
static const char kFrameClass[] = "HxStandinFrame";
static const char kRuntimeProperty[] = "HxStandinRuntime";
static const uint32_t kApplicationId = 0x00A11CE5;
static const int32_t kExpressionToken = 0x5EED;  // the host's opaque expression argument

HostParam HostParam::Int(int32_t v) {
  HostParam p;
  p.kind = Kind::Int;
  p.i = v;
  return p;
}
HostParam HostParam::Float(float v) {
  HostParam p;
  p.kind = Kind::Float;
  p.f = v;
  return p;
}
HostParam HostParam::Text(std::string v) {
  HostParam p;
  p.kind = Kind::Text;
  p.text = std::move(v);
  return p;
}
HostParam HostParam::Address(const void* a) {
  HostParam p;
  p.kind = Kind::Address;
  p.address = a;
  return p;
}

float AceResult::AsFloat() const {
  float f;
  // Reads the same 32 bits as a float, with no conversion: 0x3FC00000 gives 1.5. Meaningful only
  // when IsFloat is true.
  std::memcpy(&f, &value, sizeof f);
  return f;
}

// --- the host's routines -------------------------------------------------------------

static int32_t HX_CALL HostGenerateEvent(HostObjectHeader* rd, int32_t condition, int32_t) {
  if (StandinRuntime* rt = StandinRuntime::From(rd)) rt->Generate(rd, condition);
  return 0;
}

static int32_t HX_CALL HostGetActionParameter(HostObjectHeader* rd, int32_t type, int32_t) {
  StandinRuntime* rt = StandinRuntime::From(rd);
  return rt ? rt->NextActionParameter(type) : 0;
}

static int32_t HX_CALL HostGetExpressionParameter(HostObjectHeader* rd, int32_t type,
                                                  int32_t token) {
  StandinRuntime* rt = StandinRuntime::From(rd);
  if (token != kExpressionToken) StandinFail("expression parameter asked with a foreign token");
  // true rewinds to the first parameter; HostGetNextExpressionParameter passes false and goes on
  // from the current place.
  return rt ? rt->ExpressionParameter(type, true) : 0;
}

static int32_t HX_CALL HostGetNextExpressionParameter(HostObjectHeader* rd, int32_t type,
                                                      int32_t token) {
  StandinRuntime* rt = StandinRuntime::From(rd);
  if (token != kExpressionToken) StandinFail("expression parameter asked with a foreign token");
  return rt ? rt->ExpressionParameter(type, false) : 0;
}

static int32_t HX_CALL HostSubclassWindow(HostObjectHeader* rd, int32_t, int32_t) {
  if (StandinRuntime* rt = StandinRuntime::From(rd)) rt->Subclass(rd);
  return 0;
}

// The services routines get no record to find their runtime by: they use the newest live
// one, which also receives the shared frame window's messages.
static std::vector<StandinRuntime*>& LiveRuntimes() {
  static std::vector<StandinRuntime*> live;
  return live;
}
static StandinRuntime* Newest() { return LiveRuntimes().empty() ? nullptr : LiveRuntimes().back(); }

static uint32_t HX_CALL HostGetVersion() {
  StandinRuntime* rt = Newest();
  return rt ? rt->hostVersion : 0;
}

static int32_t HX_CALL HostCallFunction(void* editData, int32_t code, int32_t p1, int32_t p2,
                                        int32_t p3) {
  if (StandinRuntime* rt = Newest()) rt->serviceCalls.push_back(ServiceCall{editData, code, p1, p2, p3});
  return 0;
}

static LRESULT CALLBACK FrameWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* rt = reinterpret_cast<StandinRuntime*>(GetPropA(hwnd, kRuntimeProperty));
  if (rt) {
    intptr_t answer = rt->ForwardFrameMessage(hwnd, msg, wParam, lParam);
    // A nonzero answer from a module replaces the default handling; zero falls through to
    // DefWindowProcA.
    if (answer) return answer;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// --- runtime ---------------------------------------------------------------------------

// One frame window for the whole process, never destroyed: hiding or destroying a shown
// top-level window costs seconds under a display without a window manager.
static void* SharedFrameWindow() {
  // The lambda runs once, on the first call; later runtimes get the same window back.
  static HWND frame = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kFrameClass;
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, kFrameClass, "stand-in frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             0, 0, 800, 600, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) StandinFail("cannot create the frame window");
    ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
  }();
  return frame;
}

StandinRuntime::StandinRuntime() : records_(new Records()), objectTable_(0x10000) {
  // Clears the pointers first, so a routine slot that is not filled in below stays null.
  std::memset(records_.get(), 0, sizeof(Records));
  records_->owner = this;
  records_->servicesOwner = this;
  LiveRuntimes().push_back(this);
  HostRunHeader& h = records_->header;
  h.applicationId = kApplicationId;
  h.GenerateEvent = HostGenerateEvent;
  h.GetActionParameter = HostGetActionParameter;
  h.GetExpressionParameter = HostGetExpressionParameter;
  h.GetNextExpressionParameter = HostGetNextExpressionParameter;
  h.SubclassWindow = HostSubclassWindow;
  h.instance = GetModuleHandleA(nullptr);
  h.services = &records_->services;
  h.windowPropertyName = kWindowProperty;
  // The header keeps this raw pointer, so objectTable_ must never grow or be reassigned. Its
  // 0x10000 entries cover the whole uint16_t index range.
  h.objectTable = objectTable_.data();
  HostServices& s = records_->services;
  s.GetVersion = HostGetVersion;
  s.CallFunction = HostCallFunction;
  s.imageFilterManager = &records_->services;  // opaque to the modules; hxcore ignores it

  HWND frame = HWND(SharedFrameWindow());
  // Replaces the property set by an earlier runtime, so frame messages now go to this one.
  SetPropA(frame, kRuntimeProperty, this);
  frameWindow_ = frame;
  h.frameWindow = frame;
}

// Destroys instances from the back while the records and the live-list entry still exist, because
// DestroyRunObject may call host routines. DestroyInstance erases each entry, which is what ends
// the loop.
StandinRuntime::~StandinRuntime() {
  while (!instances_.empty()) DestroyInstance(instances_.back().get());
  auto& live = LiveRuntimes();
  // Must come before the Newest calls below; otherwise the window property could be set to the
  // runtime that is going away.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (Newest())
    SetPropA(HWND(frameWindow_), kRuntimeProperty, Newest());
  else
    RemovePropA(HWND(frameWindow_), kRuntimeProperty);
  PumpMessages();
}

StandinRuntime* StandinRuntime::From(HostObjectHeader* rd) {
  if (!rd || !rd->runHeader) return nullptr;
  // header is the first member of Records, so its address is also the address of the whole record.
  return reinterpret_cast<Records*>(rd->runHeader)->owner;
}

StandinRuntime* StandinRuntime::FromServices(HostServices* services) {
  if (!services) return nullptr;
  // services lies inside Records, so its offset is subtracted to reach the start. The pointer must
  // therefore come from a runtime's own records.
  auto* base = reinterpret_cast<uint8_t*>(services) - offsetof(Records, services);
  return reinterpret_cast<Records*>(base)->servicesOwner;
}

StandinInstance* StandinRuntime::Find(HostObjectHeader* rd) {
  for (auto& in : instances_)
    if (in->rd == rd) return in.get();
  return nullptr;
}

StandinInstance* StandinRuntime::CreateInstance(StandinModule& module, const void* editData,
                                                size_t editSize, int32_t x, int32_t y) {
  auto in = std::make_unique<StandinInstance>();
  in->module = &module;
  in->info = module.Info();
  uint32_t size = module.Call("GetRunObjectDataSize", {0, 0});
  // The record must at least hold the common header, and 1048576 bytes is the largest size
  // accepted.
  if (size < sizeof(HostObjectHeader) || size > (1u << 20)) {
    StandinFail(module.path() + ": implausible RunData size " + std::to_string(size));
    return nullptr;
  }
  in->runData.assign(size, 0);
  in->rd = reinterpret_cast<HostObjectHeader*>(in->runData.data());
  // The module receives this record in CreateRunObject, so the header link must be in place first:
  // From depends on it.
  in->rd->runHeader = runHeader();
  in->rd->identifier = in->info.identifier;
  in->rd->x = x;
  in->rd->y = y;
  if (editData && editSize)
    in->editData.assign(static_cast<const uint8_t*>(editData),
                        static_cast<const uint8_t*>(editData) + editSize);
  CreationRecord creation{};
  creation.x = x;
  creation.y = y;
  StandinInstance* raw = in.get();
  // Listed before CreateRunObject runs, so that a SubclassWindow call made during creation can
  // find the instance. The raw pointer stays good because the vector moves only the unique_ptr,
  // not the instance.
  instances_.push_back(std::move(in));
  module.Call("CreateRunObject",
              {Word(raw->rd), Word(raw->editData.empty() ? nullptr : raw->editData.data()),
               Word(&creation)});
  return raw;
}

void StandinRuntime::DestroyInstance(StandinInstance* instance) {
  if (!instance) return;
  auto it = std::find_if(instances_.begin(), instances_.end(),
                         [&](const auto& p) { return p.get() == instance; });
  if (it == instances_.end()) return;
  // Runs while the instance is still listed, so host routines called from it can still find the
  // record.
  instance->module->Call("DestroyRunObject", {Word(instance->rd), 0});
  // Holds the instance until the function ends, so its memory is freed only after the list entry
  // is gone.
  std::unique_ptr<StandinInstance> keep = std::move(*it);
  instances_.erase(it);
}

// Common path of Action, Condition and Expression. It checks the number, queues the parameters,
// calls the routine and then publishes askedTypes and unreadParams. A call rejected by the checks
// leaves both at the values of the previous call.
uint32_t StandinRuntime::CallAce(StandinInstance* in, const void* table, uint16_t count,
                                 int32_t n, std::vector<HostParam> params,
                                 std::initializer_list<uint32_t> args, const char* kind) {
  if (!in || !table) {
    StandinFail(std::string(kind) + " call without an instance or a routine table");
    return 0;
  }
  // Numbers start at 0: with a count of 3, only 0 to 2 pass.
  if (n < 0 || n >= count) {
    StandinFail(std::string(kind) + " " + std::to_string(n) + " is outside the object's " +
                std::to_string(count));
    return 0;
  }
  auto routine = static_cast<void* const*>(table)[n];
  in->rd->aceNumber = n;
  // Each call gets its own frame, so an event handler that starts another call does not use up the
  // parameters of the outer one.
  calls_.push_back(CallFrame{std::move(params), 0, {}});
  std::string what = std::string(kind) + " " + std::to_string(n);
  uint32_t result = CheckedCall(routine, args, what.c_str());
  CallFrame done = std::move(calls_.back());
  calls_.pop_back();
  // Published when a call ends, so after nested calls the outer one, which finishes last, sets the
  // final values.
  askedTypes_ = std::move(done.types);
  // With 3 parameters and next at 1, 2 are left unread. For expressions next counts from the
  // latest rewind.
  unreadParams_ = done.params.size() - std::min(done.next, done.params.size());
  return result;
}

int32_t StandinRuntime::Action(StandinInstance* in, int32_t n, std::vector<HostParam> params,
                               int32_t param1, int32_t param2) {
  // A null instance passes a null table, which CallAce reports instead of reading through the
  // pointer.
  return int32_t(CallAce(in, in ? in->info.actionRoutines : nullptr,
                         in ? in->info.actionCount : 0, n, std::move(params),
                         {Word(in ? in->rd : nullptr), Word(param1), Word(param2)}, "action"));
}

int32_t StandinRuntime::Condition(StandinInstance* in, int32_t n, std::vector<HostParam> params,
                                  int32_t param1, int32_t param2) {
  return int32_t(CallAce(in, in ? in->info.conditionRoutines : nullptr,
                         in ? in->info.conditionCount : 0, n, std::move(params),
                         {Word(in ? in->rd : nullptr), Word(param1), Word(param2)},
                         "condition"));
}

AceResult StandinRuntime::Expression(StandinInstance* in, int32_t n,
                                     std::vector<HostParam> params) {
  AceResult r;
  // Cleared beforehand so that the flags read afterwards come from this call and not from an
  // earlier expression.
  if (in) in->rd->resultFlags = 0;
  r.value = int32_t(CallAce(in, in ? in->info.expressionRoutines : nullptr,
                            in ? in->info.expressionCount : 0, n, std::move(params),
                            {Word(in ? in->rd : nullptr), Word(kExpressionToken)},
                            "expression"));
  if (in) r.flags = in->rd->resultFlags;
  return r;
}

// Packs a parameter into the 32 bits a host routine returns. Numbers follow the type the module
// asks for; text and addresses ignore it.
int32_t StandinRuntime::Deliver(const HostParam& p, int32_t type) {
  switch (p.kind) {
    case HostParam::Kind::Int:
      if (type == kParamFloat) {
        // An integer asked for as a float is converted and sent as float bits: 3 becomes
        // 0x40400000.
        float f = float(p.i);
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
      }
      return p.i;
    case HostParam::Kind::Float:
      if (type == kParamFloat) {
        int32_t bits;
        std::memcpy(&bits, &p.f, 4);
        return bits;
      }
      // Truncates toward zero: 2.75 arrives as 2 and -2.75 as -2.
      return int32_t(p.f);
    case HostParam::Kind::Text:
      // The pointer refers to text held in the CallFrame, so it is valid only until that call
      // ends. Nested calls do not move it: when calls_ grows, the parameter buffers are handed
      // over, not copied.
      return int32_t(intptr_t(p.text.c_str()));
    case HostParam::Kind::Address:
      return int32_t(intptr_t(p.address));
  }
  return 0;
}

int32_t StandinRuntime::NextActionParameter(int32_t type) {
  if (calls_.empty()) {
    StandinFail("GetActionParameter outside an ACE call");
    return 0;
  }
  CallFrame& f = calls_.back();
  // Noted before the check below, so askedTypes also shows a request that found no parameter left.
  f.types.push_back(type);
  if (f.next >= f.params.size()) {
    StandinFail("GetActionParameter asked for more parameters than the call has");
    return 0;
  }
  return Deliver(f.params[f.next++], type);
}

int32_t StandinRuntime::ExpressionParameter(int32_t type, bool first) {
  if (calls_.empty()) {
    StandinFail("expression parameter asked outside an ACE call");
    return 0;
  }
  CallFrame& f = calls_.back();
  // Restarts the parameters but not the types: asking first, next, first again records three types
  // and leaves next at 1.
  if (first) f.next = 0;
  f.types.push_back(type);
  if (f.next >= f.params.size()) {
    StandinFail("expression asked for more parameters than the call has");
    return 0;
  }
  return Deliver(f.params[f.next++], type);
}

void StandinRuntime::OnEvent(StandinInstance* in, int32_t condition, EventHandler handler) {
  // A null instance registers for events raised with a null record; it does not match every
  // object.
  handlers_.push_back(Handler{in ? in->rd : nullptr, condition, std::move(handler)});
}

int StandinRuntime::CountEvents(StandinInstance* in, int32_t condition) const {
  return int(std::count_if(events_.begin(), events_.end(), [&](const RaisedEvent& e) {
    return e.rd == (in ? in->rd : nullptr) && e.condition == condition;
  }));
}

void StandinRuntime::Generate(HostObjectHeader* rd, int32_t condition) {
  // Recorded before the handlers run, so a handler that calls CountEvents sees the event it is
  // answering.
  events_.push_back(RaisedEvent{rd, condition});
  // Handlers may add handlers or raise further events: run a snapshot.
  std::vector<EventHandler> run;
  for (auto& h : handlers_)
    if (h.rd == rd && h.condition == condition) run.push_back(h.handler);
  for (auto& h : run) h();
}

void StandinRuntime::Subclass(HostObjectHeader* rd) {
  StandinInstance* in = Find(rd);
  if (!in) {
    StandinFail("SubclassWindow for a RunData the host did not create");
    return;
  }
  // Byte offset from the start of the RunData to a 32-bit count, which is followed by that many
  // 4-byte window handles.
  uint32_t offset = rd->windowListOffset;
  if (offset < sizeof(HostObjectHeader) || offset + 4 > in->runData.size()) {
    StandinFail("SubclassWindow with a window list outside the RunData");
    return;
  }
  uint32_t count;
  std::memcpy(&count, in->runData.data() + offset, 4);
  // The 64-bit product matters: in 32 bits, a count of 0x40000000 times 4 would wrap to 0 and
  // pass. A count of 3 needs 16 bytes from the offset.
  if (offset + 4 + 4ull * count > in->runData.size()) {
    StandinFail("SubclassWindow with a window list longer than the RunData");
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    HWND w;
    std::memcpy(&w, in->runData.data() + offset + 4 + 4 * i, 4);
    // Ties each window to its object's record under the name the header publishes as
    // windowPropertyName.
    SetPropA(w, kWindowProperty, rd);
  }
  in->subclassed = true;
}

intptr_t StandinRuntime::ForwardFrameMessage(void* window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam) {
  std::vector<StandinInstance*> targets;
  for (auto& in : instances_)
    if (in->subclassed) targets.push_back(in.get());
  for (StandinInstance* in : targets) {
    void* proc = in->module->Proc("WindowProc");
    if (!proc) continue;
    int32_t answer = int32_t(CheckedCall(
        proc, {Word(runHeader()), Word(window), message, Word(wParam), Word(lParam)},
        "WindowProc"));
    // Only draw-item answers are kept, zeros included, so this must come before the early return.
    if (message == WM_DRAWITEM) windowProcAnswers.push_back(answer);
    // The first nonzero answer ends the round; instances later in the list do not see the message.
    if (answer) return answer;
  }
  return 0;
}

void StandinRuntime::RunFrame() {
  // Works on a list taken at the start, so an instance created during this frame first runs in the
  // next one.
  std::vector<StandinInstance*> running;
  for (auto& in : instances_)
    if (!in->stopped) running.push_back(in.get());
  for (StandinInstance* in : running) {
    uint32_t r = in->module->Call("HandleRunObject", {Word(in->rd)});
    // A stopped instance is skipped by later frames but stays listed, and if subclassed it still
    // receives frame messages.
    if (r == 1) in->stopped = true;
    if (r == 2) in->module->Call("DisplayRunObject", {Word(in->rd)});
  }
  PumpMessages();
}

void StandinRuntime::PumpMessages() {
  MSG msg;
  // The null window takes messages for every window of this thread; the loop returns once the
  // queue is empty rather than waiting.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

HostObjectHeader* StandinRuntime::MakeForeignObject(uint32_t identifier, size_t size) {
  if (size < sizeof(HostObjectHeader)) size = sizeof(HostObjectHeader);
  // Growing foreign_ moves the inner vectors but not their buffers, so records returned earlier
  // keep their addresses.
  foreign_.emplace_back(size, 0);
  auto* rd = reinterpret_cast<HostObjectHeader*>(foreign_.back().data());
  rd->runHeader = runHeader();
  rd->identifier = identifier;
  return rd;
}

void StandinRuntime::SetObjectTableEntry(uint16_t index, const void* rd) {
  objectTable_[index].object = static_cast<HostObjectHeader*>(const_cast<void*>(rd));
}
