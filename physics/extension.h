// The physics object's run-time object: one per instance in a running frame. It owns the
// Bullet world and everything made in it, the id maps with their counters and selections,
// the collision-type table and the state that events show the game.
//
// Handlers are member functions declared with QUORVEL_HANDLER(Name), which takes the
// signature from the handler's row in physics/res/aces.tbl; every declared handler is
// bound to its rows when a description is built (physics/handler_list.cpp). Each family's
// handlers are defined in the file named beside its block below.
//
// Re-entrancy: the game's events run inside Bullet's step, inside ray tests and inside
// loops, and may call any handler. Work that would change what Bullet (or a loop) walks
// waits in `deferred` until the outermost BusyScope closes (physics/deferral.h); the
// game sees every other effect at once.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "LinearMath/btVector3.h"
#include "collision_pairs.h"
#include "deferral.h"
#include "edit_data.h"
#include "frame/dispatch.h"
#include "host_records.h"
#include "quorvel_aces.h"

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionObject;
class btCollisionShape;
class btConstraintSolver;
class btManifoldPoint;
class btMatrix3x3;
class btPersistentManifold;
class btRigidBody;
class btTriangleMesh;
class btTypedConstraint;
class CustomCollisionDispatcher;
class DynamicsWorld;
struct BodyRecord;

// One hit of an all-results ray cast.
struct RayHitRecord {
  btVector3 point;
  btVector3 normal;
  int32_t bodyId;  // -1 when the object carries no BodyRecord
  float fraction;  // 0 at the ray's start, 1 at its end
};

// Rules of a pair of collision types.
enum CollisionRule : uint16_t { kRuleDefault = 0, kRuleRegistered = 1, kRuleDisabled = 2 };
constexpr int kCollisionTypes = 64;

// The sweep-and-prune broadphase overruns its edge arrays past this many objects.
constexpr int kMaxSweepHandles = 16384;

class Extension {
 public:
  // editData may be null or shorter than the record (then the defaults stand). A failed
  // allocation leaves `world` null; the object is still usable (shapes, settings).
  Extension(HostObjectHeader* runData, const void* editData, const CreationRecord* creation);
  ~Extension();
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  // btVector3 fields make the class 16-byte aligned; the C heap gives 8.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;

  // Once per host frame: the automatic update, then the per-frame reset. 0: call again.
  int32_t Handle();

  // Registered objects by id; null for an id that names nothing.
  btCollisionShape* FindShape(int32_t id) const;
  btRigidBody* FindBody(int32_t id) const;
  btTypedConstraint* FindConstraint(int32_t id) const;
  // The id of a registered shape (kept in its user index), or -1.
  int32_t FindShapeId(const btCollisionShape* shape) const;
  // The BodyRecord of a collision object of the world, or null.
  static BodyRecord* RecordOf(const void* collisionObject);
  // True while this pointer is a live Extension of this module (any instance).
  static bool IsLive(const void* extension);

  // --- world (world.cpp) ---------------------------------------------------------------
  QUORVEL_HANDLER(WorldUpdate);
  QUORVEL_HANDLER(WorldReset);
  QUORVEL_HANDLER(WorldSetGravity);
  QUORVEL_HANDLER(WorldSetTimeStep);
  QUORVEL_HANDLER(WorldSetMaxSubSteps);
  QUORVEL_HANDLER(WorldSetNumberOfIterations);
  QUORVEL_HANDLER(WorldSetCCD);
  QUORVEL_HANDLER(WorldSetSplitImpulse);
  QUORVEL_HANDLER(WorldSetAutoUpdate);
  QUORVEL_HANDLER(BindID);
  QUORVEL_HANDLER(WorldBroadPhase);
  QUORVEL_HANDLER(WorldGravityX);
  QUORVEL_HANDLER(WorldGravityY);
  QUORVEL_HANDLER(WorldGravityZ);
  QUORVEL_HANDLER(WorldBoundaryMinX);
  QUORVEL_HANDLER(WorldBoundaryMinY);
  QUORVEL_HANDLER(WorldBoundaryMinZ);
  QUORVEL_HANDLER(WorldBoundaryMaxX);
  QUORVEL_HANDLER(WorldBoundaryMaxY);
  QUORVEL_HANDLER(WorldBoundaryMaxZ);
  QUORVEL_HANDLER(WorldTimestep);
  QUORVEL_HANDLER(WorldMaxSubSteps);
  QUORVEL_HANDLER(WorldNumIterations);
  QUORVEL_HANDLER(WorldCCDEnabled);
  QUORVEL_HANDLER(WorldSplitImpulseEnabled);
  QUORVEL_HANDLER(WorldAutoUpdateEnabled);
  QUORVEL_HANDLER(WorldWarmStartEnabled);

  // --- constants (constants.cpp) -------------------------------------------------------
  QUORVEL_HANDLER(Constant1);
  QUORVEL_HANDLER(Constant2);
  QUORVEL_HANDLER(Constant3);
  QUORVEL_HANDLER(Constant4);
  QUORVEL_HANDLER(Constant5);
  QUORVEL_HANDLER(Constant6);
  QUORVEL_HANDLER(Constant7);
  QUORVEL_HANDLER(Constant8);
  QUORVEL_HANDLER(Constant9);
  QUORVEL_HANDLER(Constant16);
  QUORVEL_HANDLER(Constant32);
  QUORVEL_HANDLER(Constant64);

