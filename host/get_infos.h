// GetInfos, the host's first question to every module: the interface it speaks and the
// module's build number.
#pragma once

#include <cstdint>

constexpr int32_t GetInfosAnswer(int32_t code, int32_t buildNumber) {
  switch (code) {
    case 0: return 0x300;
    case 2: return 0x100;
    case 6: return 2;
    case 7: return buildNumber;
    default: return 0;
  }
}
