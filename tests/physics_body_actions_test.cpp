// Body actions, white-box: closed forms of impulses, forces, inertia, friction, gravity and
// damping; kind changes that Bullet would not follow (the re-add); filter changes on bodies
// already touching; pose setters on static, kinematic, sleeping and active bodies; shape
// swaps under a resting body; floats that are not finite; and the same actions from inside
// a step and from inside a manifold walk.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "btBulletDynamicsCommon.h"
#include "linked_quorvel.h"
#include "physics/aligned.h"
#include "physics/bodies.h"
#include "physics/dispatcher.h"
#include "physics/dynamics_world.h"
#include "physics/link.h"
#include "twin_world.h"

namespace {

// Every block Bullet (and the object) frees is overwritten, so that a read of a freed body
// shows. Installed before anything is allocated through Bullet.
void* Allocate(size_t size) {
  // The 16 bytes in front of the block hold its size, which Poison needs to know how much to
  // overwrite. The header takes 16 bytes rather than the few a size_t needs, so the returned
  // pointer stays as aligned as the one malloc gave. When malloc fails, null goes back and no
  // header is written.
  auto* p = static_cast<size_t*>(std::malloc(size + 16));
  if (!p) return nullptr;
  p[0] = size;
  return reinterpret_cast<char*>(p) + 16;
}
void Poison(void* block) {
  // Null has to be turned away first, because the header is found by stepping back from the block.
  if (!block) return;
  // The block must have come from Allocate: its header lies 16 bytes before it, and that address,
  // not the block's own, is what free must get.
  auto* p = reinterpret_cast<size_t*>(static_cast<char*>(block) - 16);
  std::memset(block, 0xDD, p[0]);
  std::free(p);
}
// Runs while the globals are initialised; the comma expression drops the call's result and yields
// true. Both functions go in together, since a block from another allocator would have no header
// for Poison to read.
const bool kPoisoned = (aligned::SetRawAllocator(Allocate, Poison), true);

using namespace qa;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Double, so that the expected values computed from it add no float rounding of their own to what
// the tolerances must cover.
constexpr double kStep = 1.0 / 60;

// One sub-step per update (the time step is Bullet's own fixed step).
QuorvelEditData World(float gravityY) {
  // Starts from the common test record and changes just the Y gravity and the time step. With this
  // step 60 updates make one second, which the closed forms and the waiting times below count on.
  QuorvelEditData r = QuorvelRecord();
  r.gravity[1] = gravityY;
  r.timeStep = 1.0f / 60;
  return r;
}

// Contact points between two bodies in the dispatcher's manifolds.
int Contacts(Extension& e, int32_t a, int32_t b) {
  // The bodies are compared by address with those in the manifolds, so the ids are looked up anew
  // at each call and a deleted body's old pointer is not kept.
  const btCollisionObject* A = e.FindBody(a);
  const btCollisionObject* B = e.FindBody(b);
  int n = 0;
  for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    // Which of the two bodies comes first in a manifold is Bullet's choice, so both orders count.
    if ((m->getBody0() == A && m->getBody1() == B) || (m->getBody0() == B && m->getBody1() == A))
      n += m->getNumContacts();
  }
  // Bullet also keeps points with a small positive distance, so a count above 0 says that the pair
  // is in contact range, not that the bodies penetrate.
  return n;
}

// The body hit first by a ray straight down from (x, 50, z), or -1; as a ray cast of the
// same frame would see the world.
int32_t HitBelow(Extension& e, float x, float z) {
  // The ray spans y from 50 to -50, so a body outside that range is not found. The callback keeps
  // Bullet's default filter, so a body with mask 0 would not be hit either.
  btCollisionWorld::ClosestRayResultCallback ray(btVector3(x, 50, z), btVector3(x, -50, z));
  // The broadphase picks the candidates by their stored bounding boxes before any shape is tested.
  // A body that was moved without its box being updated is therefore missed at its new place,
  // which is what the pose tests look for.
  e.world->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
  // A miss and a hit on an object without a record both end as -1.
  const BodyRecord* r = ray.hasHit() ? Extension::RecordOf(ray.m_collisionObject) : nullptr;
  return r ? r->id : -1;
}

// Bodies a small sphere at p touches, as a query of the same frame would find them.
std::vector<int32_t> Touching(Extension& e, const btVector3& p) {
  struct Collect : btCollisionWorld::ContactResultCallback {
    std::vector<int32_t> ids;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
      // The probe may be reported on either side, so both sides are looked up and one without a
      // record adds nothing. A body with several contact points appears several times, which does
      // not matter to Has.
      for (const btCollisionObjectWrapper* w : {a, b})
        if (const BodyRecord* r = Extension::RecordOf(w->getCollisionObject())) ids.push_back(r->id);
      return 0;
    }
  } collect;
  btSphereShape probeShape(0.1f);
  // The probe is not added to the world. contactTest takes its bounding box and asks the
  // broadphase for overlaps, so this query, like the ray, depends on the stored boxes being up to
  // date.
  btCollisionObject probe;
  probe.setCollisionShape(&probeShape);
  probe.getWorldTransform().setOrigin(p);
  e.world->contactTest(&probe, collect);
  return collect.ids;
}

bool Has(const std::vector<int32_t>& ids, int32_t id) {
  for (int32_t i : ids)
    if (i == id) return true;
  return false;
}

// --- closed forms -------------------------------------------------------------------------

class BodyClosedForms : public QuorvelWhiteBoxTest {};

TEST_F(BodyClosedForms, CentralImpulseGivesImpulseOverMassAlongTheLinearFactor) {
  QuorvelCalls q = New(World(0));
  const int32_t ball = q.Sphere(1);
  struct Row {
    btVector3 impulse, factor, velocity;
  };
  const Row rows[] = {{{4, 0, 6}, {1, 1, 1}, {2, 0, 3}},
                      {{4, 0, 6}, {1, 0, 1}, {2, 0, 3}},
                      {{4, 8, 6}, {1, 0, 1}, {2, 0, 3}},
                      {{4, 8, 6}, {0.5f, 1, 0}, {1, 4, 0}}};
  for (const Row& r : rows) {
    // The new body becomes the selected one, and the two actions below work on the selection. The
    // bodies of all rows lie on top of each other, which does no harm because this test runs no
    // update and so no collision.
    const int32_t body = q.Body(ball, 0, 0, 0, 2);
    // The factor has to be written before the impulse: Bullet multiplies by it when the impulse
    // arrives and does not rescale a velocity that is already there.
    q.Act(action::BodySetLinearFactor, {F(r.factor.x()), F(r.factor.y()), F(r.factor.z())});
    q.Act(action::BodyApplyCentralImpulse, {F(r.impulse.x()), F(r.impulse.y()), F(r.impulse.z())});
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityX, {I(body)}), r.velocity.x(), 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityY, {I(body)}), r.velocity.y(), 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityZ, {I(body)}), r.velocity.z(), 1e-6);
  }
}

// Box of half extents (1, 2, 3) and mass 6: inertia (26, 20, 10). Bullet updates the world
// inertia only when it integrates; the rotation and mass setters update it at once.
TEST_F(BodyClosedForms, TorqueImpulseUsesTheInertiaOfThePresentRotationAndMass_StaleInertia) {
  QuorvelCalls q = New(World(0));
  const int32_t box = q.Box(1, 2, 3);
  struct Row {
    const char* what;
    float roll;                   // at creation, degrees about Z
    std::vector<float> rotation;  // Set Rotation, when given
    std::vector<float> massData;  // Set Mass Data, when given
    btVector3 torque, spin;
  };
  // Spin is torque over the inertia about the world axis. A quarter turn about Z brings the body's
  // Y axis, inertia 20, onto world X, so a torque of 2 gives 0.1; with the unturned inertia 26 it
  // would give 0.0769. In the last row the inertia goes from 10 to 1, so a torque of 5 gives 5
  // instead of 0.5.
  const Row rows[] = {
      {"as made", 0, {}, {}, {0, 0, 5}, {0, 0, 0.5f}},
      {"made rolled 90", 90, {}, {}, {2, 0, 0}, {0.1f, 0, 0}},
      {"set rotation yaw 90 (was 0.0769)", 0, {90, 0, 0}, {}, {2, 0, 0}, {0.1f, 0, 0}},
      {"set mass data (was 0.5)", 0, {}, {6, 1, 1, 1}, {0, 0, 5}, {0, 0, 5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // At creation the turn about Z is the last of the three angles, while Set Rotation takes it
    // first; that is why the two quarter-turn rows write it in different places and still expect
    // the same spin.
    const int32_t body = q.Body(box, 0, 0, 0, 6, 0, 0, r.roll);
    // These expressions give the inverse inertia along the body's own axes, so the body made
    // rolled by 90 degrees still reads 1/26 for X. Only the world inertia, seen through the torque
    // below, depends on the rotation.
    EXPECT_NEAR(q.Float(expression::BodyInertiaX, {I(body)}), 1.0 / 26, 1e-7);
    EXPECT_NEAR(q.Float(expression::BodyInertiaY, {I(body)}), 1.0 / 20, 1e-7);
    EXPECT_NEAR(q.Float(expression::BodyInertiaZ, {I(body)}), 1.0 / 10, 1e-7);
    // An empty vector means that the row leaves this action out. No row uses both, so each setter
    // has to refresh the world inertia by itself. No update runs in between to do it for them.
    if (!r.rotation.empty())
      q.Act(action::BodySetRotation, {F(r.rotation[0]), F(r.rotation[1]), F(r.rotation[2])});
    if (!r.massData.empty())
      q.Act(action::BodySetMassData,
            {F(r.massData[0]), F(r.massData[1]), F(r.massData[2]), F(r.massData[3])});
    q.Act(action::BodyApplyTorqueImpulse, {F(r.torque.x()), F(r.torque.y()), F(r.torque.z())});
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityX, {I(body)}), r.spin.x(), 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityY, {I(body)}), r.spin.y(), 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityZ, {I(body)}), r.spin.z(), 1e-6);
  }
}

