// Quorvel's golden counts, what its shipped description holds; every test of the module
// reads them from here.
#pragma once

#include <cstdint>

namespace quorvel_counts {

// In the order actions, conditions, expressions.
constexpr int32_t kAces[3] = {246, 75, 455};
constexpr int32_t kActions = kAces[0], kConditions = kAces[1], kExpressions = kAces[2];
constexpr int32_t kTriggeredConditions = 44;
constexpr int32_t kFloatExpressions = 321, kIntegerExpressions = 133, kTextExpressions = 1;
// The ACEs with a handler, every other row being a placeholder.
constexpr int32_t kHandled[3] = {202, 71, 323};
// Items of the editor's menus: expression 200 is offered twice.
constexpr int32_t kMenuItems[3] = {202, 71, 324};

}  // namespace quorvel_counts
