/*
 * Turns the JSON description into the flat tables that the host reads and the dispatch uses. The
 * constructor loads the icon, builds the three kinds and binds the handlers last, because binding
 * compares each handler with the finished records. Within a kind, the routines, handlers, float
 * flags and record offsets are all indexed by the same ACE number, so they must be filled in step.
 */
#include "description.h"

#include <windows.h>

#include <cstring>

#include "dispatch.h"
#include "loading.h"

static const char* const kTextTypes[] = {"Text", "String"};
static const char* const kFileTypes[] = {"Filename", "File"};
static const char* const kNumberTypes[] = {"Float", "Integer"};
static const char* const kColourTypes[] = {"Color", "Colour"};

template <size_t N>
static bool IsOneOf(const char* text, const char* const (&names)[N]) {
  for (const char* name : names)
    if (JsonKeyEquals(text, name)) return true;
  return false;
}

// An unknown type name gives 0. The parameter still keeps its place in the record, and
// ExpectedSignature then leaves it as a plain Word.
uint16_t ReadParameterType(const char* t) {
  if (IsOneOf(t, kTextTypes)) return kCodeText;
  if (IsOneOf(t, kFileTypes)) return kCodeFile;
  if (IsOneOf(t, kNumberTypes)) return kCodeNumber;
  if (JsonKeyEquals(t, "Object")) return kCodeObject;
  if (IsOneOf(t, kColourTypes)) return kCodeColour;
  return 0;
}

// Expressions know only text and numbers. Other types give 0, and Frame::Expression passes 0 to
// the handler for them without asking the host.
uint16_t ReadExpressionParameterType(const char* t) {
  if (IsOneOf(t, kTextTypes)) return kExprCodeText;
  if (IsOneOf(t, kNumberTypes)) return kExprCodeNumber;
  return 0;
}

// The comparison is exact, including case, and any other text counts as Integer.
int8_t ReadReturnType(const char* t) {
  if (std::strcmp(t, "Integer") == 0) return kReturnsInteger;
  if (std::strcmp(t, "Float") == 0) return kReturnsFloat;
  if (std::strcmp(t, "Text") == 0 || std::strcmp(t, "String") == 0) return kReturnsText;
  return kReturnsInteger;
}

ExtensionDescription::ExtensionDescription(HostServices* services, char* text,
                                           HandlerList handlers)
    : document(JsonDocument(text, &arena_)) {
  ReadIcon(services);
  BuildKind(AceKind::Action, document.Find("Actions"));
  BuildKind(AceKind::Condition, document.Find("Conditions"));
  BuildKind(AceKind::Expression, document.Find("Expressions"));
  Bind(handlers);
}

void ExtensionDescription::ReadIcon(HostServices* services) {
  // An icon that already has a size is kept.
  if (icon.GetWidth() >= 1 || !services || !services->imageFilterManager) return;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // A result of 1 means that this method owns the bytes and must delete them below; 0 means there
  // is no data to use.
  int from = LoadJSON(&data, &size, "png", 101);
  if (from != 0 && size > 0) {
    if (HostMemoryFile* file = CreateMemoryFile()) {
      uint8_t* buffer = file->Reserve(size) ? file->GetBuffer() : nullptr;
      if (buffer) {
        std::memcpy(buffer, data, size);
        uint32_t filter = kPngFilterId;
        ImportImage(services->imageFilterManager, file, &icon, &filter, 0);
      }
      // The file is released on each path, also when Reserve or GetBuffer failed.
      file->slots->Release(file);
    }
  }
  if (from == 1) delete[] data;
  // Magenta reads the same in RGB and BGR order, so the byte order does not matter here.
  if (icon.HasAlpha() == 0) icon.SetTransparentColour(0xFF00FF);
}

std::vector<HandlerThunk>& ExtensionDescription::HandlersOf(AceKind kind) {
  return kind == AceKind::Action      ? actionHandlers
         : kind == AceKind::Condition ? conditionHandlers
                                      : expressionHandlers;
}