// Sphere of radius 1 and mass 2 (inertia 0.8): forces and torques act for one step, then
// are cleared.
TEST_F(BodyClosedForms, ForcesAndTorquesActForOneUpdate) {
  QuorvelCalls q = New(World(0));
  const int32_t body = q.Body(q.Sphere(1), 0, 0, 0, 2);
  q.Act(action::BodyApplyCentralForce, {F(12), F(0), F(0)});
  // The first three floats are the force and the last three the point relative to the centre. The
  // point (1, 0, 0) crossed with the force (0, 0, 6) gives a torque of (0, -6, 0), hence the
  // negative Y spin expected below.
  q.Act(action::BodyApplyForce, {F(0), F(0), F(6), F(1), F(0), F(0)});
  q.Act(action::BodyApplyTorque, {F(0), F(0), F(0.8f)});
  // In numbers: 12 / 2 / 60 = 0.1 along X, 6 / 2 / 60 = 0.05 along Z, a spin of -6 / 0.8 / 60 =
  // -0.125 about Y and 1 / 60 about Z.
  const double v[3] = {12 / 2.0 * kStep, 0, 6 / 2.0 * kStep};
  const double w[3] = {0, -6 / 0.8 * kStep, 0.8 / 0.8 * kStep};
  // The second update must leave the same velocities as the first. Had the forces stayed on the
  // body, X would read 0.2 after it.
  for (int update = 0; update < 2; ++update) {
    SCOPED_TRACE(update);
    q.Update();
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityX, {I(body)}), v[0], 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityY, {I(body)}), v[1], 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyLinearVelocityZ, {I(body)}), v[2], 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityX, {I(body)}), w[0], 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityY, {I(body)}), w[1], 1e-6);
    EXPECT_NEAR(q.Float(expression::BodyAngularVelocityZ, {I(body)}), w[2], 1e-6);
  }
}

// Box half 0.5, mass 1, friction 1 on a ground of friction 0.5 (combined 0.5), gravity 10,
// pushed at 5: it stops after v0^2 / (2 mu g) - v0 dt / 2.
TEST_F(BodyClosedForms, SlidingBoxStopsAfterTheFrictionDistance) {
  QuorvelCalls q = New(World(-10));
  // The ground's top lies at y = 0, and its half width of 50 leaves the box, which starts at x =
  // -20, far from the edge. The last argument is the friction.
  q.Body(q.Box(50, 1, 50), 0, -1, 0, 0, 0, 0, 0, 0.5f);
  const int32_t box = q.Body(q.Box(0.5f, 0.5f, 0.5f), -20, 0.5f, 0, 1, 0, 0, 0, 1);
  // Lets the contact settle before the push, and the start position is read after it, so that
  // settling does not enter the measured distance.
  q.Update(30);
  const float start = q.BodyX(box);
  q.Act(action::BodySetLinearVelocity, {F(5), F(0), F(0)});
  // Friction slows the box by 0.5 * 10 = 5 per second each second, so it stops after about 60
  // updates; 120 leave a wide margin.
  q.Update(120);
  EXPECT_NEAR(q.Float(expression::BodyLinearVelocityX, {I(box)}), 0, 1e-3) << "stopped";
  // 25 / 10 = 2.5, less 5 / 60 / 2 = 0.0417, gives 2.4583. The second term comes from Bullet
  // reducing the velocity before it moves the body, so every step covers a little less than the
  // continuous formula says. The tolerance of 2 percent is about 0.049.
  const double expected = 25.0 / (2 * 0.5 * 10) - 5 * kStep / 2;
  EXPECT_NEAR(q.BodyX(box) - start, expected, 0.02 * expected);
}

// Semi-implicit Euler from rest: g dt^2 N(N+1)/2.
TEST_F(BodyClosedForms, BodyGravityAndDampingFollowTheirClosedForms) {
  QuorvelCalls q = New(World(-10));
  const int32_t ball = q.Sphere(0.5f);
  const int32_t own = q.Body(ball, 0, 100, 0, 1);
  // Acts on the body just made. It has to stand before the next creation, which moves the
  // selection on; the same holds for the block of setters after the damped body.
  q.Act(action::BodySetGravity, {F(0), F(-2), F(0)});
  const int32_t world = q.Body(ball, 5, 100, 0, 1);
  const int32_t damped = q.Body(ball, 10, 100, 0, 1);
  q.Act(action::BodySetGravity, {F(0), F(0), F(0)});
  // Bullet scales the velocity by (1 - damping) to the power of the time step, so 60 steps of 1/60
  // leave exactly one factor of 0.5: 10 becomes 5 and the spin of 4 becomes 2. The body has no
  // gravity, so that nothing else changes its velocity.
  q.Act(action::BodySetLinearDamping, {F(0.5f)});
  q.Act(action::BodySetAngularDamping, {F(0.5f)});
  q.Act(action::BodySetLinearVelocity, {F(10), F(0), F(0)});
  q.Act(action::BodySetAngularVelocity, {F(0), F(4), F(0)});
  q.Update(60);
  EXPECT_NEAR(100 - q.BodyY(own), 2 * kStep * kStep * 60 * 61 / 2, 1e-4);    // 1.0167
  EXPECT_NEAR(100 - q.BodyY(world), 10 * kStep * kStep * 60 * 61 / 2, 1e-3);  // 5.0833
  EXPECT_NEAR(q.Float(expression::BodyLinearVelocityX, {I(damped)}), 5.0, 1e-3);
  EXPECT_NEAR(q.Float(expression::BodyAngularVelocityY, {I(damped)}), 2.0, 1e-3);
}

// --- kind changes -------------------------------------------------------------------------

// Bullet files a body by the kind it had when added: a mass-0 body given mass never moved,
// one made kinematic kept the dynamic filter and touched static bodies. The re-add files it
// as its new kind.
class BodyKindChanges : public QuorvelWhiteBoxTest {
 protected:
  // The base class is set up first, as New comes from it. The ground's top is at y = 0, so a cube
  // of half extent 0.5 that has come to rest on it reads a height of 0.5 in the tests below.
  void SetUp() override {
    QuorvelWhiteBoxTest::SetUp();
    q = std::make_unique<QuorvelCalls>(New(World(-10)));
    ground = q->Body(q->Box(20, 1, 20), 0, -1, 0, 0);
    cube = q->Box(0.5f, 0.5f, 0.5f);
  }
  void Select(int32_t id) const { q->Act(action::BodySelect, {I(id)}); }
  // Checks what the expressions tell of a body's kind together with the filter it is filed under.
  // Bullet files dynamic bodies with group 1 and mask -1, static and kinematic ones with group 2
  // and mask -3, which is -1 without bit 2. Two bodies of group 2 therefore refuse each other, and
  // a dynamic one meets both kinds.
  void Kind(int32_t id, bool isStatic, bool kinematic, bool dynamic, int group, int mask) const {
    EXPECT_EQ(q->Cond(condition::BodyIsStatic, {I(id)}), isStatic);
    EXPECT_EQ(q->Cond(condition::BodyIsKinematic, {I(id)}), kinematic);
    EXPECT_EQ(q->Cond(condition::BodyIsDynamic, {I(id)}), dynamic);
    EXPECT_EQ(q->Int(expression::BodyInternalCollisionGroup, {I(id)}), group);
    EXPECT_EQ(q->Int(expression::BodyInternalCollisionMask, {I(id)}), mask);
  }
  float GravityY(int32_t id) const { return q->Float(expression::BodyGravityY, {I(id)}); }
  std::unique_ptr<QuorvelCalls> q;
  int32_t ground = -1, cube = -1;
};

TEST_F(BodyKindChanges, StaticGivenMassFallsOnceWokenAndLandsOnTheGround_KindKeptFromTheAdd) {
  // Both passes run in the fixture's one world, where the first body remains; x = -3 and x = 3
  // keep the two apart.
  for (bool byFlags : {false, true}) {
    SCOPED_TRACE(byFlags ? "static flag cleared" : "mass data");
    // By flags: a dynamic body flagged static is filed static; clearing the flag again
    // is the way back.
    const int32_t body = q->Body(cube, byFlags ? 3.0f : -3.0f, 3, 0, byFlags ? 1.0f : 0.0f);
    if (byFlags) {
      // Flag 1 is Bullet's static object flag and 2 the kinematic one. The body keeps its mass of
      // 1 under the flag, so clearing the flag is enough to make it dynamic again.
      q->Act(action::BodySetCollisionFlags, {I(1)});
      Kind(body, true, false, false, 2, -3);
      EXPECT_EQ(q->Int(expression::BodyActivationState, {I(body)}), 2) << "filed static: asleep";
      q->Act(action::BodySetCollisionFlags, {I(0)});
      EXPECT_EQ(GravityY(body), -10.0f) << "its own gravity kept";
    } else {
      EXPECT_EQ(GravityY(body), 0.0f) << "Bullet gives static bodies none";
      // 1/6 is the inertia of a cube with side 1 and mass 1, so the body tumbles and rests like
      // one that was created dynamic.
      q->Act(action::BodySetMassData, {F(1), F(1.0f / 6), F(1.0f / 6), F(1.0f / 6)});
      EXPECT_EQ(GravityY(body), -10.0f) << "the world's, having none of its own";
    }
    Kind(body, false, false, true, 1, -1);
    q->Update(30);
    // Exact equality is right here: Bullet does not integrate a sleeping body, so not even the
    // last bit of its height may change in 30 updates.
    EXPECT_EQ(q->BodyY(body), 3.0f) << "nothing wakes it";
    EXPECT_TRUE(q->Cond(condition::BodyIsSleeping, {I(body)}));
    // State 1 is Bullet's active state. The fall of 2.5 units under gravity 10 takes about 0.71
    // seconds, 43 updates, so 120 also cover the settling.
    q->Act(action::BodySetActivationState, {I(1)});
    q->Update(120);
    EXPECT_NEAR(q->BodyY(body), 0.5f, 0.02f) << "on the ground, not through it";
    EXPECT_GT(Contacts(Ext(*q), body, ground), 0);
  }
}

