/*
 * Wraps three word arrays of ACE records in tables and searches them by code or by menu id. Both
 * lookups share one linear walk and differ only in the word they match. Records vary in length, so
 * one is reached only by stepping over those before it.
 */
#include "ace_infos.h"

#include "paxtrel_aces.h"

namespace {

#include "paxtrel_ace_infos.inc"

#define TABLE(words, count, menu) {words, sizeof words / sizeof words[0], count, menu}

}  // namespace

using namespace paxtrel_ace;
const AceInfoTable kConditionInfos = TABLE(kConditionWords, kConditionCount, kConditionMenuResource);
const AceInfoTable kActionInfos = TABLE(kActionWords, kActionCount, kActionMenuResource);
const AceInfoTable kExpressionInfos = TABLE(kExpressionWords, kExpressionCount, kExpressionMenuResource);

// Steps over each record by its parameter count (5 + 2n words); never past the table.
template <typename Match>
static const uint16_t* FindRecord(const AceInfoTable& table, Match match) {
  size_t at = 0;
  for (int32_t i = 0; i < table.count && at + kAceInfoParameterCount < table.wordCount; ++i) {
    const uint16_t* r = table.words + at;
    if (match(r)) return r;
    // A record with 2 parameters is 5 + 2 * 2 = 9 words long, so the next one starts 9 words on.
    at += AceInfoWords(r[kAceInfoParameterCount]);
  }
  return nullptr;
}

const uint16_t* LookUpAceInfo(const AceInfoTable& table, int32_t code) {
  return FindRecord(table, [code](const uint16_t* r) { return r[kAceInfoCode] == code; });
}

int32_t CodeFromMenu(const AceInfoTable& table, int32_t menuId) {
  const uint16_t* r =
      FindRecord(table, [menuId](const uint16_t* r) { return r[kAceInfoMenuId] == uint16_t(menuId); });
  return r ? r[kAceInfoCode] : -1;
}