void ExtensionDescription::BuildKind(AceKind kind, const JsonNode& list) {
  const int k = int(kind);
  const bool expression = kind == AceKind::Expression;
  const int32_t count = list.count < kMaxAceCount ? list.count : kMaxAceCount;
  const uint16_t base = uint16_t(kAceMenuBases[k]);
  std::vector<uint16_t>& infos = kind == AceKind::Action      ? actionInfos
                                 : kind == AceKind::Condition ? conditionInfos
                                                              : expressionInfos;
  std::vector<const void*>& routines = kind == AceKind::Action      ? actionRoutines
                                       : kind == AceKind::Condition ? conditionRoutines
                                                                    : expressionRoutines;
  std::vector<int16_t>& flags = kind == AceKind::Action      ? actionFloatFlags
                                : kind == AceKind::Condition ? conditionFloatFlags
                                                             : expressionFloatFlags;
  const void* routine = kind == AceKind::Action ? reinterpret_cast<const void*>(&Frame::Action)
                        : kind == AceKind::Condition
                            ? reinterpret_cast<const void*>(&Frame::Condition)
                            : reinterpret_cast<const void*>(&Frame::Expression);
  // The pointer refers to a node of document, or to the empty node, so document must not be
  // changed once it has been built.
  lists_[k] = &list;
  counts_[k] = count;
  routines.assign(size_t(count) + 1, nullptr);
  // Entries stay null until Bind fills them, and the dispatch answers 0 for an ACE whose handler
  // is null.
  HandlersOf(kind).assign(size_t(count), nullptr);
  flags.reserve(size_t(count));
  offsets_[k].reserve(size_t(count));
  if (expression) expressionReturnTypes.reserve(size_t(count));

  for (int32_t n = 0; n < count; ++n) {
    const JsonNode& ace = list.At(n);
    routines[size_t(n)] = routine;
    // Taken before the record's words are added, so it marks the first of them. A record has 5 +
    // 2p words: after one with two parameters and one with none, the offsets are 0 and 9 and the
    // next is 14.
    offsets_[k].push_back(uint32_t(infos.size()));
    uint16_t aceFlags = 0;
    if (kind == AceKind::Condition) {
      aceFlags = ace.Find("Triggered").value.word != 0 ? 0 : kConditionNotTriggered;
    } else if (expression) {
      int8_t r = ReadReturnType(ace.Find("Returns").String());
      expressionReturnTypes.push_back(r);
      aceFlags = r == kReturnsFloat ? kAceFlagFloatResult : r == kReturnsText ? kAceFlagTextResult : 0;
    }
    const JsonNode& params = ace.Find("Parameters");
    const int32_t p = params.count < kMaxAceParameters ? params.count : kMaxAceParameters;
    // Action 3 with two parameters becomes base + 3, base + 3, 3, 0, 2, then two type words and
    // two zero words.
    infos.insert(infos.end(), {uint16_t(base + n), uint16_t(base + n), uint16_t(n), aceFlags,
                               uint16_t(p)});
    uint32_t floatBits = 0;
    for (int32_t j = 0; j < p; ++j) {
      const JsonNode& q = params.At(j);
      // A parameter may be an object with a "Type" key or a list whose first element is the type.
      const char* type = (q.type == kJsonObject ? q.Find("Type") : q.At(0)).String();
      infos.push_back(expression ? ReadExpressionParameterType(type) : ReadParameterType(type));
      // Integer, Float, Float sets bits 1 and 2, which gives 6. The type code is the same for both
      // number types, so this bit alone tells them apart. The limit on j keeps the shift within
      // the width of the word.
      if (j < 32 && JsonKeyEquals(type, "Float")) floatBits |= 1u << j;
    }
    flags.push_back(int16_t(uint16_t(floatBits & 0xFFFF)));
    infos.insert(infos.end(), size_t(p), uint16_t(0));
  }
}

const JsonNode& ExtensionDescription::AceNode(AceKind kind, int32_t code) const {
  if (code < 0 || code >= counts_[int(kind)]) return JsonEmptyNode;
  return lists_[int(kind)]->At(code);
}

HandlerSignature ExtensionDescription::ExpectedSignature(AceKind kind, int32_t code,
                                                         bool* bindable) const {
  // Starting from an empty signature gives the unused parameter slots a fixed value. An unknown
  // ACE or one with too many parameters returns with bindable false.
  HandlerSignature s{};
  *bindable = false;
  const uint16_t* r = FindAceInfo(kind, code);
  if (!r) return s;
  int16_t p = int16_t(r[kAceInfoParameterCount]);
  if (p < 0 || p > kMaxHandlerParams) return s;
  uint16_t floats = uint16_t(FloatFlags(kind, code));
  s.count = uint8_t(p);
  for (int i = 0; i < p; ++i) {
    uint16_t c = r[kAceInfoParameterTypes + i];
    bool isFloat = (floats >> i) & 1;
    // Word remains for colours and for types without a code.
    HandlerParam kindOf = HandlerParam::Word;
    if (kind == AceKind::Expression) {
      if (c == kExprCodeNumber) kindOf = isFloat ? HandlerParam::Float : HandlerParam::Int;
      if (c == kExprCodeText) kindOf = HandlerParam::Text;
    } else if (c == kCodeNumber) {
      kindOf = isFloat ? HandlerParam::Float : HandlerParam::Int;
    } else if (c == kCodeText || c == kCodeFile) {
      kindOf = HandlerParam::Text;
    } else if (c == kCodeObject) {
      kindOf = HandlerParam::Object;
    }
    s.params[i] = kindOf;
  }
  if (kind == AceKind::Action) {
    s.result = HandlerResult::Void;
  } else if (kind == AceKind::Condition) {
    s.result = HandlerResult::Bool;
  } else {
    int8_t t = expressionReturnTypes[size_t(code)];
    s.result = t == kReturnsFloat ? HandlerResult::Float
               : t == kReturnsText ? HandlerResult::Text
                                   : HandlerResult::Int;
  }
  *bindable = true;
  return s;
}

void ExtensionDescription::Bind(HandlerList handlers) {
  for (size_t i = 0; i < handlers.count; ++i) {
    const HandlerBinding& b = handlers.bindings[i];
    bool bindable = false;
    HandlerSignature expected = ExpectedSignature(b.kind, b.number, &bindable);
    // A mismatch leaves the entry as it was, without a message. When two bindings fit the same
    // ACE, the later one wins.
    if (bindable && b.thunk && expected == b.signature)
      HandlersOf(b.kind)[size_t(b.number)] = b.thunk;
  }
}