TEST_F(BodyKindChanges, DynamicMadeStaticStopsAndCarriesWhatLandsOnIt_KindKeptFromTheAdd) {
  const int32_t body = q->Body(cube, 0, 3, 0, 1);
  // The body is caught in mid-air with a downward speed. After the change it has to stay at this
  // height exactly, which fails if it is still integrated with the speed it had.
  q->Update(10);
  const float y = q->BodyY(body);
  q->Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
  Kind(body, true, false, false, 2, -3);
  EXPECT_EQ(q->Int(expression::BodyActivationState, {I(body)}), 2) << "asleep, as Bullet's add makes it";
  EXPECT_EQ(q->Float(expression::BodyMass, {I(body)}), 0.0f);
  // Dropped from 3 above, the cube comes to rest two half extents above the static one, at y + 1.
  // It shows that moving bodies collide with the body under its new kind.
  const int32_t dropped = q->Body(cube, 0, y + 3, 0, 1);
  q->Update(120);
  EXPECT_EQ(q->BodyY(body), y);
  EXPECT_NEAR(q->BodyY(dropped), y + 1, 0.02f);
}

TEST_F(BodyKindChanges, KinematicTouchesNoStaticBodyAndBackToDynamicLands_KindKeptFromTheAdd) {
  // Sunk into the ground.
  const int32_t body = q->Body(cube, 0, 0.3f, 0, 1);
  // A gravity that differs from the world's -10 is set before the changes of kind: Bullet's add
  // gives a dynamic body the world's gravity, so a lost value would show as -10 below.
  q->Act(action::BodySetGravity, {F(0), F(-2), F(0)});
  q->Act(action::BodySetCollisionFlags, {I(2)});
  Kind(body, false, true, false, 2, -3);
  q->Update(30);
  // The cube reaches 0.2 into the ground and yet has no contact, since its mask -3 lacks the bit
  // of the ground's group 2.
  EXPECT_EQ(Contacts(Ext(*q), body, ground), 0) << "was 4 with the dynamic filter";
  EXPECT_EQ(q->BodyY(body), 0.3f);
  // A dynamic body still lands on it.
  const int32_t dropped = q->Body(cube, 0, 3, 0, 1);
  q->Update(120);
  // The kinematic cube's top is at 0.3 + 0.5 = 0.8, and the dropped cube's centre another 0.5
  // above that.
  EXPECT_NEAR(q->BodyY(dropped), 1.3f, 0.02f);
  Select(body);
  q->Act(action::BodySetCollisionFlags, {I(0)});
  Kind(body, false, false, true, 1, -1);
  EXPECT_EQ(GravityY(body), -2.0f) << "its own gravity kept";
  // Put beside the cube that was lying on it, and above the ground, so that it lands on the ground
  // alone. With its own gravity of 2 the fall of 3.5 units takes about 112 updates, well within
  // the 240 below.
  q->Act(action::BodySetPosition, {F(5), F(4), F(0)});
  q->Act(action::BodySetActivationState, {I(1)});  // it may have gone to sleep as a kinematic body
  q->Update(240);
  EXPECT_NEAR(q->BodyY(body), 0.5f, 0.02f);
  EXPECT_GT(Contacts(Ext(*q), body, ground), 0);
}

TEST_F(BodyKindChanges, FilterChosenByTheGameIsKeptThroughAChangeOfKind) {
  const int32_t body = q->Body(cube, 0, 3, 0, 1);
  // Once written by the game, the mask 7 stays through each change of kind, while the group, not
  // yet written, still follows the kind and becomes 2. After the group is written as well, neither
  // of them moves.
  q->Act(action::BodySetInternalCollisionMask, {I(0x7)});
  q->Act(action::BodySetCollisionFlags, {I(2)});
  Kind(body, false, true, false, 2, 7);
  q->Act(action::BodySetInternalCollisionGroup, {I(0x10)});
  q->Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
  // Mass 0 adds the static flag to the kinematic one, so both conditions hold. Getting back to
  // dynamic takes two writes: the flags to 0 and a mass above 0.
  Kind(body, true, true, false, 16, 7);
  q->Act(action::BodySetCollisionFlags, {I(0)});
  q->Act(action::BodySetMassData, {F(1), F(1), F(1), F(1)});
  Kind(body, false, false, true, 16, 7);
}

// The array order follows the re-adds; every object is still a live body of the map, once.
TEST_F(BodyKindChanges, ReAddsKeepTheWorldsListsWhole) {
  Extension& e = Ext(*q);
  std::vector<int32_t> bodies;
  // Starts with bodies of both kinds in turn, mass 1 for even i and 0 for odd i, so that the
  // changes below go in both directions.
  for (int i = 0; i < 6; ++i) bodies.push_back(q->Body(cube, 2.0f * i, 3, 0, i % 2 ? 0.0f : 1.0f));
  for (int round = 0; round < 3; ++round)
    for (int32_t id : bodies) {
      Select(id);
      // Over the three rounds each body gets the flags 0, 1 and 2 once, in an order that depends
      // on its id, so the changes of neighbouring bodies interleave.
      q->Act(action::BodySetCollisionFlags, {I((id + round) % 3)});
      q->Act(action::BodySetInternalCollisionMask, {I(-1)});
    }
  EXPECT_EQ(e.world->getNumCollisionObjects(), 7);
  int moving = 0;
  for (int i = 0; i < e.world->getNumCollisionObjects(); ++i) {
    btCollisionObject* o = e.world->getCollisionObjectArray()[i];
    // Bullet removes an object by the index stored in it, so an index that does not match the
    // place would make a later removal take out another object.
    EXPECT_EQ(o->getWorldArrayIndex(), i);
    EXPECT_EQ(e.FindBody(Extension::RecordOf(o)->id), o);
    // Kinematic bodies count as moving here: Bullet keeps a body in its non-static list unless the
    // static flag is set.
    if (!o->isStaticObject()) ++moving;
  }
  EXPECT_EQ(e.world->getNonStaticRigidBodies().size(), moving);
  q->Update(60);
}

// --- the world's order --------------------------------------------------------------------

// The manifolds of the dispatcher, in its order, each with its number of contacts.
std::vector<std::pair<const btPersistentManifold*, int>> Manifolds(const Extension& e) {
  std::vector<std::pair<const btPersistentManifold*, int>> out;
  for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
    // The count is kept beside the address because a manifold made anew has no points before the
    // next narrow phase. Equal lists thus mean that the old manifolds are still there, in the same
    // order, even if memory was used again.
    out.emplace_back(m, m->getNumContacts());
  }
  return out;
}

// The re-add appended the body and Bullet moved the last one into its place: after one
// write to body 1, "BodyIDFromIndex(" and the loops walked [0 4 2 3 1], and a moving body
// made kinematic went to the end of the moving list. A write of the filter the body already
// had was re-added all the same and dropped the body's contacts.
class BodyWorldOrder : public QuorvelWhiteBoxTest {};

TEST_F(BodyWorldOrder, KindAndFilterWritesKeepEveryBodyInItsPlace_ReAddMovedTheBodyToTheEnd) {
  struct Row {
    const char* what;
    int32_t body;  // 0 the static ground, 1 to 4 boxes resting on it
    int32_t action;
    std::vector<float> params;
    bool changes;  // the body's kind or filter
  };
  // The rows marked false write a value that leaves kind and filter as they are, and they must
  // leave pairs and manifolds untouched. Mass 2 and flag 4 do change the body, but not the way
  // Bullet files it.
  const Row rows[] = {
      {"mass 0: static", 1, action::BodySetMassData, {0, 0, 0, 0}, true},
      {"mass 2: still dynamic", 1, action::BodySetMassData, {2, 1, 1, 1}, false},
      {"the ground given mass: dynamic", 0, action::BodySetMassData, {1, 1, 1, 1}, true},
      {"flags 2: kinematic", 1, action::BodySetCollisionFlags, {2}, true},
      {"flags 1: static", 2, action::BodySetCollisionFlags, {1}, true},
      {"flags 4: still dynamic", 1, action::BodySetCollisionFlags, {4}, false},
      {"group 4", 1, action::BodySetInternalCollisionGroup, {4}, true},
      {"group 1, as it is", 1, action::BodySetInternalCollisionGroup, {1}, false},
      {"the ground's group 2, as it is", 0, action::BodySetInternalCollisionGroup, {2}, false},
      {"mask 0", 3, action::BodySetInternalCollisionMask, {0}, true},
      {"mask -1, as it is", 1, action::BodySetInternalCollisionMask, {-1}, false},
      {"mask 0x1ffff: -1 in 16 bits, as it is", 1, action::BodySetInternalCollisionMask, {0x1ffff}, false},
  };
  for (int16_t broadphase : {0, 1})
    for (bool inside : {false, true})
      for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.what << (broadphase ? ", sweep and prune" : ", tree")
                                        << (inside ? ", inside a scope" : ""));
        QuorvelEditData record = World(-10);
        record.broadphase = broadphase;
        QuorvelCalls q = New(record);
        Extension& e = Ext(q);
        q.Body(q.Box(20, 1, 20), 0, -1, 0, 0);
        const int32_t cube = q.Box(0.5f, 0.5f, 0.5f);
        // The boxes stand at x = -4.5, -1.5, 1.5 and 4.5, two units of air between them, so each
        // one touches the ground and nothing else. That gives the four manifolds asserted below.
        // The ids run from 0 to 4 in the order of the world's array.
        for (int i = 0; i < 4; ++i) q.Body(cube, 3.0f * i - 4.5f, 0.5f, 0, 1);
        q.Update(20);
        const auto manifolds = Manifolds(e);
        ASSERT_EQ(manifolds.size(), 4u);
        const int pairs = e.broadphase->getOverlappingPairCache()->getNumOverlappingPairs();
        // This has to be a copy, not a reference: the write below may change the world's own list,
        // and the old order is compared with it afterwards.
        const btAlignedObjectArray<btRigidBody*> moving = e.world->getNonStaticRigidBodies();
        // A moving body that stays one (dynamic or kinematic).
        const bool staysMoving = r.body != 0 &&
                                 !(r.action == action::BodySetMassData && r.params[0] == 0) &&
                                 !(r.action == action::BodySetCollisionFlags && int(r.params[0]) & 1);

        // Needed because the last box made holds the selection, while the rows write to other
        // bodies.
        q.Act(action::BodySelect, {I(r.body)});
        std::vector<HostParam> p;
        // The rows store their parameters as floats, but apart from the mass data these actions
        // take integers. The largest, 0x1ffff, is 131071 and fits a float exactly.
        for (float v : r.params) p.push_back(r.action == action::BodySetMassData ? F(v) : I(int32_t(v)));
        {
          // Inside a scope, changes to Bullet's lists wait until the scope closes. The braces
          // close it before the checks, so both ways have to end in the same state; without a
          // scope the pointer is null and the write takes effect at once.
          std::unique_ptr<BusyScope> scope(inside ? new BusyScope(e) : nullptr);
          q.Act(r.action, p);
        }

        ASSERT_EQ(q.Int(expression::NumBodies), 5);
        for (int i = 0; i < 5; ++i) {
          EXPECT_EQ(q.Int(expression::BodyIDFromIndex, {I(i)}), i);
          EXPECT_EQ(e.world->getCollisionObjectArray()[i]->getWorldArrayIndex(), i);
        }
        const auto& now = e.world->getNonStaticRigidBodies();
        // The third user index of a moving body has to match its place in the moving list, also
        // for the ground after it was given mass.
        for (int i = 0; i < now.size(); ++i) EXPECT_EQ(now[i]->getUserIndex3(), i) << "moving " << i;
        // Rows in which the body enters or leaves the moving list are left out, since their list
        // rightly differs from the old one. For the rest, including the body made kinematic, the
        // order must be the same body for body.
        if (staysMoving) {
          ASSERT_EQ(now.size(), moving.size());
          for (int i = 0; i < now.size(); ++i) EXPECT_EQ(now[i], moving[i]) << "moving " << i;
        }
        // Compared before the next update, because a step may add or drop contact points of its
        // own.
        if (!r.changes) {
          EXPECT_EQ(Manifolds(e), manifolds) << "no Bullet work";
          EXPECT_EQ(e.broadphase->getOverlappingPairCache()->getNumOverlappingPairs(), pairs);
        }
        q.Update(10);
        host->DestroyInstance(q.instance());
      }
}

