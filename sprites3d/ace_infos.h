// The AceInfo records the editor reads (host/ace_info.h), each parameter's second word
// the string id of its title.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ace_info.h"

struct AceInfoTable {
  const uint16_t* words;
  size_t wordCount;
  int32_t count;     // records in the table
  uint16_t menuRes;  // the menu its titles fall back to
};

extern const AceInfoTable kConditionInfos;
extern const AceInfoTable kActionInfos;
extern const AceInfoTable kExpressionInfos;

// The record of ACE code, or null. The host is handed the address of its code word.
const uint16_t* LookUpAceInfo(const AceInfoTable& table, int32_t code);
// The ACE whose menu id is menuId (16-bit compare), or -1.
int32_t CodeFromMenu(const AceInfoTable& table, int32_t menuId);