  // --- shapes (shapes.cpp) -------------------------------------------------------------
  QUORVEL_HANDLER(ShapeSelect);
  QUORVEL_HANDLER(ShapeNewBox);
  QUORVEL_HANDLER(ShapeNewSphere);
  QUORVEL_HANDLER(ShapeNewCapsule);
  QUORVEL_HANDLER(ShapeNewCapsuleX);
  QUORVEL_HANDLER(ShapeNewCapsuleZ);
  QUORVEL_HANDLER(ShapeNewCylinder);
  QUORVEL_HANDLER(ShapeNewCylinderX);
  QUORVEL_HANDLER(ShapeNewCylinderZ);
  QUORVEL_HANDLER(ShapeNewCone);
  QUORVEL_HANDLER(ShapeNewConeX);
  QUORVEL_HANDLER(ShapeNewConeZ);
  QUORVEL_HANDLER(ShapeMultiSphereBegin);
  QUORVEL_HANDLER(ShapeMultiSphereAdd);
  QUORVEL_HANDLER(ShapeMultiSphereEnd);
  QUORVEL_HANDLER(ShapeNewCompound);
  QUORVEL_HANDLER(ShapeCompoundAddChild);
  QUORVEL_HANDLER(ShapeNewStaticPlane);
  QUORVEL_HANDLER(ShapeSetCollisionMargin);
  QUORVEL_HANDLER(ShapeSetLocalScaling);
  QUORVEL_HANDLER(ShapeIsValid);
  QUORVEL_HANDLER(ShapeIsCompound);
  QUORVEL_HANDLER(ShapeIsConcave);
  QUORVEL_HANDLER(ShapeIsConvex);
  QUORVEL_HANDLER(ShapeIsConvex2d);
  QUORVEL_HANDLER(ShapeIsInfinite);
  QUORVEL_HANDLER(ShapeIsNonMoving);
  QUORVEL_HANDLER(ShapeIsPolyhedral);
  QUORVEL_HANDLER(ShapesLastCreatedID);
  QUORVEL_HANDLER(ShapesIDFromIndex);
  QUORVEL_HANDLER(NumShapes);
  QUORVEL_HANDLER(ShapeAABBMinX);
  QUORVEL_HANDLER(ShapeAABBMinY);
  QUORVEL_HANDLER(ShapeAABBMinZ);
  QUORVEL_HANDLER(ShapeAABBMaxX);
  QUORVEL_HANDLER(ShapeAABBMaxY);
  QUORVEL_HANDLER(ShapeAABBMaxZ);
  QUORVEL_HANDLER(ShapeBoundingSphere);
  QUORVEL_HANDLER(ShapeMargin);
  QUORVEL_HANDLER(ShapeLocalScalingX);
  QUORVEL_HANDLER(ShapeLocalScalingY);
  QUORVEL_HANDLER(ShapeLocalScalingZ);
  // The last step of every shape creation: id, map, array, count, selection. Takes the
  // shape over (frees it when it cannot be registered). False when it was not.
  bool RegisterShape(btCollisionShape* shape);

  // --- meshes (meshes.cpp) -------------------------------------------------------------
  QUORVEL_HANDLER(ShapeTriangleMeshLoadBSPDummy);
  QUORVEL_HANDLER(ShapeTriangleMeshLoadOBJ);
  QUORVEL_HANDLER(ShapeTriangleMeshBegin);
  QUORVEL_HANDLER(ShapeTriangleMeshAddTriangle);
  QUORVEL_HANDLER(ShapeTriangleMeshEnd);
  QUORVEL_HANDLER(ShapeGImpactMeshLoadOBJ);
  QUORVEL_HANDLER(ShapeGImpactMeshBegin);
  QUORVEL_HANDLER(ShapeGImpactMeshAddTriangle);
  QUORVEL_HANDLER(ShapeGImpactMeshEnd);
  // Triangles the pending mesh of each kind has room for (its arrays are grown ahead).
  int32_t pendingTriangleMeshRoom = 0;
  int32_t pendingGImpactMeshRoom = 0;

  // --- bodies (bodies.cpp) -------------------------------------------------------------
  QUORVEL_HANDLER(BodyNew);
  QUORVEL_HANDLER(BodyDelete);
  QUORVEL_HANDLER(BodyDeleteAll);
  QUORVEL_HANDLER(BodySelect);
  // What a retiring body does with its pose record: lets go of it and calls its remove
  // callback at once, lets go only (the owner is removing the record), or leaves the call
  // to CallRemoveCallbacks once every body of a Delete All or Reset is settled.
  enum class LinkStep { CallRemove, OwnerRemoving, Later };
  // The one way a body leaves: its constraints first, then map, count, selection and link
  // at once; removal from the world and the frees wait for the outermost BusyScope.
  void RetireBody(btRigidBody* body, LinkStep link);
  // Retires every body there is (LinkStep::Later); returns where they start in
  // deferred.bodyRemovals. Calls nothing of the game.
  size_t RetireAllBodies();
  // The remove callbacks still due for the bodies at [first, end) of deferred.bodyRemovals.
  void CallRemoveCallbacks(size_t first, size_t end);

  // --- link with pose records (link.cpp) -----------------------------------------------
  QUORVEL_HANDLER(BodyLinkBodyWithObject);
  // Deletes the body linked to the record, whose owner is removing it.
  void DeleteBodyByRecord(void* record);
  // The pose of every linked body into its record, after a step.
  void WriteLinkedPoses();
  // Ends a body's link: lets go of the record when it is still ours; calls its remove
  // callback too when callRemove.
  void DropLink(BodyRecord* record, bool callRemove);
  // Another instance takes the record over: the body here forgets it, writing nothing.
  void ForgetRecord(void* record);