// --- filter changes -----------------------------------------------------------------------

// A new filter reached only new pairs: a resting box given mask 0 stayed up. Refiltered,
// the body stops (or starts) colliding with what it already overlaps from the next update.
class BodyFilterChanges : public QuorvelWhiteBoxTest {};

TEST_F(BodyFilterChanges, ResolvedPairsFollowANewFilterFromTheNextUpdate_FilterReachedNewPairsOnly) {
  enum class Ground { Static, Kinematic };
  enum class Who { Box, Ground };
  struct Row {
    const char* what;
    Ground ground;
    Who who;
    bool group;     // else the mask
    bool sleeping;  // the box, when the filter changes
  };
  // Bullet lets a pair collide only if each body's group is in the other's mask, so a 0 in the
  // group or the mask of either body is enough to refuse it. The rows try both sides and both
  // fields.
  const Row rows[] = {
      {"active box, mask 0", Ground::Static, Who::Box, false, false},
      {"active box, group 0", Ground::Static, Who::Box, true, false},
      {"sleeping box, mask 0", Ground::Static, Who::Box, false, true},
      {"static ground, mask 0", Ground::Static, Who::Ground, false, false},
      {"kinematic ground, mask 0", Ground::Kinematic, Who::Ground, false, false},
      {"kinematic ground, group 0", Ground::Kinematic, Who::Ground, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QuorvelCalls q = New(World(-10));
    // The kinematic ground is made with mass 1 and then flagged. State 4 turns off Bullet's
    // deactivation, so this ground stays active while the box rests on it.
    const int32_t ground = q.Body(q.Box(20, 1, 20), 0, -1, 0, r.ground == Ground::Static ? 0.0f : 1.0f);
    if (r.ground == Ground::Kinematic) {
      q.Act(action::BodySetCollisionFlags, {I(2)});
      q.Act(action::BodySetActivationState, {I(4)});
    }
    const int32_t box = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.5f, 0, 1);
    q.Update(20);
    const float rest = q.BodyY(box);
    ASSERT_NEAR(rest, 0.5f, 0.02f);
    ASSERT_GT(Contacts(Ext(q), box, ground), 0);
    // The box was made last and is still selected, so this puts the box to sleep and not the
    // ground.
    if (r.sleeping) q.Act(action::BodySetActivationState, {I(2)});
    q.Act(action::BodySelect, {I(r.who == Who::Box ? box : ground)});
    q.Act(r.group ? action::BodySetInternalCollisionGroup : action::BodySetInternalCollisionMask, {I(0)});
    // One update has to be enough for the contacts of a pair that was already overlapping to
    // disappear.
    q.Update();
    EXPECT_EQ(Contacts(Ext(q), box, ground), 0);
    if (r.sleeping) {
      q.Update(30);
      // With its contacts gone, nothing holds the sleeping box up, yet it must not move by a
      // single bit before it is woken.
      EXPECT_EQ(q.BodyY(box), rest) << "asleep until woken";
      q.Act(action::BodySelect, {I(box)});
      q.Act(action::BodySetActivationState, {I(1)});
    }
    q.Update(60);
    // Sixty updates of free fall under gravity 10 cover about 5 units, so -1 is passed with ease;
    // a box still carried by the ground would read 0.5.
    EXPECT_LT(q.BodyY(box), -1.0f) << "through the ground";
    host->DestroyInstance(q.instance());
  }
}

TEST_F(BodyFilterChanges, OverlappingBodiesStartCollidingWhenTheFilterAllowsIt) {
  QuorvelCalls q = New(World(0));
  const int32_t ground = q.Body(q.Box(20, 1, 20), 0, -1, 0, 0);
  // The box is sunk 0.2 into the ground and there is no gravity, so the contact is the one thing
  // that could move it. Its height stays at exactly 0.3 while the mask is 0 and rises once the
  // pair may collide.
  const int32_t box = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.3f, 0, 1);
  q.Act(action::BodySetInternalCollisionMask, {I(0)});
  q.Update(10);
  EXPECT_EQ(Contacts(Ext(q), box, ground), 0);
  EXPECT_EQ(q.BodyY(box), 0.3f);
  q.Act(action::BodySetInternalCollisionMask, {I(-1)});
  q.Update();
  EXPECT_GT(Contacts(Ext(q), box, ground), 0);
  q.Update(60);
  EXPECT_GT(q.BodyY(box), 0.45f) << "pushed out";
}

