// The object's dynamics world: Bullet's discrete world with the few protected operations
// the object needs.
#pragma once

#include "btBulletDynamicsCommon.h"

class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  // Predictive (continuous-collision) manifolds name their bodies until the next sub-step
  // releases them; a body must not leave the world while one names it.
  void ReleasePredictiveContacts() { releasePredictiveContacts(); }

  // The constraint list in Bullet's own order (appended; a removal moves the last entry
  // into the gap), without Bullet's search for the entry: each constraint keeps its index
  // in its user constraint type, which nothing else uses. The bodies' reference lists are
  // the caller's (Extension keeps them, see constraints.cpp).
  void AddToConstraintList(btTypedConstraint* c) {
    c->setUserConstraintType(m_constraints.size());
    m_constraints.push_back(c);
  }
  // A constraint that is not in the list is left alone.
  void RemoveFromConstraintList(btTypedConstraint* c) {
    const int i = c->getUserConstraintType();
    if (i < 0 || i >= m_constraints.size() || m_constraints[i] != c) return;
    btTypedConstraint* last = m_constraints[m_constraints.size() - 1];
    m_constraints[i] = last;
    last->setUserConstraintType(i);
    m_constraints.pop_back();
    c->setUserConstraintType(-1);
  }
  static bool InConstraintList(const btTypedConstraint* c) { return c->getUserConstraintType() >= 0; }

  // Bullet's moving-body list, in its own order, without its search from the front on
  // removal (which made deleting many bodies take quadratic time): each body keeps its
  // index in the list in its third user index, which nothing else uses.
  void addRigidBody(btRigidBody* body) override {
    const int before = m_nonStaticRigidBodies.size();
    btDiscreteDynamicsWorld::addRigidBody(body);
    NoteMovingIndex(body, before);
  }
  void addRigidBody(btRigidBody* body, int group, int mask) override {
    const int before = m_nonStaticRigidBodies.size();
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    NoteMovingIndex(body, before);
  }
  void removeRigidBody(btRigidBody* body) override {
    const int i = body->getUserIndex3();
    if (i >= 0 && i < m_nonStaticRigidBodies.size() && m_nonStaticRigidBodies[i] == body) {
      btRigidBody* last = m_nonStaticRigidBodies[m_nonStaticRigidBodies.size() - 1];
      m_nonStaticRigidBodies[i] = last;
      last->setUserIndex3(i);
      m_nonStaticRigidBodies.pop_back();
    } else {
      m_nonStaticRigidBodies.remove(body);  // not entered by the add above
    }
    body->setUserIndex3(-1);
    btCollisionWorld::removeCollisionObject(body);
  }
  // Files a body again as its present kind (moving list, gravity, filter pair) where it
  // stood: Bullet's remove moves the last object into the gap and its add appends, so the
  // swap back keeps the world's order (the order of "BodyIDFromIndex(" and the loops), and
  // a body that stays a moving body keeps its place in the moving list the same way.
  void ReAddRigidBody(btRigidBody* body, int group, int mask) {
    const int index = body->getWorldArrayIndex();
    const int moving = body->getUserIndex3();
    removeRigidBody(body);
    addRigidBody(body, group, mask);
    MoveBack(body, index);
    const int nowMoving = body->getUserIndex3();
    if (moving >= 0 && moving < nowMoving && nowMoving == m_nonStaticRigidBodies.size() - 1) {
      m_nonStaticRigidBodies[moving]->setUserIndex3(nowMoving);
      m_nonStaticRigidBodies.swap(moving, nowMoving);
      body->setUserIndex3(moving);
    }
  }

  // The moving-body list as Bullet steps it.
  const btAlignedObjectArray<btRigidBody*>& MovingBodies() const { return m_nonStaticRigidBodies; }

 private:
  // The object just appended goes back to `index`, the one there to the end.
  void MoveBack(btCollisionObject* o, int index) {
    const int at = o->getWorldArrayIndex();
    if (index < 0 || index >= at || at != m_collisionObjects.size() - 1 || m_collisionObjects[at] != o)
      return;
    m_collisionObjects[index]->setWorldArrayIndex(at);
    m_collisionObjects.swap(index, at);
    o->setWorldArrayIndex(index);
  }
  void NoteMovingIndex(btRigidBody* body, int before) {
    const bool entered = m_nonStaticRigidBodies.size() == before + 1 &&
                         m_nonStaticRigidBodies[before] == body;
    body->setUserIndex3(entered ? before : -1);
  }
};
