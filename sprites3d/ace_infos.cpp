#include "ace_infos.h"

namespace {

constexpr uint16_t T = kCodeText;
constexpr uint16_t N = kCodeNumber;
constexpr uint16_t kText = kAceFlagTextResult, kFloat = kAceFlagFloatResult;

#define COND(n) 26000 + n, 6000 + n, n, 0, 0
const uint16_t kConditionWords[] = {COND(0), COND(1), COND(2)};
#undef COND

#define ACT(n) 25000 + n, 5000 + n, n, 0
const uint16_t kActionWords[] = {
    ACT(0), 7, T, N, N, N, N, N, N, 5501, 5502, 5503, 5504, 5505, 5506, 5507,
    ACT(1), 1, T, 5501,
    ACT(2), 3, N, N, N, 5508, 5509, 5510,
    ACT(3), 1, N, 5511,
    ACT(4), 0,
    ACT(5), 0,
    ACT(6), 1, T, 5501,
    ACT(7), 0,
    ACT(8), 0,
    ACT(9), 1, N, 5512,
    ACT(10), 0,
    ACT(11), 0,
    ACT(12), 0,
    ACT(13), 0,
    ACT(14), 0,
    ACT(15), 1, N, 5513,
    ACT(16), 1, N, 5514,
    ACT(17), 1, N, 5515,
    ACT(18), 1, N, 5516,
    ACT(19), 1, N, 5511,
    ACT(20), 1, N, 5517,
    ACT(21), 1, N, 5518,
    ACT(22), 1, N, 5519,
    ACT(23), 4, N, N, N, N, 5520, 5521, 5522, 5523,
    ACT(24), 0,
    ACT(25), 1, N, 5509,
    ACT(26), 0,
    ACT(27), 0,
    ACT(28), 0,
    ACT(29), 1, N, 5510,
};
#undef ACT

#define EXP(n, flags) 27000 + n, 7000 + n, n, flags, 0
const uint16_t kExpressionWords[] = {
    EXP(0, 0),       EXP(1, kText),   EXP(2, 0),       EXP(3, 0),       EXP(4, kFloat),
    EXP(5, 0),       EXP(6, 0),       EXP(7, kFloat),  EXP(8, kFloat),  EXP(9, kFloat),
    EXP(10, kFloat), EXP(11, kFloat), EXP(12, kFloat), EXP(13, kFloat), EXP(14, kFloat),
    EXP(15, 0),      EXP(16, 0),
};
#undef EXP

#define TABLE(words, count, menu) {words, sizeof words / sizeof words[0], count, menu}

}  // namespace

const AceInfoTable kConditionInfos = TABLE(kConditionWords, 3, 20001);
const AceInfoTable kActionInfos = TABLE(kActionWords, 30, 20000);
const AceInfoTable kExpressionInfos = TABLE(kExpressionWords, 17, 20002);

// Steps over each record by its parameter count (5 + 2n words); never past the table.
template <typename Match>
static const uint16_t* FindRecord(const AceInfoTable& table, Match match) {
  size_t at = 0;
  for (int32_t i = 0; i < table.count && at + kAceInfoParameterCount < table.wordCount; ++i) {
    const uint16_t* r = table.words + at;
    if (match(r)) return r;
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