// A resting box A on the ground G, a box C on A, a box B on the ground beside: the group or
// mask written to A. The write took A out of the world and back, so every pair of A lost
// its manifold: a pair that went on touching raised End (a sleeping one for good, the
// Begin came only once it woke), "Body Touching Body" turned false, and its points were
// added again.
TEST_F(BodyFilterChanges, PairsTheFilterAllowsKeepTheirContactsRefusedOnesEndAndComeBack_WriteEndedEveryPair) {
  // The values are the ids the bodies get from the order in which they are made below, and they
  // also index the places and the twin's bodies.
  enum Body : int32_t { G = 0, A = 1, C = 2, B = 3 };
  struct Pair {
    int32_t x, y;
  };
  // B and G form the control pair: no row writes to either of them, so their contact must go on
  // undisturbed in every row.
  const Pair kPairs[] = {{A, G}, {A, C}, {B, G}};
  struct Row {
    const char* what;
    bool group;  // else the mask
    int32_t value, old;
    bool asleep;           // A and C, when written
    bool refusesGround, refusesAbove;
  };
  // The ground is filed under group 2 and the boxes under group 1. Mask 3 holds both bits; mask 1
  // lacks the ground's and mask 2 the other box's. Group 5 still contains bit 1, which the masks
  // of the ground and the box above both accept. The old value is what the refusing rows write
  // back.
  const Row rows[] = {
      {"mask 3: both still allowed", false, 3, -1, false, false, false},
      {"group 5: both still allowed", true, 5, 1, false, false, false},
      {"mask 3 asleep: both still allowed", false, 3, -1, true, false, false},
      {"mask 1: the ground refused", false, 1, -1, false, true, false},
      {"mask 2: the box above refused", false, 2, -1, false, false, true},
  };
  for (int16_t broadphase : {0, 1})
    for (bool inside : {false, true})
      for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.what << (broadphase ? ", sweep and prune" : ", tree")
                                        << (inside ? ", inside a scope" : ""));
        QuorvelEditData record = World(-10);
        record.broadphase = broadphase;
        QuorvelCalls q = New(record);
        Extension& e = Ext(q);
        // A second world with the same shapes, bodies and steps, in which no filter is written.
        // The rows that refuse nothing must end at the very same positions as this one.
        TwinWorld twin(broadphase);
        btCollisionShape* twinGround = twin.Box(20, 1, 20);
        btCollisionShape* twinCube = twin.Box(0.5f, 0.5f, 0.5f);
        const int32_t ground = q.Box(20, 1, 20), cube = q.Box(0.5f, 0.5f, 0.5f);
        const float places[][2] = {{0, -1}, {0, 0.5f}, {0, 1.5f}, {4, 0.5f}};
        for (int i = 0; i < 4; ++i) {
          q.Body(i == G ? ground : cube, places[i][0], places[i][1], 0, i == G ? 0.0f : 1.0f);
          twin.Body(i == G ? twinGround : twinCube, places[i][0], places[i][1], 0,
                    i == G ? 0.0f : 1.0f);
        }
        int update = 0;
        std::vector<std::array<int32_t, 4>> seen;  // update, condition, the pair's ids
        for (int32_t c : {0, 6, 12, 18})
          host->OnEvent(q.instance(), c, [&, c] {
            // The handler reads the counter by reference, so each event is noted under the update
            // that raised it. The condition number is copied, because the loop variable is gone by
            // the time the handler runs.
            seen.push_back({update, c, q.Int(expression::ColBody1ID), q.Int(expression::ColBody2ID)});
          });
        // How often a condition was raised for a pair in a given update, with the two ids in
        // either order.
        auto count = [&](int u, int32_t c, const Pair& p) {
          int n = 0;
          for (const auto& s : seen)
            n += s[0] == u && s[1] == c && ((s[2] == p.x && s[3] == p.y) || (s[2] == p.y && s[3] == p.x));
          return n;
        };
        // Returns the manifold's address with its number of points, so that comparing two results
        // tells whether the pair kept the same manifold; null and 0 stand for a pair without one.
        auto manifold = [&](const Pair& p) -> std::pair<const btPersistentManifold*, int> {
          for (const auto& m : Manifolds(e)) {
            const BodyRecord* x = Extension::RecordOf(m.first->getBody0());
            const BodyRecord* y = Extension::RecordOf(m.first->getBody1());
            if ((x->id == p.x && y->id == p.y) || (x->id == p.y && y->id == p.x)) return m;
          }
          return {nullptr, 0};
        };
        auto touching = [&](const Pair& p) {
          return q.Cond(condition::BodyTouchingBody, {I(p.x), I(p.y)});
        };
        auto refused = [&](const Pair& p) {
          return (p.y == G && p.x == A && r.refusesGround) || (p.y == C && r.refusesAbove);
        };
        // After the loop the counter stands at 21, so the step that follows the write is noted as
        // update 21 and events above 20 are those after the write.
        for (update = 1; update <= 20; ++update) {
          q.Update();
          twin.Step(1.0f / 60, 5);
        }
        // The checks on kept contacts mean nothing unless all three pairs touch before the write.
        for (const Pair& p : kPairs) ASSERT_TRUE(touching(p)) << p.x << "-" << p.y;
        if (r.asleep)
          for (int32_t id : {A, C}) {
            q.Act(action::BodySelect, {I(id)});
            q.Act(action::BodySetActivationState, {I(2)});
            // The twin's bodies are put to sleep as well, otherwise the two worlds would part for
            // a reason that has nothing to do with the filter.
            twin.bodies[size_t(id)]->forceActivationState(2);
          }
        std::pair<const btPersistentManifold*, int> before[3];
        for (int i = 0; i < 3; ++i) before[i] = manifold(kPairs[i]);
        const int32_t state = q.Int(expression::BodyActivationState, {I(A)});

        q.Act(action::BodySelect, {I(A)});
        const int32_t filter =
            r.group ? action::BodySetInternalCollisionGroup : action::BodySetInternalCollisionMask;
        {
          std::unique_ptr<BusyScope> scope(inside ? new BusyScope(e) : nullptr);
          q.Act(filter, {I(r.value)});
        }
        EXPECT_EQ(q.Int(expression::BodyActivationState, {I(A)}), state) << "nothing wakes it";
        for (int i = 0; i < 3; ++i)
          if (!refused(kPairs[i])) {
            // Checked before any step has run: a pair that is still allowed must hold the same
            // manifold with the same number of points, not one that the next step fills again.
            EXPECT_EQ(manifold(kPairs[i]), before[i]) << "kept: " << kPairs[i].x << "-" << kPairs[i].y;
            EXPECT_TRUE(touching(kPairs[i]));
          }

        q.Update();
        twin.Step(1.0f / 60, 5);
        EXPECT_EQ(q.Int(expression::BodyActivationState, {I(A)}), r.asleep ? 2 : state);
        for (const Pair& p : kPairs) {
          SCOPED_TRACE(testing::Message() << p.x << "-" << p.y);
          EXPECT_EQ(count(update, 0, p), 0) << "Begin";
          // A refused pair raises End once, in the first step after the write; a pair that is
          // still allowed raises nothing, not even an End and a Begin that cancel out.
          EXPECT_EQ(count(update, 6, p), refused(p) ? 1 : 0) << "End";
          EXPECT_EQ(touching(p), !refused(p));
          if (!refused(p)) {
            int penetrating = 0;
            const btPersistentManifold* m = manifold(p).first;
            // Persist is expected once per point that penetrates, so points kept at a positive
            // distance are not counted. A missing manifold counts as no points.
            for (int j = 0; m && j < m->getNumContacts(); ++j)
              penetrating += m->getContactPoint(j).getDistance() < 0;
            EXPECT_EQ(count(update, 12, p), 0) << "no point added again";
            EXPECT_EQ(count(update, 18, p), penetrating) << "Persist";
          }
        }
        ++update;

        if (r.refusesGround || r.refusesAbove) {
          // Written back: the refused pair begins with the next step, still overlapping.
          q.Act(filter, {I(r.old)});
          // In the one step without contact the box fell by about 10 / 3600, less than 0.003, so
          // the pair still overlaps and can begin again at once.
          q.Update();
          for (const Pair& p : kPairs) {
            SCOPED_TRACE(testing::Message() << p.x << "-" << p.y);
            EXPECT_EQ(count(update, 0, p), refused(p) ? 1 : 0) << "Begin";
            EXPECT_EQ(count(update, 6, p), 0) << "End";
            EXPECT_TRUE(touching(p));
          }
        } else {
          // The world goes on as if nothing was written.
          for (int i = 0; i < 30; ++i, ++update) {
            // Stepped in lockstep with the twin. Bullet starts its solver from the impulses stored
            // in the contact points, so points that were thrown away and made again would let the
            // positions drift apart; this is why the checks below ask for exact equality.
            q.Update();
            twin.Step(1.0f / 60, 5);
          }
          for (int32_t id : {A, C, B}) {
            const btVector3& o = twin.bodies[size_t(id)]->getWorldTransform().getOrigin();
            EXPECT_EQ(q.BodyX(id), o.x()) << id;
            EXPECT_EQ(q.BodyY(id), o.y()) << id;
            EXPECT_EQ(q.BodyZ(id), o.z()) << id;
          }
          for (const auto& s : seen) {
            if (s[0] > 20) {
              EXPECT_TRUE(s[1] != 0 && s[1] != 6) << "update " << s[0] << " condition " << s[1];
            }
          }
        }
        // The handlers hold references to locals of this pass, so they must be gone before those
        // locals are.
        host->ClearEventHandlers();
        host->DestroyInstance(q.instance());
      }
}

// --- pose setters -------------------------------------------------------------------------

// A kinematic body was put back by the next step; a static or sleeping body's motion state
// (so its linked record, matrix and conversions) kept the old pose for good; rays and
// queries of the same frame missed the moved body at both places.
class BodyPoseSetters : public QuorvelWhiteBoxTest {};

enum class Kind { Static, Kinematic, Sleeping, Active };
const char* Name(Kind k) {
  // Indexed by the enum's value, so a new kind needs its name at the same place in this list.
  const char* names[] = {"static", "kinematic", "sleeping", "active dynamic"};
  return names[int(k)];
}

TEST_F(BodyPoseSetters, MovedBodyIsWhereItWasPutForBulletRaysQueriesAndLinks_PoseSettersLeftBulletBehind) {
  enum class Setter { Position, PositionX, CenterOfMass };
  for (Kind kind : {Kind::Static, Kind::Kinematic, Kind::Sleeping, Kind::Active})
    for (Setter setter : {Setter::Position, Setter::PositionX, Setter::CenterOfMass}) {
      SCOPED_TRACE(testing::Message() << Name(kind) << " setter " << int(setter));
      QuorvelCalls q = New(World(0));
      Extension& e = Ext(q);
      const int32_t body = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.5f, 0, kind == Kind::Static ? 0.0f : 1.0f);
      if (kind == Kind::Kinematic) q.Act(action::BodySetCollisionFlags, {I(2)});
      if (kind == Kind::Sleeping) q.Act(action::BodySetActivationState, {I(2)});
      // The record lives on the stack of this pass. The instance linked to it is destroyed at the
      // end of the pass, before the record goes out of scope.
      BindRecord record{};
      record.magic = kBindRecordMagic;
      q.Act(action::BodyLinkBodyWithObject, {I(body), I(int32_t(intptr_t(&record)))});
      // Gives every kind one step at the old place, so that broadphase box, motion state and
      // record hold the old pose and a setter that leaves one of them behind is found out.
      q.Update();
      ASSERT_EQ(HitBelow(e, 0, 0), body);

      // The three setters end at the same point: Position X leaves y at 0.5 and z at 0. The checks
      // that follow can thus be shared.
      if (setter == Setter::Position) q.Act(action::BodySetPosition, {F(6), F(0.5f), F(0)});
      if (setter == Setter::PositionX) q.Act(action::BodySetPositionX, {F(6)});
      if (setter == Setter::CenterOfMass) q.Act(action::BodySetCenterOfMassTransform, {F(6), F(0.5f), F(0)});
      EXPECT_EQ(q.BodyX(body), 6.0f);
      EXPECT_EQ(HitBelow(e, 6, 0), body) << "a ray of the same frame";
      EXPECT_EQ(HitBelow(e, 0, 0), -1);
      EXPECT_TRUE(Has(Touching(e, btVector3(6, 0.5f, 0)), body)) << "a query of the same frame";
      // The conversion works from the motion state. For an active body that is still the old pose
      // at this moment, so world x = 6 is also local x = 6; after the next step the same point
      // converts to 0.
      q.Act(action::BodyConvertWorldToLocalPoint, {F(6), F(0), F(0)});
      if (kind == Kind::Active) {
        // Bullet writes an active body's motion state with the step.
        EXPECT_EQ(q.Float(expression::BodyOpenGLMatrix, {I(body), I(12)}), 0.0f);
        EXPECT_EQ(q.Float(expression::BodyWorldToLocalX), 6.0f);
      }

      q.Update();
      EXPECT_NEAR(q.BodyX(body), 6.0f, 1e-6) << "not put back";
      // Element 12 of an OpenGL matrix is the X translation.
      EXPECT_NEAR(q.Float(expression::BodyOpenGLMatrix, {I(body), I(12)}), 6.0f, 1e-6);
      EXPECT_NEAR(record.x, 6.0f, 1e-6);
      q.Act(action::BodyConvertWorldToLocalPoint, {F(6), F(0), F(0)});
      EXPECT_NEAR(q.Float(expression::BodyWorldToLocalX), 0.0f, 1e-6);
      // A static body counts as sleeping because Bullet's add puts it to sleep, so the setter must
      // have left both kinds in that state.
      EXPECT_EQ(q.Cond(condition::BodyIsSleeping, {I(body)}), kind == Kind::Sleeping || kind == Kind::Static)
          << "nothing wakes it";
      if (kind == Kind::Kinematic) {
        // Bullet derives a kinematic body's velocity from the distance it was moved over the step:
        // 6 units in 1/60 second are 360 per second.
        EXPECT_NEAR(q.Float(expression::BodyLinearVelocityX, {I(body)}), 6 * 60, 0.01)
            << "the velocity Bullet derives";
      }
      EXPECT_EQ(HitBelow(e, 6, 0), body);
      host->DestroyInstance(q.instance());
    }
}

