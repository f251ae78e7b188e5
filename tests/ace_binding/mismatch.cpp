// Handlers that disagree with the table: each case must stop the build.
#include "quorvel_aces.h"

struct Recorder {
  template <quorvel_ace::Kind, int, auto>
  void Bind() {}
};

#if CASE == 1  // a handler that has no row
struct E {
  QUORVEL_HANDLER(WorldSetWind);
};
#elif CASE == 2  // a definition whose parameters differ from its row
struct E {
  QUORVEL_HANDLER(WorldSetGravity);
};
void E::WorldSetGravity(float x, float y) {}
#elif CASE == 3  // a handler declared by hand with a parameter type its row does not have
struct E {
  void WorldSetGravity(float x, int y, float z);
};
#elif CASE == 4  // a result that differs from the row's
struct E {
  float NumShapes();
};
#elif CASE == 5  // one parameter too many
struct E {
  bool ShapeIsValid(int id, int extra);
};
#endif

void BindAll() {
  Recorder r;
  quorvel_ace::BindHandlers<E>(r);
}