  // --- body actions (body_actions.cpp) -------------------------------------------------
  QUORVEL_HANDLER(BodySetPosition);
  QUORVEL_HANDLER(BodySetPositionX);
  QUORVEL_HANDLER(BodySetPositionY);
  QUORVEL_HANDLER(BodySetPositionZ);
  QUORVEL_HANDLER(BodySetRotation);
  QUORVEL_HANDLER(BodySetYaw);
  QUORVEL_HANDLER(BodySetPitch);
  QUORVEL_HANDLER(BodySetRoll);
  QUORVEL_HANDLER(BodySetLinearVelocity);
  QUORVEL_HANDLER(BodySetAngularVelocity);
  QUORVEL_HANDLER(BodySetLinearFactor);
  QUORVEL_HANDLER(BodySetAngularFactor);
  QUORVEL_HANDLER(BodySetLinearDamping);
  QUORVEL_HANDLER(BodySetAngularDamping);
  QUORVEL_HANDLER(BodySetMassData);
  QUORVEL_HANDLER(BodySetCenterOfMassTransform);
  QUORVEL_HANDLER(BodySetFriction);
  QUORVEL_HANDLER(BodySetRestitution);
  QUORVEL_HANDLER(BodySetFlags);
  QUORVEL_HANDLER(BodySetDeactivationTime);
  QUORVEL_HANDLER(BodySetLinearSleepingThresholds);
  QUORVEL_HANDLER(BodySetAngularSleepingThresholds);
  QUORVEL_HANDLER(BodySetActivationState);
  QUORVEL_HANDLER(BodySetCollisionShape);
  QUORVEL_HANDLER(BodySetCollisionFlags);
  QUORVEL_HANDLER(BodySetInternalCollisionGroup);
  QUORVEL_HANDLER(BodySetInternalCollisionMask);
  QUORVEL_HANDLER(BodySetCollisionGroup);
  QUORVEL_HANDLER(BodySetGravity);
  QUORVEL_HANDLER(BodyApplyCentralForce);
  QUORVEL_HANDLER(BodyApplyCentralImpulse);
  QUORVEL_HANDLER(BodyApplyForce);
  QUORVEL_HANDLER(BodyApplyTorque);
  QUORVEL_HANDLER(BodyApplyTorqueImpulse);
  QUORVEL_HANDLER(BodySetCcdMotionThreshold);
  QUORVEL_HANDLER(BodySetCcdSweptSphereRadius);
  QUORVEL_HANDLER(BodyConvertWorldToLocalPoint);
  QUORVEL_HANDLER(BodyConvertLocalToWorldPoint);
  // Bullet's filing of a body brought in line with its fields; done at once, or by the
  // queue when a scope is open (then the actions only ask for them). Out of the world and
  // back with the kind and filter the fields say (heldAs: the BodyKind Bullet holds it as,
  // -1 for the kind it has now); a new shape with the pairs cleaned and the bounds updated;
  // the bounds alone. Bodies deleted meanwhile, or not in the world, are left alone.
  void ReAddBodyNow(btRigidBody* body, int heldAs);
  void SwapShapeNow(btRigidBody* body, btCollisionShape* shape);
  void UpdateBoundsNow(btRigidBody* body);

  // --- body expressions and conditions (body_queries.cpp) ------------------------------
  QUORVEL_HANDLER(BodyLastCreatedID);
  QUORVEL_HANDLER(BodySelectedID);
  QUORVEL_HANDLER(BodyIDFromIndex);
  QUORVEL_HANDLER(NumBodies);
  QUORVEL_HANDLER(BodyX);
  QUORVEL_HANDLER(BodyY);
  QUORVEL_HANDLER(BodyZ);
  QUORVEL_HANDLER(BodyYaw);
  QUORVEL_HANDLER(BodyPitch);
  QUORVEL_HANDLER(BodyRoll);
  QUORVEL_HANDLER(BodyLinearVelocityX);
  QUORVEL_HANDLER(BodyLinearVelocityY);
  QUORVEL_HANDLER(BodyLinearVelocityZ);
  QUORVEL_HANDLER(BodyAngularVelocityX);
  QUORVEL_HANDLER(BodyAngularVelocityY);
  QUORVEL_HANDLER(BodyAngularVelocityZ);
  QUORVEL_HANDLER(BodyLinearFactorX);
  QUORVEL_HANDLER(BodyLinearFactorY);
  QUORVEL_HANDLER(BodyLinearFactorZ);
  QUORVEL_HANDLER(BodyAngularFactorX);
  QUORVEL_HANDLER(BodyAngularFactorY);
  QUORVEL_HANDLER(BodyAngularFactorZ);
  QUORVEL_HANDLER(BodyLinearDamping);
  QUORVEL_HANDLER(BodyAngularDamping);
  QUORVEL_HANDLER(BodyMass);
  QUORVEL_HANDLER(BodyInertiaX);
  QUORVEL_HANDLER(BodyInertiaY);
  QUORVEL_HANDLER(BodyInertiaZ);
  QUORVEL_HANDLER(BodyFriction);
  QUORVEL_HANDLER(BodyRestitution);
  QUORVEL_HANDLER(BodyFlags);
  QUORVEL_HANDLER(BodyDeactivationTime);
  QUORVEL_HANDLER(BodyLinearSleepingThresholds);
  QUORVEL_HANDLER(BodyAngularSleepingThresholds);
  QUORVEL_HANDLER(BodyActivationState);
  QUORVEL_HANDLER(BodyCollisionShape);
  QUORVEL_HANDLER(BodyCollisionFlags);
  QUORVEL_HANDLER(BodyInternalCollisionGroup);
  QUORVEL_HANDLER(BodyInternalCollisionMask);
  QUORVEL_HANDLER(BodyCollisionGroup);
  QUORVEL_HANDLER(BodyGravityX);
  QUORVEL_HANDLER(BodyGravityY);
  QUORVEL_HANDLER(BodyGravityZ);
  QUORVEL_HANDLER(BodyAABBMinX);
  QUORVEL_HANDLER(BodyAABBMinY);
  QUORVEL_HANDLER(BodyAABBMinZ);
  QUORVEL_HANDLER(BodyAABBMaxX);
  QUORVEL_HANDLER(BodyAABBMaxY);
  QUORVEL_HANDLER(BodyAABBMaxZ);
  QUORVEL_HANDLER(BodyNumConstraints);
  QUORVEL_HANDLER(BodyConstraintID);
  QUORVEL_HANDLER(BodyOpenGLMatrix);
  QUORVEL_HANDLER(BodyBoundState);
  QUORVEL_HANDLER(BodyCcdMotionThreshold);
  QUORVEL_HANDLER(BodyCcdSweptSphereRadius);
  QUORVEL_HANDLER(BodyWorldToLocalX);
  QUORVEL_HANDLER(BodyWorldToLocalY);
  QUORVEL_HANDLER(BodyWorldToLocalZ);
  QUORVEL_HANDLER(BodyLocalToWorldX);
  QUORVEL_HANDLER(BodyLocalToWorldY);
  QUORVEL_HANDLER(BodyLocalToWorldZ);
  QUORVEL_HANDLER(BodyIsValid);
  QUORVEL_HANDLER(BodyIsStatic);
  QUORVEL_HANDLER(BodyIsKinematic);
  QUORVEL_HANDLER(BodyIsDynamic);
  QUORVEL_HANDLER(BodyIsActive);
  QUORVEL_HANDLER(BodyIsSleeping);
  QUORVEL_HANDLER(BodyWantsSleeping);
  QUORVEL_HANDLER(BodyIsAllowedToSleep);