TEST_F(BodyPoseSetters, KinematicSetPositionStaysWithTheVelocityBulletDerives_PutBackByTheNextStep) {
  QuorvelCalls q = New(World(-10));
  const int32_t body = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.5f, 0, 1);
  q.Act(action::BodySetCollisionFlags, {I(2)});
  q.Update();
  q.Act(action::BodySetPosition, {F(0), F(3), F(0)});
  q.Update();
  EXPECT_EQ(q.BodyY(body), 3.0f) << "was back at 0.5";
  // Moved from 0.5 to 3 within one step: 2.5 * 60 = 150. The ten updates after it show that this
  // derived velocity does not carry the body any further.
  EXPECT_NEAR(q.Float(expression::BodyLinearVelocityY, {I(body)}), 150, 0.01);
  q.Update(10);
  EXPECT_EQ(q.BodyY(body), 3.0f);
}

// A long static box turned by Set Rotation is found along its new extent at once.
TEST_F(BodyPoseSetters, RotatedStaticBoxIsFoundAlongItsNewExtentAtOnce) {
  QuorvelCalls q = New(World(0));
  Extension& e = Ext(q);
  const int32_t bar = q.Body(q.Box(5, 0.5f, 0.5f), 0, 0, 0, 0);
  q.Update();
  // The bar reaches from -5 to 5 along X, so a ray at distance 4 from the centre hits it along its
  // length and misses it across.
  EXPECT_EQ(HitBelow(e, 4, 0), bar);
  EXPECT_EQ(HitBelow(e, 0, 4), -1);
  q.Act(action::BodySetYaw, {F(90)});  // about Z: along y now
  EXPECT_EQ(HitBelow(e, 4, 0), -1);
  // Set Rotation has to replace the turn made before. With the quarter turn about Z still in
  // place, the bar would lie along Y, a turn about Y would leave it there, and the ray at z = 4
  // would miss. No update runs between the turns and the rays.
  q.Act(action::BodySetRotation, {F(0), F(90), F(0)});  // about Y: along z
  EXPECT_EQ(HitBelow(e, 0, 4), bar);
  EXPECT_EQ(HitBelow(e, 4, 0), -1);
}

TEST_F(BodyPoseSetters, VelocityOfASleepingBodyIsStoredAndTheBodySleepsOnInPlace) {
  QuorvelCalls q = New(World(-10));
  q.Body(q.Box(20, 1, 20), 0, -1, 0, 0);
  const int32_t box = q.Body(q.Box(0.5f, 0.5f, 0.5f), 0, 0.5f, 0, 1);
  q.Update(10);
  q.Act(action::BodySetActivationState, {I(2)});
  const float x = q.BodyX(box), y = q.BodyY(box);
  // Gravity is on and the box lies on the ground, so a setter that woke it would let it slide or
  // lift off, and the exact comparison of x and y below would fail.
  q.Act(action::BodySetLinearVelocity, {F(3), F(4), F(0)});
  EXPECT_EQ(q.Float(expression::BodyLinearVelocityX, {I(box)}), 3.0f);
  EXPECT_EQ(q.Float(expression::BodyLinearVelocityY, {I(box)}), 4.0f);
  q.Update();
  // The step clears the velocity of a sleeping body without having moved it.
  EXPECT_EQ(q.Float(expression::BodyLinearVelocityX, {I(box)}), 0.0f);
  EXPECT_EQ(q.Float(expression::BodyLinearVelocityY, {I(box)}), 0.0f);
  EXPECT_TRUE(q.Cond(condition::BodyIsSleeping, {I(box)}));
  EXPECT_EQ(q.BodyY(box), y);
  EXPECT_EQ(q.BodyX(box), x);
}

// --- shape swaps --------------------------------------------------------------------------

// The pair kept the algorithm made for the old shape: a sphere resting on a box, swapped to
// a compound, crashed at the next update; a compound swapped to a sphere fell through.
class BodyShapeSwaps : public QuorvelWhiteBoxTest {};

TEST_F(BodyShapeSwaps, SwappedShapeRestsOnTheBoxBelow_PairsKeptTheOldAlgorithm) {
  for (bool toCompound : {true, false}) {
    SCOPED_TRACE(toCompound ? "sphere to compound" : "compound to sphere");
    QuorvelCalls q = New(World(-10));
    const int32_t box = q.Box(5, 1, 5);
    const int32_t sphere = q.Sphere(0.5f);
    q.Act(action::ShapeNewCompound);
    const int32_t compound = q.Int(expression::ShapesLastCreatedID);
    // The compound's one child is the same sphere at the compound's origin, so both shapes have
    // the same outline and the body must rest at 0.5 before and after the swap, in both
    // directions.
    q.Act(action::ShapeCompoundAddChild, {I(sphere), F(0), F(0), F(0), F(0), F(0), F(0)});
    const int32_t ground = q.Body(box, 0, -1, 0, 0);
    const int32_t ball = q.Body(toCompound ? sphere : compound, 0, 0.5f, 0, 1);
    q.Update(20);
    // The pair must have been through the narrow phase before the swap: this is when Bullet
    // chooses a collision algorithm for the two shape types and keeps it with the pair.
    ASSERT_GT(Contacts(Ext(q), ball, ground), 0);
    q.Act(action::BodySetCollisionShape, {I(toCompound ? compound : sphere)});
    EXPECT_EQ(q.Int(expression::BodyCollisionShape, {I(ball)}), toCompound ? compound : sphere);
    q.Update(120);
    EXPECT_NEAR(q.BodyY(ball), 0.5f, 0.02f);
    host->DestroyInstance(q.instance());
  }
}

// --- floats that are not finite -----------------------------------------------------------

// Everything the expressions show of a body, bit for bit, and what Bullet holds unseen.
std::vector<uint32_t> Snapshot(Extension& e, int32_t id) {
  // The values are kept as bit patterns because a NaN compares unequal to itself as a float, and
  // because 0 and -0 would pass as equal. A setter that writes a field not listed here would
  // escape the tests that compare snapshots.
  std::vector<uint32_t> bits;
  auto put = [&](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    bits.push_back(u);
  };
  const btRigidBody* b = e.FindBody(id);
  const btTransform& t = b->getWorldTransform();
  for (int i = 0; i < 3; ++i) {
    put(t.getOrigin()[i]);
    for (int j = 0; j < 3; ++j) {
      put(t.getBasis()[i][j]);
      put(b->getInvInertiaTensorWorld()[i][j]);
    }
    put(b->getLinearVelocity()[i]);
    put(b->getAngularVelocity()[i]);
    put(b->getLinearFactor()[i]);
    put(b->getAngularFactor()[i]);
    put(b->getGravity()[i]);
    // The gathered force and torque are part of the snapshot, since no expression here shows them
    // and a spoiled value would come to light only in the next step.
    put(b->getTotalForce()[i]);
    put(b->getTotalTorque()[i]);
    put(b->getInvInertiaDiagLocal()[i]);
  }
  for (float f : {b->getInvMass(), b->getLinearDamping(), b->getAngularDamping(), b->getFriction(),
                  b->getRestitution(), b->getDeactivationTime(), b->getLinearSleepingThreshold(),
                  b->getAngularSleepingThreshold(), b->getCcdMotionThreshold(),
                  b->getCcdSweptSphereRadius()})
    put(f);
  bits.push_back(uint32_t(b->getCollisionFlags()));
  bits.push_back(uint32_t(b->getActivationState()));
  return bits;
}

class BodyBadInput : public QuorvelWhiteBoxTest {};

