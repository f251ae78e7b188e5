// What the host's editor reads about an action, condition or expression: the AceInfo
// record, its parameter codes and flags, and the menu item ids that lead to it.
#pragma once

#include <cstddef>
#include <cstdint>

// An AceInfo record: 16-bit words menu id, text id, number, flags, parameter count, then
// one code per parameter and one word more per parameter (the OpenGL objects put the
// title's string id there, Quorvel 0). Records of a kind lie back to back; the host is
// handed the address of the number word and reads from there on.
constexpr int kAceInfoMenuId = 0;
constexpr int kAceInfoTextId = 1;
constexpr int kAceInfoCode = 2;
constexpr int kAceInfoFlags = 3;
constexpr int kAceInfoParameterCount = 4;
constexpr int kAceInfoParameterTypes = 5;
// Words of a record with n parameters.
constexpr size_t AceInfoWords(size_t n) { return 5 + 2 * n; }

// Codes of action and condition parameters.
constexpr uint16_t kCodeObject = 1;
constexpr uint16_t kCodeNumber = 22;  // integer or float
constexpr uint16_t kCodeColour = 24;
constexpr uint16_t kCodeFile = 40;
constexpr uint16_t kCodeText = 45;
// Of expression parameters.
constexpr uint16_t kExprCodeNumber = 1;
constexpr uint16_t kExprCodeText = 3;

// Flags: an expression's result type; a condition that the game evaluates (one the object
// raises itself has none).
constexpr uint16_t kAceFlagTextResult = 1;
constexpr uint16_t kAceFlagFloatResult = 2;
constexpr uint16_t kConditionNotTriggered = 0x220;

// Menu item ids: the kind's base + the ACE's number.
constexpr int32_t kActionMenuBase = 25000;
constexpr int32_t kConditionMenuBase = 26000;
constexpr int32_t kExpressionMenuBase = 27000;
// In the order actions, conditions, expressions.
constexpr int32_t kAceMenuBases[3] = {kActionMenuBase, kConditionMenuBase, kExpressionMenuBase};
