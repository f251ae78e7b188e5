// Bullet's named constants (activation states, collision and body flags, constraint types
// and parameters): one handler per value, shared by every keyword with that value.
#include "extension.h"

int32_t Extension::Constant1() { return 1; }
int32_t Extension::Constant2() { return 2; }
int32_t Extension::Constant3() { return 3; }
int32_t Extension::Constant4() { return 4; }
int32_t Extension::Constant5() { return 5; }
int32_t Extension::Constant6() { return 6; }
int32_t Extension::Constant7() { return 7; }
int32_t Extension::Constant8() { return 8; }
int32_t Extension::Constant9() { return 9; }
int32_t Extension::Constant16() { return 16; }
int32_t Extension::Constant32() { return 32; }
int32_t Extension::Constant64() { return 64; }