  // --- contact manifolds (manifolds.cpp) -----------------------------------------------
  QUORVEL_HANDLER(ManifoldLoopPairs);
  QUORVEL_HANDLER(ManifoldLoopContactPointsForPair);
  QUORVEL_HANDLER(ManifoldSetLoopCPFriction);
  QUORVEL_HANDLER(ManifoldSetLoopCPRestitution);
  QUORVEL_HANDLER(ManifoldSetDirectFriction);
  QUORVEL_HANDLER(ManifoldSetDirectRestitution);
  QUORVEL_HANDLER(StatNumPairs);
  QUORVEL_HANDLER(StatNumContacts);
  QUORVEL_HANDLER(ManifoldLoopIndex);
  QUORVEL_HANDLER(ManifoldLoopBody1ID);
  QUORVEL_HANDLER(ManifoldLoopBody2ID);
  QUORVEL_HANDLER(ManifoldLoopNumContacts);
  QUORVEL_HANDLER(ManifoldContactPointLoopIndex);
  QUORVEL_HANDLER(CPLoopPointAX);
  QUORVEL_HANDLER(CPLoopPointAY);
  QUORVEL_HANDLER(CPLoopPointAZ);
  QUORVEL_HANDLER(CPLoopPointBX);
  QUORVEL_HANDLER(CPLoopPointBY);
  QUORVEL_HANDLER(CPLoopPointBZ);
  QUORVEL_HANDLER(CPLoopNormalX);
  QUORVEL_HANDLER(CPLoopNormalY);
  QUORVEL_HANDLER(CPLoopNormalZ);
  QUORVEL_HANDLER(CPLoopAppliedImpulse);
  QUORVEL_HANDLER(CPLoopCombinedFriction);
  QUORVEL_HANDLER(CPLoopCombinedRestitution);
  QUORVEL_HANDLER(CPLoopLifeTime);
  QUORVEL_HANDLER(CPLoopDistance);
  QUORVEL_HANDLER(ManifoldDirectBody1ID);
  QUORVEL_HANDLER(ManifoldDirectBody2ID);
  QUORVEL_HANDLER(ManifoldDirectNumContacts);
  QUORVEL_HANDLER(CPDirectPointAX);
  QUORVEL_HANDLER(CPDirectPointAY);
  QUORVEL_HANDLER(CPDirectPointAZ);
  QUORVEL_HANDLER(CPDirectPointBX);
  QUORVEL_HANDLER(CPDirectPointBY);
  QUORVEL_HANDLER(CPDirectPointBZ);
  QUORVEL_HANDLER(CPDirectNormalX);
  QUORVEL_HANDLER(CPDirectNormalY);
  QUORVEL_HANDLER(CPDirectNormalZ);
  QUORVEL_HANDLER(CPDirectAppliedImpulse);
  QUORVEL_HANDLER(CPDirectCombinedFriction);
  QUORVEL_HANDLER(CPDirectCombinedRestitution);
  QUORVEL_HANDLER(CPDirectLifeTime);
  QUORVEL_HANDLER(CPDirectDistance);
  // Manifold `index` of the dispatcher's list, or null when the index names none now.
  btPersistentManifold* ManifoldAt(int32_t index) const;
  // Contact point `point` of that manifold, or null.
  btManifoldPoint* ContactAt(int32_t index, int32_t point) const;

