// Whether the game's floats, or values made of them, are finite as Bullet will store them.
#pragma once

#include <cmath>

#include "LinearMath/btMatrix3x3.h"
#include "LinearMath/btVector3.h"

// Finite as a float: x87 code may hold a value wider until it is stored, as Bullet stores it.
inline bool Finite(float v) {
  volatile float stored = v;
  return std::isfinite(stored);
}
template <class... F>
bool Finite(float v, F... more) {
  return Finite(v) && Finite(more...);
}
inline bool Finite(const btVector3& v) { return Finite(v.x(), v.y(), v.z()); }
inline bool Finite(const btMatrix3x3& m) { return Finite(m[0]) && Finite(m[1]) && Finite(m[2]); }