TEST_F(BodyBadInput, FloatsThatAreNotFiniteChangeNothing_NaNSpreadsThroughContacts) {
  struct Action {
    int32_t number;
    int floats;
  };
  // Each action with the number of floats it takes; the loops below spoil every one of these
  // positions in turn.
  const Action actions[] = {
      {action::BodySetPosition, 3}, {action::BodySetPositionX, 1}, {action::BodySetPositionY, 1},
      {action::BodySetPositionZ, 1}, {action::BodySetRotation, 3}, {action::BodySetYaw, 1},
      {action::BodySetPitch, 1}, {action::BodySetRoll, 1}, {action::BodySetLinearVelocity, 3},
      {action::BodySetAngularVelocity, 3}, {action::BodySetLinearFactor, 3},
      {action::BodySetAngularFactor, 3}, {action::BodySetLinearDamping, 1},
      {action::BodySetAngularDamping, 1}, {action::BodySetMassData, 4},
      {action::BodySetCenterOfMassTransform, 3}, {action::BodySetFriction, 1},
      {action::BodySetRestitution, 1}, {action::BodySetDeactivationTime, 1},
      {action::BodySetLinearSleepingThresholds, 1}, {action::BodySetAngularSleepingThresholds, 1},
      {action::BodySetGravity, 3}, {action::BodyApplyCentralForce, 3},
      {action::BodyApplyCentralImpulse, 3}, {action::BodyApplyForce, 6}, {action::BodyApplyTorque, 3},
      {action::BodyApplyTorqueImpulse, 3}, {action::BodySetCcdMotionThreshold, 1},
      {action::BodySetCcdSweptSphereRadius, 1},
  };
  QuorvelCalls q = New(World(-10));
  Extension& e = Ext(q);
  const int32_t body = q.Body(q.Box(1, 2, 3), 0, 3, 0, 2, 10, 20, 30);
  // Gives the body a force and a torque that differ from 0 before the snapshot, so that an action
  // which clears or replaces them is noticed. No update runs in this test, so they stay in place.
  q.Act(action::BodyApplyCentralForce, {F(1), F(2), F(3)});
  q.Act(action::BodyApplyTorque, {F(1), F(2), F(3)});
  const std::vector<uint32_t> before = Snapshot(e, body);
  for (const Action& a : actions)
    for (int bad = 0; bad < a.floats; ++bad)
      for (float value : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "action " << a.number << " float " << bad << " " << value);
        std::vector<HostParam> p;
        // The other floats are a valid 1.5 that differs from what the body holds, so an action
        // that writes the good parts of its input and skips the bad one fails as well.
        for (int i = 0; i < a.floats; ++i) p.push_back(F(i == bad ? value : 1.5f));
        q.Act(a.number, p);
        EXPECT_EQ(Snapshot(e, body), before);
      }
}