  // --- constraints (constraints.cpp, constraint_actions.cpp, constraint_queries.cpp) ---
  // Creation and deletion (constraints.cpp).
  QUORVEL_HANDLER(ConstraintNewPoint2Point);
  QUORVEL_HANDLER(ConstraintNewPoint2PointTwoBodies);
  QUORVEL_HANDLER(ConstraintNewHinge);
  QUORVEL_HANDLER(ConstraintNewHingeTwoBodies);
  QUORVEL_HANDLER(ConstraintNewSlider);
  QUORVEL_HANDLER(ConstraintNewConeTwist);
  QUORVEL_HANDLER(ConstraintNewConeTwistTwoBodies);
  QUORVEL_HANDLER(ConstraintNewGeneric6DoF);
  QUORVEL_HANDLER(ConstraintDeleteByID);
  QUORVEL_HANDLER(ConstraintDeleteByBodyID);
  QUORVEL_HANDLER(ConstraintDeleteAll);
  // Deletion of one constraint, as RetireBody for bodies: map, count, selection and the
  // bodies' lists at once; removal from the world and the free wait for the outermost
  // BusyScope. The constraint stops acting at once.
  void RetireConstraint(btTypedConstraint* constraint);
  // Every constraint that names the body.
  void RetireConstraintsOf(const btRigidBody* body);
  // Every constraint ("Constraint - Delete All" and the resets).
  void RetireAllConstraints();
  // The steps every creation shares, around the allocation of the constraint: room first
  // in every list it will enter (false: nothing may be made), then the entry of the new
  // constraint (null when its allocation failed: the room is given back).
  bool ReserveConstraint(btRigidBody* a, btRigidBody* b);
  void EnterConstraint(btTypedConstraint* c, bool disableCollisions);
  // Selection and settings (constraint_actions.cpp).
  QUORVEL_HANDLER(ConstraintSelectByID);
  QUORVEL_HANDLER(ConstraintSetBreakingImpulseThreshold);
  QUORVEL_HANDLER(ConstraintSetEnabled);
  QUORVEL_HANDLER(ConstraintHingeSetAngularOnly);
  QUORVEL_HANDLER(ConstraintHingeSetAxis);
  QUORVEL_HANDLER(ConstraintHingeSetLimit);
  QUORVEL_HANDLER(ConstraintHingeSetMotor);
  QUORVEL_HANDLER(ConstraintHingeSetMaxMotorImpulse);
  QUORVEL_HANDLER(ConstraintHingeSetMotorTarget);
  QUORVEL_HANDLER(ConstraintSliderSetLowerLinearLimit);
  QUORVEL_HANDLER(ConstraintSliderSetUpperLinearLimit);
  QUORVEL_HANDLER(ConstraintSliderSetLowerAngularLimit);
  QUORVEL_HANDLER(ConstraintSliderSetUpperAngularLimit);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessDirLin);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionDirLin);
  QUORVEL_HANDLER(ConstraintSliderSetDampingDirLin);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessDirAng);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionDirAng);
  QUORVEL_HANDLER(ConstraintSliderSetDampingDirAng);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessLimLin);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionLimLin);
  QUORVEL_HANDLER(ConstraintSliderSetDampingLimLin);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessLimAng);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionLimAng);
  QUORVEL_HANDLER(ConstraintSliderSetDampingLimAng);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderSetDampingOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderSetSoftnessOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderSetRestitutionOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderSetDampingOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderSetPoweredLinMotor);
  QUORVEL_HANDLER(ConstraintSliderSetTargetLinMotorVelocity);
  QUORVEL_HANDLER(ConstraintSliderSetMaxLinMotorForce);
  QUORVEL_HANDLER(ConstraintSliderSetPoweredAngMotor);
  QUORVEL_HANDLER(ConstraintSliderSetTargetAngMotorVelocity);
  QUORVEL_HANDLER(ConstraintSliderSetMaxAngMotorForce);
  QUORVEL_HANDLER(ConstraintConeTwistSetAngularOnly);
  QUORVEL_HANDLER(ConstraintConeTwistSetDamping);
  QUORVEL_HANDLER(ConstraintConeTwistSetFixThresh);
  QUORVEL_HANDLER(ConstraintConeTwistSetLimit);
  QUORVEL_HANDLER(ConstraintConeTwistSetMotor);
  QUORVEL_HANDLER(ConstraintConeTwistSetMaxMotorImpulse);
  QUORVEL_HANDLER(ConstraintConeTwistSetMotorTarget);
  QUORVEL_HANDLER(ConstraintConeTwistSetMotorTargetAxis);
  QUORVEL_HANDLER(Constraint6DofSetAxis);
  QUORVEL_HANDLER(Constraint6DofSetLinearLowerLimit);
  QUORVEL_HANDLER(Constraint6DofSetLinearUpperLimit);
  QUORVEL_HANDLER(Constraint6DofSetAngularLowerLimit);
  QUORVEL_HANDLER(Constraint6DofSetAngularUpperLimit);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotor);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorLowerLimit);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorRestitution);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorDamping);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorLimitSoftness);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorTargetVelocity);
  QUORVEL_HANDLER(Constraint6DofSetTranslationalLimitMotorMaxForce);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotor);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorLowLimit);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorUpperLimit);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorBounce);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorDamping);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorLimitSoftness);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorTargetVelocity);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorMaxForce);
  QUORVEL_HANDLER(Constraint6DofSetRotationalLimitMotorMaxLimitForce);
  QUORVEL_HANDLER(Constraint6DofSetPivotB);
  QUORVEL_HANDLER(Constraint6DofSetPivotA);
  QUORVEL_HANDLER(ConstraintConeTwistSetPivotB);
  QUORVEL_HANDLER(ConstraintConeTwistSetPivotA);
  QUORVEL_HANDLER(ConstraintSliderSetPivotB);
  QUORVEL_HANDLER(ConstraintSliderSetPivotA);
  QUORVEL_HANDLER(ConstraintHingeSetPivotB);
  QUORVEL_HANDLER(ConstraintHingeSetPivotA);
  QUORVEL_HANDLER(ConstraintP2PSetTau);
  QUORVEL_HANDLER(ConstraintP2PSetImpulseClamp);
  QUORVEL_HANDLER(ConstraintP2PSetDamping);
  QUORVEL_HANDLER(ConstraintP2PSetPivotB);
  QUORVEL_HANDLER(ConstraintP2PSetPivotA);
  QUORVEL_HANDLER(ConstraintSetParam);
  // Conditions and expressions (constraint_queries.cpp).
  QUORVEL_HANDLER(ConstraintIsValid);
  QUORVEL_HANDLER(ConstraintIsEnabled);
  QUORVEL_HANDLER(ConstraintIsP2P);
  QUORVEL_HANDLER(ConstraintIsHinge);
  QUORVEL_HANDLER(ConstraintIsConeTwist);
  QUORVEL_HANDLER(ConstraintIsD6);
  QUORVEL_HANDLER(ConstraintIsSlider);
  QUORVEL_HANDLER(ConstraintIsContact);
  QUORVEL_HANDLER(ConstraintIsD6Spring);
  QUORVEL_HANDLER(ConstraintLastCreatedID);
  QUORVEL_HANDLER(ConstraintSelectedID);
  QUORVEL_HANDLER(ConstraintIDFromIndex);
  QUORVEL_HANDLER(NumConstraints);
  QUORVEL_HANDLER(ConstraintType);
  QUORVEL_HANDLER(ConstraintType$);
  QUORVEL_HANDLER(ConstraintFirstBodyID);
  QUORVEL_HANDLER(ConstraintSecondBodyID);
  QUORVEL_HANDLER(ConstraintPivotAX);
  QUORVEL_HANDLER(ConstraintPivotAY);
  QUORVEL_HANDLER(ConstraintPivotAZ);
  QUORVEL_HANDLER(ConstraintPivotBX);
  QUORVEL_HANDLER(ConstraintPivotBY);
  QUORVEL_HANDLER(ConstraintPivotBZ);
  QUORVEL_HANDLER(ConstraintPivotAYaw);
  QUORVEL_HANDLER(ConstraintPivotAPitch);
  QUORVEL_HANDLER(ConstraintPivotARoll);
  QUORVEL_HANDLER(ConstraintPivotBYaw);
  QUORVEL_HANDLER(ConstraintPivotBPitch);
  QUORVEL_HANDLER(ConstraintPivotBRoll);
  QUORVEL_HANDLER(ConstraintAppliedImpulse);
  QUORVEL_HANDLER(ConstraintBreakingImpulseThreshold);
  QUORVEL_HANDLER(ConstraintEnabled);
  QUORVEL_HANDLER(ConstraintParam);
  QUORVEL_HANDLER(ConstraintP2PDamping);
  QUORVEL_HANDLER(ConstraintP2PImpulseClamp);
  QUORVEL_HANDLER(ConstraintP2PTau);
  QUORVEL_HANDLER(ConstraintHingeAngularOnly);
  QUORVEL_HANDLER(ConstraintHingeLimitLow);
  QUORVEL_HANDLER(ConstraintHingeLimitHigh);
  QUORVEL_HANDLER(ConstraintHingeLimitSoftness);
  QUORVEL_HANDLER(ConstraintHingeLimitBiasFactor);
  QUORVEL_HANDLER(ConstraintHingeLimitRelaxationFactor);
  QUORVEL_HANDLER(ConstraintHingeMotor);
  QUORVEL_HANDLER(ConstraintHingeMaxMotorImpulse);
  QUORVEL_HANDLER(ConstraintHingeMotorTargetVelocity);
  QUORVEL_HANDLER(ConstraintHingeAngle);
  QUORVEL_HANDLER(ConstraintSliderLowerLinLimit);
  QUORVEL_HANDLER(ConstraintSliderUpperLinLimit);
  QUORVEL_HANDLER(ConstraintSliderLowerAngLimit);
  QUORVEL_HANDLER(ConstraintSliderUpperAngLimit);
  QUORVEL_HANDLER(ConstraintSliderSoftnessDirLin);
  QUORVEL_HANDLER(ConstraintSliderRestitutionDirLin);
  QUORVEL_HANDLER(ConstraintSliderDampingDirLin);
  QUORVEL_HANDLER(ConstraintSliderSoftnessDirAng);
  QUORVEL_HANDLER(ConstraintSliderRestitutionDirAng);
  QUORVEL_HANDLER(ConstraintSliderDampingDirAng);
  QUORVEL_HANDLER(ConstraintSliderSoftnessLimLin);
  QUORVEL_HANDLER(ConstraintSliderRestitutionLimLin);
  QUORVEL_HANDLER(ConstraintSliderDampingLimLin);
  QUORVEL_HANDLER(ConstraintSliderSoftnessLimAng);
  QUORVEL_HANDLER(ConstraintSliderRestitutionLimAng);
  QUORVEL_HANDLER(ConstraintSliderDampingLimAng);
  QUORVEL_HANDLER(ConstraintSliderSoftnessOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderRestitutionOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderDampingOrthoLin);
  QUORVEL_HANDLER(ConstraintSliderSoftnessOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderRestitutionOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderDampingOrthoAng);
  QUORVEL_HANDLER(ConstraintSliderPoweredLinMotor);
  QUORVEL_HANDLER(ConstraintSliderTarLinMotorVelocity);
  QUORVEL_HANDLER(ConstraintSliderMaxLinMotorForce);
  QUORVEL_HANDLER(ConstraintSliderPoweredAngMotor);
  QUORVEL_HANDLER(ConstraintSliderTarAngMotorVelocity);
  QUORVEL_HANDLER(ConstraintSliderMaxAngMotorForce);
  QUORVEL_HANDLER(ConstraintSliderLinearPos);
  QUORVEL_HANDLER(ConstraintSliderAngularPos);
  QUORVEL_HANDLER(ConstraintConeTwistAngularOnly);
  QUORVEL_HANDLER(ConstraintConeTwistDamping);
  QUORVEL_HANDLER(ConstraintConeTwistFixThresh);
  QUORVEL_HANDLER(ConstraintConeTwistSwingSpan1);
  QUORVEL_HANDLER(ConstraintConeTwistSwingSpan2);
  QUORVEL_HANDLER(ConstraintConeTwistTwistSpan);
  QUORVEL_HANDLER(ConstraintConeTwistSoftness);
  QUORVEL_HANDLER(ConstraintConeTwistBiasFactor);
  QUORVEL_HANDLER(ConstraintConeTwistRelaxationFactor);
  QUORVEL_HANDLER(ConstraintConeTwistMotorEnabled);
  QUORVEL_HANDLER(ConstraintConeTwistMaxMotorImpulse);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarYaw);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarPitch);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarRoll);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarAxisX);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarAxisY);
  QUORVEL_HANDLER(ConstraintConeTwistMotorTarAxisZ);
  QUORVEL_HANDLER(ConstraintConeTwistAngle);
  QUORVEL_HANDLER(Constraint6DofLinearLowerLimitX);
  QUORVEL_HANDLER(Constraint6DofLinearLowerLimitY);
  QUORVEL_HANDLER(Constraint6DofLinearLowerLimitZ);
  QUORVEL_HANDLER(Constraint6DofLinearUpperLimitX);
  QUORVEL_HANDLER(Constraint6DofLinearUpperLimitY);
  QUORVEL_HANDLER(Constraint6DofLinearUpperLimitZ);
  QUORVEL_HANDLER(Constraint6DofAngularLowerLimitX);
  QUORVEL_HANDLER(Constraint6DofAngularLowerLimitY);
  QUORVEL_HANDLER(Constraint6DofAngularLowerLimitZ);
  QUORVEL_HANDLER(Constraint6DofAngularUpperLimitX);
  QUORVEL_HANDLER(Constraint6DofAngularUpperLimitY);
  QUORVEL_HANDLER(Constraint6DofAngularUpperLimitZ);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotor);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorLowerLimitX);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorLowerLimitY);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorLowerLimitZ);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorUpperLimitX);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorUpperLimitY);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorUpperLimitZ);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorRestitution);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorDamping);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorLimitSoftness);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorTarVelocityX);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorTarVelocityY);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorTarVelocityZ);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorMaxForceX);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorMaxForceY);
  QUORVEL_HANDLER(Constraint6DofTranslationalLimitMotorMaxForceZ);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotor);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorLowLimit);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorUpperLimit);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorBounce);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorDamping);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorLimitSoftness);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorTarVelocity);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorMaxMotorForce);
  QUORVEL_HANDLER(Constraint6DofRotationalLimitMotorMaxLimitForce);

  // --- collision types and events (collisions.cpp) -------------------------------------
  QUORVEL_HANDLER(CollisionsRegister);
  QUORVEL_HANDLER(CollisionsDisable);
  QUORVEL_HANDLER(CollisionsReset);
  QUORVEL_HANDLER(SensorCurrentCollision);
  QUORVEL_HANDLER(OnCollisionGeneric);
  QUORVEL_HANDLER(OnCollisionBody);
  QUORVEL_HANDLER(OnCollisionBodyPair);
  QUORVEL_HANDLER(OnCollisionType);
  QUORVEL_HANDLER(OnCollisionTypePair);
  QUORVEL_HANDLER(OnCollisionBodyType);
  QUORVEL_HANDLER(BodyTouchingBody);
  QUORVEL_HANDLER(BodyTouchingType);
  QUORVEL_HANDLER(ColBody1ID);
  QUORVEL_HANDLER(ColBody2ID);
  QUORVEL_HANDLER(ColPointAX);
  QUORVEL_HANDLER(ColPointAY);
  QUORVEL_HANDLER(ColPointAZ);
  QUORVEL_HANDLER(ColPointBX);
  QUORVEL_HANDLER(ColPointBY);
  QUORVEL_HANDLER(ColPointBZ);
  QUORVEL_HANDLER(ColNormalX);
  QUORVEL_HANDLER(ColNormalY);
  QUORVEL_HANDLER(ColNormalZ);
  QUORVEL_HANDLER(ColImpulse);
  QUORVEL_HANDLER(ColFriction);
  QUORVEL_HANDLER(ColRestitution);
  // The rule of two types (0..63 each; anything else is left to Bullet): disabled when
  // either cell says so, else registered when either does, else default.
  CollisionRule RuleOf(int32_t typeA, int32_t typeB) const;
  // The type of the body with this id; false when the id names no (live) body.
  bool TypeOfBody(int32_t id, int32_t& type) const;
  // The body id of a collision object, or -1 when it has none or was deleted: what events
  // and readers hand the game, never a deleted body.
  static int32_t LiveBodyId(const btCollisionObject* object);
  // The dispatcher's answer for a pair that Bullet would answer `bulletAnswer` for: the
  // pair's rule, with the evaluation events of a registered pair.
  bool ResponseOf(const btCollisionObject* body0, const btCollisionObject* body1,
                  bool bulletAnswer);
  // Every cell of the type table is the default: every pair gets Bullet's answer.
  bool AllRulesDefault() const;
  // After each step: Begin, End and point events (a point's first report is its Add, every
  // later one a Persist, with or without a sub-step in between).
  void TrackCollisions();
  // The tracker's walk over the manifolds: Begins and points in manifold order, every pair
  // met stamped. False when memory ran out half-way.
  bool WalkManifolds(uint32_t stamp);
  // Forgets every stored pair, raising nothing ("World - Reset", destruction).
  void ClearCollisionPairs();

  // Tracker state. The lists of one update are built before anything is raised (copies of
  // ids and point values, no Bullet pointer) and keep their storage from update to update.
  struct TrackedPair {
    int32_t idA, idB;
  };
  struct TrackedPoint {
    int32_t idA, idB;
    bool added;  // first report of the point: Point Add, else Point Persist
    float pointA[3], pointB[3], normalB[3];
    float impulse, friction, restitution;
    btManifoldPoint* source;  // read by the walk alone, to take its marks back when it stops
  };
  uint32_t trackedUpdates = 0;  // stamps CollisionPairRecord::seen
  std::vector<TrackedPair> trackedBegins;
  std::vector<TrackedPair> trackedEnds;
  std::vector<TrackedPoint> trackedPoints;

  // --- ray casts (rays.cpp) ------------------------------------------------------------
  QUORVEL_HANDLER(RayCastSingleTo);
  QUORVEL_HANDLER(RayCastSingleDirection);
  QUORVEL_HANDLER(RayCastSingleAngle);
  QUORVEL_HANDLER(RayCastAllTo);
  QUORVEL_HANDLER(RayCastAllDirection);
  QUORVEL_HANDLER(RayCastAllAngle);
  QUORVEL_HANDLER(RayCastSetRayCollisionFilterGroup);
  QUORVEL_HANDLER(RayCastSetRayCollisionFilterMask);
  QUORVEL_HANDLER(RayCastSetRayCollisionGroup);
  QUORVEL_HANDLER(RayCastIgnoreBody);
  QUORVEL_HANDLER(RayCastContinue);
  QUORVEL_HANDLER(RayCastLoopHitResults);
  QUORVEL_HANDLER(OnRayCastCollisionEval);
  QUORVEL_HANDLER(RayBodyID);
  QUORVEL_HANDLER(RayPointX);
  QUORVEL_HANDLER(RayPointY);
  QUORVEL_HANDLER(RayPointZ);
  QUORVEL_HANDLER(RayNormalX);
  QUORVEL_HANDLER(RayNormalY);
  QUORVEL_HANDLER(RayNormalZ);
  QUORVEL_HANDLER(RayDistance);
  QUORVEL_HANDLER(RayCollisionFilterGroup);
  QUORVEL_HANDLER(RayCollisionFilterMask);
  QUORVEL_HANDLER(RayCollisionGroup);
  QUORVEL_HANDLER(RayCastNumHits);
  QUORVEL_HANDLER(RayCastLoopIndex);
  QUORVEL_HANDLER(ARayHitBodyID);
  QUORVEL_HANDLER(ARayHitPointX);
  QUORVEL_HANDLER(ARayHitPointY);
  QUORVEL_HANDLER(ARayHitPointZ);
  QUORVEL_HANDLER(ARayHitNormalX);
  QUORVEL_HANDLER(ARayHitNormalY);
  QUORVEL_HANDLER(ARayHitNormalZ);
  QUORVEL_HANDLER(ARayHitDistance);
  // One cast of each way; the forms compute the end point.
  void CastSingle(const btVector3& from, const btVector3& to);
  void CastAll(const btVector3& from, const btVector3& to);
  // Record `index` of the hit list, or null.
  const RayHitRecord* RayHit(int32_t index) const;
  // Casts running now (a cast's evaluation events may cast again).
  int rayCastDepth = 0;

  // --- queries and enumerations (queries.cpp) ------------------------------------------
  QUORVEL_HANDLER(EnumerationsEnumerateAll);
  QUORVEL_HANDLER(EnumerationsEnumerateShapes);
  QUORVEL_HANDLER(EnumerationsEnumerateBodies);
  QUORVEL_HANDLER(EnumerationsEnumerateConstraints);
  QUORVEL_HANDLER(QueriesCollectBodiesTouchingBody);
  QUORVEL_HANDLER(QueriesCollectBodiesTouchingType);
  QUORVEL_HANDLER(QueriesLoopResults);
  QUORVEL_HANDLER(QueriesNumResults);
  QUORVEL_HANDLER(QueriesLoopIndex);
  QUORVEL_HANDLER(QueriesLoopBodyID);
  QUORVEL_HANDLER(QueriesDirectBodyID);

  // --- fields ----------------------------------------------------------------------------
  HostObjectHeader* runData;
  HostRunHeader* runHeader;
  FrameRuntime frameRuntime;
  btBroadphaseInterface* broadphase = nullptr;
  btCollisionConfiguration* collisionConfiguration = nullptr;
  CustomCollisionDispatcher* dispatcher = nullptr;
  btConstraintSolver* solver = nullptr;
  DynamicsWorld* world = nullptr;
  int16_t broadphaseType;
  float timeStep;
  int32_t maxSubSteps;
  int32_t numIterations;
  bool warmStarting;
  bool useCCD;
  bool useSplitImpulse;
  bool autoUpdate;
  float resetGravity[3];

  std::vector<btCollisionShape*> shapes;  // owned, in creation order: shape i has id i
  std::unordered_map<int32_t, btCollisionShape*> shapeMap;
  int32_t shapeCount = 0;
  int32_t nextShapeId = 0;
  btCollisionShape* currentShape = nullptr;
  btVector3* multiSpherePositions = nullptr;  // owned; null while no collection is open
  float* multiSphereRadii = nullptr;          // owned
  int32_t multiSphereCapacity = 0;
  int32_t multiSphereCount = 0;
  btTriangleMesh* pendingTriangleMesh = nullptr;
  std::vector<btTriangleMesh*> triangleMeshes;  // owned
  btTriangleMesh* pendingGImpactMesh = nullptr;
  std::vector<btTriangleMesh*> gimpactMeshes;  // owned

  std::unordered_map<int32_t, btRigidBody*> bodyMap;
  int32_t bodyCount = 0;
  int32_t nextBodyId = 0;
  btRigidBody* selectedBody = nullptr;

  std::unordered_map<int32_t, btTypedConstraint*> constraintMap;
  int32_t constraintCount = 0;
  int32_t nextConstraintId = 0;
  btTypedConstraint* selectedConstraint = nullptr;

  CollisionPairList collisionPairs;  // in begin order
  uint16_t collisionTypeTable[kCollisionTypes][kCollisionTypes] = {};
  // Set only for the length of the world's step, when AllRulesDefault held as it began: the
  // dispatcher then gives Bullet's answer without reading the bodies' records. The table
  // cannot change inside such a step, which raises no event.
  bool defaultRulesInStep = false;
  uint8_t sensorFlag = 0;
  int32_t pairBodyIdA = -1;
  int32_t pairBodyIdB = -1;
  // Contact values start at zero: they are read before the first point event too.
  btVector3 contactPointA{0, 0, 0};
  btVector3 contactPointB{0, 0, 0};
  btVector3 contactNormalB{0, 0, 0};
  float contactImpulse = 0;
  float contactFriction = 0;
  float contactRestitution = 0;
  int32_t manifoldLoopIndex = -1;
  int32_t contactLoopIndex = -1;

  int32_t rayCollisionGroup = 0;
  int32_t rayFilterGroup = 1;
  int32_t rayFilterMask = -1;
  int32_t rayCandidateType = -1;
  uint8_t rayIgnoreFlag = 0;
  int32_t rayHitBodyId = -1;
  btVector3 rayHitPoint{0, 0, 0};
  btVector3 rayHitNormal{0, 0, 0};
  float rayHitDistance = 0;
  int32_t rayHitLoopIndex = -1;
  std::vector<RayHitRecord*> rayHits;  // owned

  std::vector<int32_t> queryResults;
  int32_t queryLoopIndex = -1;
  int32_t queryLoopBodyId = -1;

  btVector3 worldToLocalResult{0, 0, 0};
  btVector3 localToWorldResult{0, 0, 0};

  // --- internal state ----------------------------------------------------------------------
  // Open BusyScopes (physics/deferral.h) and the work they hold back.
  int busyDepth = 0;
  DeferredWork deferred;
  // Raised by every "World - Reset": walks that raise events stop when it changes.
  uint32_t resetGeneration = 0;
  // Set while the destructor runs: nothing new is made.
  bool destroying = false;
  // Pose record to the body linked to it (one body per record).
  std::unordered_map<void*, btRigidBody*> linkIndex;
};

// Degrees to radians and back as the object converts angles: single-precision pi in
// double arithmetic, the result stored as a float.
constexpr double kPi = 3.1415927410125732;
inline float Radians(float degrees) { return float(double(degrees) * kPi / 180.0); }
inline float Degrees(float radians) { return float(double(radians) * 180.0 / kPi); }

// The rotation a BindRecord shows for a basis (link.cpp): getEulerYPR's pitch, yaw and roll
// in degrees, for the record's rotation about x, y and z. One out-of-line copy, so that x87
// excess precision rounds every computation of them alike.
void BindRecordAngles(const btMatrix3x3& basis, float degrees[3]);
