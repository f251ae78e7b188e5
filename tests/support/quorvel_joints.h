// Constraints for Quorvel's tests: one of each kind made through the ACEs, and a reading of
// every value a constraint shows the game.
#pragma once

#include <cstdint>
#include <vector>

#include "quorvel_fixture.h"

enum class JointKind { P2P, Hinge, Slider, ConeTwist, Dof };
constexpr JointKind kJointKinds[] = {JointKind::P2P, JointKind::Hinge, JointKind::Slider,
                                     JointKind::ConeTwist, JointKind::Dof};

const char* KindName(JointKind kind);
// Bullet's type number of the kind ("ConstraintType(").
int32_t TypeOf(JointKind kind);
// Point-to-point, hinge and cone-twist also join a body to the world.
bool HasOneBodyForm(JointKind kind);
// The kind after this one, wrapping round: a kind other than the one given.
JointKind OtherKind(JointKind kind);

// A constraint of the kind joining body a to body b, or (b < 0) to the world, with col as
// given and refA 1 where the kind takes it. Two bodies: pivot A 1 below a's centre, pivot B
// 1 above b's (a hangs 2 above b); the world: pivot 1 above a's centre. Hinges turn about
// Z; frames are not rotated. Gives "ConstraintLastCreatedID(" after the action.
int32_t MakeJoint(const QuorvelCalls& q, JointKind kind, int32_t a, int32_t b = -1,
                  int32_t col = 1);

// Every id-taking constraint expression of the id (motor expressions for motors 0-2,
// "ConstraintParam(" for every parameter and axis), as the result bits: equal readings mean
// nothing the game can read has changed.
std::vector<int32_t> ReadAll(StandinRuntime* host, const QuorvelCalls& q, int32_t id);

// An action that must change nothing: refused parameters sent while a constraint of the
// kind is selected (or, for a creation, whatever is selected).
struct RefusedRow {
  JointKind kind;
  int32_t action;
  std::vector<HostParam> params;
};
// Each float parameter of `valid` made NaN in turn, and infinite in turn when infRefused
// (pivots, axes, rotations and angles).
void AddNonFinite(std::vector<RefusedRow>& rows, JointKind kind, int32_t action,
                  std::vector<HostParam> valid, bool infRefused);
// Every setter input refused: non-finite values, motor indexes outside 0-2, axes that give
// NaN or empty frames, hinge motor targets over dt <= 0 or tiny, parameter pairs out of range.
std::vector<RefusedRow> RefusedSetters();
// Every creation refused, with bodies a and b: non-finite values, zero axes, a body with
// itself.
std::vector<RefusedRow> RefusedCreations(int32_t a, int32_t b);
