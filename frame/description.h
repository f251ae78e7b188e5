// The module's one record of its actions, conditions and expressions, built from the
// JSON description: the AceInfo words the host reads, the routine tables it calls, the
// handler tables the dispatch uses, float flags, result types and the icon.
#pragma once

#include <cstdint>
#include <vector>

#include "ace_info.h"
#include "handlers.h"
#include "host_records.h"
#include "host_surface.h"
#include "json.h"

// Expression result types.
constexpr int8_t kReturnsInteger = 0;
constexpr int8_t kReturnsFloat = 1;
constexpr int8_t kReturnsText = 2;

// Quorvel's AceInfo records (host/ace_info.h) carry a zero word for each parameter's title:
// the editor asks for parameter titles through the title exports instead.

// The host's count fields are 16-bit: a kind never has more ACEs than this.
constexpr int32_t kMaxAceCount = 0xFFFF;
// A record's count word is read as signed by its readers.
constexpr int32_t kMaxAceParameters = 0x7FFF;

uint16_t ReadParameterType(const char* typeText);
uint16_t ReadExpressionParameterType(const char* typeText);
int8_t ReadReturnType(const char* returnsText);

class ExtensionDescription {
  JsonArena arena_;  // the tree's arrays; first, so that it outlives document

 public:
  // Builds everything from the description text (read in place, kept by the caller) and
  // binds each handler of the list whose signature agrees with its ACE's entry.
  ExtensionDescription(HostServices* services, char* text, HandlerList handlers);
  ExtensionDescription(const ExtensionDescription&) = delete;
  ExtensionDescription& operator=(const ExtensionDescription&) = delete;

  int32_t Count(AceKind kind) const { return counts_[int(kind)]; }
  // The record of ACE code of a kind, or null when code is outside the kind's count.
  const uint16_t* FindAceInfo(AceKind kind, int32_t code) const {
    if (code < 0 || code >= counts_[int(kind)]) return nullptr;
    return Infos(kind).data() + offsets_[int(kind)][size_t(code)];
  }
  // The ACE's JSON entry (JsonEmptyNode outside the count).
  const JsonNode& AceNode(AceKind kind, int32_t code) const;
  // The handler an ACE of this entry must have to be bound.
  HandlerSignature ExpectedSignature(AceKind kind, int32_t code, bool* bindable) const;
  HandlerThunk Handler(AceKind kind, int32_t code) const {
    if (code < 0 || code >= counts_[int(kind)]) return nullptr;
    return (kind == AceKind::Action      ? actionHandlers
            : kind == AceKind::Condition ? conditionHandlers
                                         : expressionHandlers)[size_t(code)];
  }
  int16_t FloatFlags(AceKind kind, int32_t code) const {
    if (code < 0 || code >= counts_[int(kind)]) return 0;
    return (kind == AceKind::Action      ? actionFloatFlags
            : kind == AceKind::Condition ? conditionFloatFlags
                                         : expressionFloatFlags)[size_t(code)];
  }
  const std::vector<uint16_t>& Infos(AceKind kind) const {
    return kind == AceKind::Action      ? actionInfos
           : kind == AceKind::Condition ? conditionInfos
                                        : expressionInfos;
  }

  JsonNode document;
  std::vector<uint16_t> actionInfos;
  std::vector<uint16_t> conditionInfos;
  std::vector<uint16_t> expressionInfos;
  std::vector<const void*> actionRoutines;  // count + 1 entries, the last null
  std::vector<const void*> conditionRoutines;
  std::vector<const void*> expressionRoutines;
  std::vector<HandlerThunk> actionHandlers;
  std::vector<HandlerThunk> conditionHandlers;
  std::vector<HandlerThunk> expressionHandlers;
  std::vector<int8_t> expressionReturnTypes;
  std::vector<int16_t> actionFloatFlags;
  std::vector<int16_t> conditionFloatFlags;
  std::vector<int16_t> expressionFloatFlags;
  HostSurface icon;

 private:
  void ReadIcon(HostServices* services);
  void BuildKind(AceKind kind, const JsonNode& list);
  void Bind(HandlerList handlers);
  std::vector<HandlerThunk>& HandlersOf(AceKind kind);

  const JsonNode* lists_[3] = {&JsonEmptyNode, &JsonEmptyNode, &JsonEmptyNode};
  int32_t counts_[3] = {0, 0, 0};
  // Word offset of each record in its kind's infos, so finding one is constant time.
  std::vector<uint32_t> offsets_[3];
};