TEST_F(BodyBadInput, ResultsThatWouldNotBeFiniteKeepTheOldValues_OverflowToInfinity) {
  QuorvelCalls q = New(World(-10));
  Extension& e = Ext(q);
  // With mass 0.5 and radius 1 the inertia is 0.2, so dividing by either makes a result larger
  // than its input: 3e38 fits a float, whose limit is about 3.4e38, but 3e38 / 0.5 = 6e38 does
  // not.
  const int32_t body = q.Body(q.Sphere(1), 0, 3, 0, 0.5f);
  q.Act(action::BodySetLinearVelocity, {F(1), F(2), F(3)});
  q.Act(action::BodySetAngularVelocity, {F(1), F(2), F(3)});
  q.Act(action::BodyApplyCentralForce, {F(3e38f), F(0), F(0)});
  q.Act(action::BodyApplyTorque, {F(0), F(3e38f), F(0)});
  const std::vector<uint32_t> before = Snapshot(e, body);
  struct Row {
    const char* what;
    int32_t action;
    std::vector<float> params;
  };
  // All inputs here are finite and it is the result that would not be. For the force at a point,
  // the point (3, 0, 0) and the force (0, 0, 2e38) give a torque of -6e38 about Y. The mass of
  // 2e38 would weigh 2e39 under gravity 10. The inverse of 1e-45 is past the float limit too.
  const Row rows[] = {
      {"impulse 3e38 on mass 0.5", action::BodyApplyCentralImpulse, {3e38f, 0, 0}},
      {"torque impulse 3e38", action::BodyApplyTorqueImpulse, {0, 0, 3e38f}},
      {"force onto a force of 3e38", action::BodyApplyCentralForce, {3e38f, 0, 0}},
      {"force at a point onto a force of 3e38", action::BodyApplyForce, {3e38f, 0, 0, 0, 0, 0}},
      {"force at a point, its torque too large", action::BodyApplyForce, {0, 0, 2e38f, 3, 0, 0}},
      {"torque onto a torque of 3e38", action::BodyApplyTorque, {0, 3e38f, 0}},
      {"a mass whose weight overflows", action::BodySetMassData, {2e38f, 1, 1, 1}},
      {"negative mass", action::BodySetMassData, {-1, 1, 1, 1}},
      {"negative inertia", action::BodySetMassData, {1, 1, -1, 1}},
      {"a mass whose inverse overflows", action::BodySetMassData, {1e-45f, 1, 1, 1}},
      {"an inertia whose inverse overflows", action::BodySetMassData, {1, 1, 1e-45f, 1}},
      {"a linear factor past the inverse mass", action::BodySetLinearFactor, {3e38f, 1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<HostParam> p;
    for (float v : r.params) p.push_back(F(v));
    q.Act(r.action, p);
    EXPECT_EQ(Snapshot(e, body), before);
  }
  // What counts is the resulting force: 3e38 * 0.5 fits and is taken, while 40 * 1e37 = 4e38 does
  // not, so the heavy body keeps the world's gravity.
  q.Act(action::BodySetGravity, {F(0), F(3e38f), F(0)});
  EXPECT_EQ(q.Float(expression::BodyGravityY, {I(body)}), 3e38f) << "a force of 1.5e38";
  const int32_t heavy = q.Body(q.Sphere(1), 5, 3, 0, 1e37f);
  q.Act(action::BodySetGravity, {F(0), F(40), F(0)});
  EXPECT_EQ(q.Float(expression::BodyGravityY, {I(heavy)}), -10.0f) << "a force of 4e38";
}

// A NaN velocity spread to the box resting on the body; after 5 updates both were NaN and
// disabled.
TEST_F(BodyBadInput, NaNVelocityDoesNotReachTheBoxRestingOnTheBody_NaNSpreadsThroughContacts) {
  QuorvelCalls q = New(World(-10));
  q.Body(q.Box(20, 1, 20), 0, -1, 0, 0);
  const int32_t cube = q.Box(0.5f, 0.5f, 0.5f);
  const int32_t below = q.Body(cube, 0, 0.5f, 0, 1);
  const int32_t above = q.Body(cube, 0, 1.5f, 0, 1);
  q.Update(10);
  // The upper cube was made last and holds the selection, so the lower one has to be selected for
  // the bad values to go to the body that carries the other.
  q.Act(action::BodySelect, {I(below)});
  q.Act(action::BodySetLinearVelocity, {F(kNaN), F(0), F(0)});
  q.Act(action::BodySetMassData, {F(-1), F(1), F(1), F(1)});
  q.Update(30);
  for (int32_t id : {below, above}) {
    EXPECT_FALSE(std::isnan(q.BodyY(id))) << id;
    // State 5 is Bullet's disabled simulation, in which a body is no longer stepped.
    EXPECT_NE(q.Int(expression::BodyActivationState, {I(id)}), 5) << id;
  }
  // The upper cube still lies at its height, so the lower one is still there and still carries it.
  EXPECT_NEAR(q.BodyY(above), 1.5f, 0.02f);
}

// No selection: every action changes nothing, and the conversions leave their results.
TEST_F(BodyBadInput, WithoutASelectionNoActionChangesAnything) {
  QuorvelCalls q = New(World(-10));
  Extension& e = Ext(q);
  const int32_t shape = q.Box(1, 1, 1);
  const int32_t body = q.Body(shape, 0, 3, 0, 1);
  // Run while the body is still selected, so that the stored results come from a real conversion
  // and a later overwrite can be told from them.
  q.Act(action::BodyConvertLocalToWorldPoint, {F(1), F(1), F(1)});
  q.Act(action::BodyConvertWorldToLocalPoint, {F(1), F(1), F(1)});
  const float results[2] = {q.Float(expression::BodyLocalToWorldY), q.Float(expression::BodyWorldToLocalY)};
  const std::vector<uint32_t> before = Snapshot(e, body);
  const int objects = e.world->getNumCollisionObjects();
  q.Act(action::BodySelect, {I(-1)});
  // Walks the action numbers from the first to the last, so an action with a number in this range
  // is covered without being listed. Six parameters are passed because Apply Force, the longest
  // list used here, takes six.
  for (int32_t n = action::BodySetPosition; n <= action::BodyConvertLocalToWorldPoint; ++n) {
    std::vector<HostParam> p;
    // The shape action gets the id of a shape that exists, so that it is the missing selection and
    // not a bad id that stops it.
    for (int i = 0; i < 6; ++i) p.push_back(n == action::BodySetCollisionShape ? I(shape) : F(0.25f));
    q.Act(n, p);
  }
  EXPECT_EQ(Snapshot(e, body), before);
  EXPECT_EQ(e.world->getNumCollisionObjects(), objects);
  EXPECT_EQ(q.Float(expression::BodyLocalToWorldY), results[0]);
  EXPECT_EQ(q.Float(expression::BodyWorldToLocalY), results[1]);
}

// --- from inside a step and from inside a manifold walk -----------------------------------

// What the game does from an event: each changes what Bullet walks.
enum class Inside { KindChange, KindThereAndBack, MaskChange, ShapeSwap, SetPosition,
                    ChangeThenDelete, NewBodyFiltered };
// Both tests below run through this list, so a new case has to be entered here as well as in the
// enum, the names and the two switches.
const Inside kInside[] = {Inside::KindChange,  Inside::KindThereAndBack, Inside::MaskChange,
                          Inside::ShapeSwap,   Inside::SetPosition,      Inside::ChangeThenDelete,
                          Inside::NewBodyFiltered};
const char* Name(Inside i) {
  const char* names[] = {"kind change", "kind there and back", "mask change", "shape swap",
                         "set position", "changes, then delete", "new body, filtered"};
  return names[int(i)];
}

// The near callback runs for every overlapping pair in the middle of Bullet's narrow phase,
// as the evaluation events do.
std::function<void()> gOnce;
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  // The function is taken out before it is called, so it runs for the first pair alone, even if
  // what it does leads back here. The pair itself is then handled as usual, after the game's
  // change.
  if (gOnce) std::exchange(gOnce, nullptr)();
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

class BodyActionsInside : public QuorvelWhiteBoxTest {
 protected:
  // A ground and three boxes resting on it, one a sphere's neighbour.
  void Build(const QuorvelCalls& q) {
    ground = q.Body(q.Box(10, 1, 10), 0, -1, 0, 0);
    cube = q.Box(0.5f, 0.5f, 0.5f);
    ball = q.Sphere(0.5f);
    q.Act(action::ShapeNewCompound);
    compound = q.Int(expression::ShapesLastCreatedID);
    q.Act(action::ShapeCompoundAddChild, {I(ball), F(0), F(0), F(0), F(0), F(0), F(0)});
    // Spheres at x = 0, 2 and 4, which do not touch one another. Changes go to the middle one, so
    // the other two can show that their contacts were left alone.
    for (int i = 0; i < 3; ++i) bodies[i] = q.Body(ball, 2.0f * i, 0.5f, 0, 1);
    // The updates build the manifolds that are to be walked later.
    q.Update(10);
  }

  // Inside: fields change at once, Bullet's lists do not.
  void DoInside(const QuorvelCalls& q, Inside what) {
    Extension& e = Ext(q);
    // The calls below are deferred only while the depth is above 0; without that, the test would
    // exercise the direct path.
    EXPECT_GT(e.busyDepth, 0);
    const int objects = e.world->getNumCollisionObjects();
    const int manifolds = e.dispatcher->getNumManifolds();
    // Bullet fills the gap of a removed object with the last one. The body changed below is not
    // the last, so an early removal would show as another object in this place, even if the body
    // were added back and the count came out right.
    const btCollisionObject* last = e.world->getCollisionObjectArray()[objects - 1];
    q.Act(action::BodySelect, {I(bodies[1])});
    switch (what) {
      case Inside::KindChange:
        q.Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
        EXPECT_TRUE(q.Cond(condition::BodyIsStatic, {I(bodies[1])}));
        break;
      case Inside::KindThereAndBack:
        // Goes through kinematic and static and ends as dynamic, so what is carried out later has
        // to follow the final state and not each step on the way.
        q.Act(action::BodySetCollisionFlags, {I(2)});
        q.Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
        q.Act(action::BodySetCollisionFlags, {I(0)});
        q.Act(action::BodySetMassData, {F(1), F(0.1f), F(0.1f), F(0.1f)});
        EXPECT_TRUE(q.Cond(condition::BodyIsDynamic, {I(bodies[1])}));
        break;
      case Inside::MaskChange:
        q.Act(action::BodySetInternalCollisionMask, {I(0)});
        EXPECT_EQ(q.Int(expression::BodyInternalCollisionMask, {I(bodies[1])}), 0);
        break;
      case Inside::ShapeSwap:
        q.Act(action::BodySetCollisionShape, {I(compound)});
        break;
      case Inside::SetPosition:
        q.Act(action::BodySetPosition, {F(2), F(5), F(0)});
        EXPECT_EQ(q.BodyY(bodies[1]), 5.0f);
        break;
      case Inside::ChangeThenDelete:
        // Leaves a change of kind, a shape and a pose waiting for a body that is then deleted.
        // Carrying them out after the body is freed would read memory that Poison has overwritten.
        q.Act(action::BodySetMassData, {F(0), F(0), F(0), F(0)});
        q.Act(action::BodySetCollisionShape, {I(compound)});
        q.Act(action::BodySetPosition, {F(2), F(5), F(0)});
        q.Act(action::BodyDelete, {I(bodies[1])});
        break;
      case Inside::NewBodyFiltered:
        // Not in the world before the scope closes: the filter waits in its record.
        made = q.Body(ball, 2, 3, 0, 1);
        // The new body has taken over the selection, so both writes go to it, and the expressions
        // have to answer for a body that has no broadphase proxy yet.
        q.Act(action::BodySetInternalCollisionMask, {I(0)});
        q.Act(action::BodySetCollisionFlags, {I(2)});
        EXPECT_EQ(q.Int(expression::BodyInternalCollisionMask, {I(made)}), 0);
        EXPECT_EQ(q.Int(expression::BodyInternalCollisionGroup, {I(made)}), 2);
        break;
    }
    // Holds for each case, the creation and the deletion included: while the walk is on, neither
    // may touch the lists.
    EXPECT_EQ(e.world->getNumCollisionObjects(), objects);
    EXPECT_EQ(e.world->getCollisionObjectArray()[objects - 1], last);
    EXPECT_EQ(e.world->getNonStaticRigidBodies().size(), 3);
    EXPECT_EQ(e.dispatcher->getNumManifolds(), manifolds) << "the manifolds stay under the walk";
  }

  // After the scope: the world holds what the game asked for.
  void CheckAfter(const QuorvelCalls& q, Inside what) {
    Extension& e = Ext(q);
    EXPECT_EQ(e.busyDepth, 0);
    // An entry left waiting would be carried out at some later time, when its body may be gone.
    EXPECT_TRUE(e.deferred.Empty());
    const int32_t id = bodies[1];
    switch (what) {
      case Inside::KindChange:
        // Read from Bullet's proxy itself, since the expression already gave the new value while
        // the change was still waiting.
        EXPECT_EQ(e.FindBody(id)->getBroadphaseHandle()->m_collisionFilterGroup, 2);
        // The ground is at index 0 and the three spheres follow, so the middle one belongs at
        // index 2.
        EXPECT_EQ(q.Int(expression::BodyIDFromIndex, {I(2)}), id) << "in its place";
        break;
      case Inside::KindThereAndBack:
        EXPECT_EQ(e.world->getNonStaticRigidBodies().size(), 3);
        // Bullet's search returns the array's size when it finds nothing, so a smaller result
        // means that the body is in the list.
        EXPECT_LT(e.world->getNonStaticRigidBodies().findLinearSearch(e.FindBody(id)),
                  e.world->getNonStaticRigidBodies().size());
        EXPECT_EQ(q.Int(expression::BodyInternalCollisionGroup, {I(id)}), 1);
        EXPECT_EQ(q.Int(expression::BodyInternalCollisionMask, {I(id)}), -1);
        break;
      case Inside::MaskChange:
        q.Update(60);
        EXPECT_LT(q.BodyY(id), -1.0f) << "through the ground";
        break;
      case Inside::ShapeSwap:
        EXPECT_EQ(q.Int(expression::BodyCollisionShape, {I(id)}), compound) << "swapped after the step";
        break;
      case Inside::SetPosition:
        // No update has run since the scope closed, so the broadphase box must have been moved
        // when the waiting work was done.
        EXPECT_EQ(HitBelow(e, 2, 0), id);
        EXPECT_TRUE(Has(Touching(e, btVector3(2, 5, 0)), id));
        break;
      case Inside::ChangeThenDelete:
        // The ground and two spheres remain of the four objects.
        EXPECT_EQ(e.world->getNumCollisionObjects(), 3);
        break;
      case Inside::NewBodyFiltered: {
        const btBroadphaseProxy* proxy = e.FindBody(made)->getBroadphaseHandle();
        // An assertion rather than an expectation, as the lines below read through the pointer.
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->m_collisionFilterMask, 0);
        EXPECT_EQ(proxy->m_collisionFilterGroup, 2);
        EXPECT_TRUE(e.FindBody(made)->isKinematicObject());
        break;
      }
    }
    // Whatever happened to the middle sphere, its neighbours must still rest on the ground a
    // second later.
    q.Update(60);
    for (int32_t other : {bodies[0], bodies[2]}) EXPECT_NEAR(q.BodyY(other), 0.5f, 0.02f) << other;
    if (what == Inside::ShapeSwap) {
      EXPECT_NEAR(q.BodyY(id), 0.5f, 0.02f);
    }
  }

  // Build fills these anew for each case, because each case has its own instance and its own ids;
  // the created body's id is set by one case alone.
  int32_t ground = -1, cube = -1, ball = -1, compound = -1, bodies[3] = {-1, -1, -1}, made = -1;
};

TEST_F(BodyActionsInside, FromInsideTheStepTheWorldChangesAfterIt_RefreshedUnderBulletsWalk) {
  for (Inside what : kInside) {
    SCOPED_TRACE(Name(what));
    QuorvelCalls q = New(World(-10));
    Build(q);
    bool ran = false;
    // The function refers to locals of this pass. It is used up within the update below, while
    // they are still alive.
    gOnce = [&] {
      ran = true;
      DoInside(q, what);
    };
    Ext(q).dispatcher->setNearCallback(NearCallback);
    q.Update();
    // Put back before the checks, whose own updates should run on Bullet's plain callback.
    Ext(q).dispatcher->setNearCallback(btCollisionDispatcher::defaultNearCallback);
    // The callback runs only if there is an overlapping pair; without this check a world without
    // pairs would pass with nothing tested.
    ASSERT_TRUE(ran);
    CheckAfter(q, what);
    host->DestroyInstance(q.instance());
  }
}

// As the collision events are raised: while the manifolds of the last step are walked.
TEST_F(BodyActionsInside, FromInsideAManifoldWalkTheWorldChangesAfterIt_RefreshedUnderBulletsWalk) {
  for (Inside what : kInside) {
    SCOPED_TRACE(Name(what));
    QuorvelCalls q = New(World(-10));
    Build(q);
    Extension& e = Ext(q);
    {
      // Stands for the scope that is open while events are raised. The braces end it before
      // CheckAfter, which expects the waiting work to be done.
      BusyScope scope(e);
      bool ran = false;
      for (int i = 0; i < e.dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* m = e.dispatcher->getManifoldByIndexInternal(i);
        // The walk goes on to the end after the change, and the number of contacts is read first,
        // so each remaining manifold is touched once more. One that had been freed by the change
        // would be read here.
        if (m->getNumContacts() == 0 || ran) continue;
        ran = true;
        DoInside(q, what);
      }
      ASSERT_TRUE(ran);
    }
    CheckAfter(q, what);
    host->DestroyInstance(q.instance());
  }
}

}  // namespace
