// The one deferral of re-entrant work.
//
// Game events run inside Bullet's step (evaluation events), inside ray tests, and inside
// the object's own loops, and may call any handler: delete bodies, reset the world, make
// new bodies. Bullet must never have an object removed or freed under its feet, so every
// path that raises events or deletes opens a BusyScope; while one is open, changes of
// world membership and frees are queued here instead of done. The game sees everything
// else at once: ids, maps, counts, selections and links change in the call that asked.
// When the outermost scope closes, the queue runs in this order until it is empty:
// constraint removals, body removals (with their frees), parked shapes and meshes, body
// adds, the body actions' refreshes (shape swaps, re-adds, bounds), then constraint adds.
#pragma once

#include <cstddef>
#include <vector>

class Extension;
class btCollisionShape;
class btRigidBody;
class btTriangleMesh;
class btTypedConstraint;

// A body Bullet must file again (its kind or filter changed), with the kind Bullet holds it
// as (BodyKind), or -1 when it was added meanwhile, as it is now.
struct PendingReAdd {
  btRigidBody* body;
  int heldAs;
};

// A body's new collision shape: swapped in, the body's pairs cleaned, its bounds updated.
struct PendingShape {
  btRigidBody* body;
  btCollisionShape* shape;
};

struct DeferredWork {
  std::vector<btTypedConstraint*> constraintRemovals;  // removed when added, then freed
  std::vector<btRigidBody*> bodyRemovals;  // removed when added, then freed with their records
  std::vector<btCollisionShape*> parkedShapes;  // left by "World - Reset": freed after the bodies
  std::vector<btTriangleMesh*> parkedMeshes;    // and these after the shapes
  std::vector<btRigidBody*> bodyAdds;
  // Refreshes asked by the body actions (body_actions.cpp); a body deleted meanwhile is
  // skipped.
  std::vector<PendingShape> shapeSwaps;
  std::vector<PendingReAdd> bodyReAdds;
  std::vector<btRigidBody*> boundsUpdates;
  // Into the world's constraint list only: the bodies' reference lists change at once.
  std::vector<btTypedConstraint*> constraintAdds;

  bool Empty() const {
    return constraintRemovals.empty() && bodyRemovals.empty() && parkedShapes.empty() &&
           parkedMeshes.empty() && bodyAdds.empty() && shapeSwaps.empty() &&
           bodyReAdds.empty() && boundsUpdates.empty() && constraintAdds.empty();
  }
};

// Makes room for `extra` more entries, growing geometrically; false when memory ran out.
// Creation paths call it for the lists a later deletion appends to, so that a deletion
// never needs memory.
template <class Vector>
bool EnsureRoom(Vector& v, size_t extra) {
  size_t need = v.size() + extra;
  if (need <= v.capacity()) return true;
  try {
    v.reserve(need > 2 * v.capacity() ? need : 2 * v.capacity());
    return true;
  } catch (...) {
    return false;
  }
}

// Open while anything walks Bullet's lists or raises events; nests.
class BusyScope {
 public:
  explicit BusyScope(Extension& e);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Extension& e_;
};

// Runs the queued work now; only the closing of the outermost scope calls it.
void RunDeferredWork(Extension& e);
