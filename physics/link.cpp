// Links between bodies and pose records: the link action, the callbacks each side hands
// the other, and the pose write after every step.
//
// The record address comes from the game as a plain integer, so nothing is written to it
// before the memory has been found to hold a whole record of a known kind that is ours
// to write, and the owner's remove callback is only called when it points at code. A
// record is linked to one body at a time; before each write the record must still be
// live, bound and ours.
#include "link.h"

#include <windows.h>

#include <cstring>
#include <tuple>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"
#include "prefetch.h"

namespace {

constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                            PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                              PAGE_EXECUTE_WRITECOPY;

// Every page of [address, address + size) is committed with one of the protections in
// `wanted` and without a guard.
bool RangeHas(uintptr_t address, size_t size, DWORD wanted) {
  if (address == 0 || address + size < address) return false;
  const uintptr_t end = address + size;
  while (address < end) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<void*>(address), &m, sizeof m) != sizeof m) return false;
    if (m.State != MEM_COMMIT || (m.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
        !(m.Protect & wanted))
      return false;
    uintptr_t next = uintptr_t(m.BaseAddress) + m.RegionSize;
    if (next <= address) return false;
    address = next;
  }
  return true;
}

size_t RecordSize(uint32_t magic) {
  if (magic == kBindRecordMagic) return sizeof(BindRecord);
  if (magic == kMatrixBindRecordMagic) return sizeof(MatrixBindRecord);
  return 0;
}

// A record the link action may take: aligned, its whole kind in writable memory, and a
// remove callback that is null or code.
bool IsAcceptableRecord(uintptr_t address) {
  if (address & 3 || !RangeHas(address, sizeof(uint32_t), kWritable)) return false;
  auto* r = reinterpret_cast<BindRecord*>(address);
  size_t size = RecordSize(r->magic);
  if (!size || !RangeHas(address, size, kWritable)) return false;
  return !r->removeCallback ||
         RangeHas(reinterpret_cast<uintptr_t>(r->removeCallback), 1, kExecutable);
}

}  // namespace

bool IsHeldBy(const BindRecord* r, uint32_t magic, const Extension* e) {
  return r->magic == magic && r->bound == 1 && r->binder == e;
}

void Extension::BodyLinkBodyWithObject(int32_t bodyId, int32_t address) {
  btRigidBody* body = FindBody(bodyId);
  BodyRecord* mine = RecordOf(body);
  if (!mine) return;
  if (address == 0) {
    if (mine->linkedRecord) DropLink(mine, false);
    return;
  }
  uintptr_t at = uintptr_t(uint32_t(address));
  if (!IsAcceptableRecord(at)) return;
  auto* r = reinterpret_cast<BindRecord*>(at);
  // Bound through another binder's callback: not ours to take.
  if (r->bound != 0 && r->unbindCallback != BodyUnlinkCallback) return;

  // The index entry is the only step that needs memory: made first, so a refusal changes
  // nothing.
  auto entry = linkIndex.end();
  bool fresh = false;
  try {
    std::tie(entry, fresh) = linkIndex.try_emplace(r, body);
  } catch (...) {
    return;
  }
  // The record's present holder lets go of it: another body here, or another instance.
  if (!fresh && entry->second != body) {
    if (BodyRecord* other = RecordOf(entry->second)) other->linkedRecord = nullptr;
  }
  if (r->bound != 0 && r->binder != this && IsLive(r->binder))
    static_cast<Extension*>(r->binder)->ForgetRecord(r);
  if (mine->linkedRecord && mine->linkedRecord != r) DropLink(mine, false);

  entry->second = body;
  mine->linkedRecord = r;
  mine->linkedMagic = r->magic;
  mine->anglesKept = false;  // a new link starts without kept angles
  r->binder = this;
  r->unbindCallback = BodyUnlinkCallback;
  r->bound = 1;
}

void Extension::ForgetRecord(void* record) {
  auto it = linkIndex.find(record);
  if (it == linkIndex.end()) return;
  if (BodyRecord* holder = RecordOf(it->second)) holder->linkedRecord = nullptr;
  linkIndex.erase(it);
}

void Extension::DropLink(BodyRecord* mine, bool callRemove) {
  auto* r = static_cast<BindRecord*>(mine->linkedRecord);
  mine->linkedRecord = nullptr;
  if (!r) return;
  linkIndex.erase(r);
  if (!IsHeldBy(r, mine->linkedMagic, this)) return;
  r->bound = 0;
  r->unbindCallback = nullptr;
  // The owner removes the record inside the call; with the unbind callback cleared it does
  // not call back.
  if (callRemove && r->removeCallback) r->removeCallback(r);
}

void Extension::DeleteBodyByRecord(void* record) {
  if (!world) return;
  auto it = linkIndex.find(record);
  if (it == linkIndex.end()) return;
  btRigidBody* body = it->second;
  BusyScope scope(*this);
  BodyRecord* mine = RecordOf(body);
  if (mine && mine->dead) {
    // Retired by a Delete All or Reset whose remove callbacks are still running: the owner
    // removes this record first, so its callback is no longer due.
    mine->removeLater = false;
    if (mine->linkedRecord == record) DropLink(mine, false);
    return;
  }
  RetireBody(body, LinkStep::OwnerRemoving);
}

void __cdecl BodyUnlinkCallback(BindRecord* record) {
  // Called from the owner's module: nothing may escape back into it.
  try {
    if (!record || !Extension::IsLive(record->binder)) return;
    static_cast<Extension*>(record->binder)->DeleteBodyByRecord(record);
  } catch (...) {
  }
}

namespace {

// Each linked body's pose write reads four blocks that lie apart in memory: the body, its
// BodyRecord, its motion state and the pose record. They are asked for a few bodies ahead, in
// three stages, each taking an address from what the stage before brought in: the body's
// user pointer and motion state pointer, then the BodyRecord and the motion state, then the
// pose record the BodyRecord names.
constexpr int kBodyAhead = 12;
constexpr int kPartsAhead = 8;
constexpr int kPoseRecordAhead = 4;

// Where the body's fields read first lie in Bullet 3.24's 32-bit layout: the internal type and
// the user pointer, and the motion state pointer. Only hints (a wrong place costs time, not a
// value); the sizes say when the layout they were read from has changed.
constexpr size_t kUserPointerAt = 264;
constexpr size_t kMotionStateAt = 580;
static_assert(sizeof(btCollisionObject) == 352 && sizeof(btRigidBody) == 736,
              "the rigid body layout changed: check kUserPointerAt and kMotionStateAt");

void PrefetchBody(const btCollisionObject* object) {
  const char* at = reinterpret_cast<const char*>(object);
  Prefetch(at + kUserPointerAt);
  Prefetch(at + kMotionStateAt);
}

void PrefetchParts(const btCollisionObject* object) {
  const BodyRecord* mine = Extension::RecordOf(object);
  if (!mine) return;
  // The link fields at its start, the kept angles at its end.
  const char* at = reinterpret_cast<const char*>(mine);
  Prefetch(at + offsetof(BodyRecord, linkedRecord));
  Prefetch(at + offsetof(BodyRecord, anglesKept));
  Prefetch(at + sizeof(BodyRecord) - 1);
  const btRigidBody* body = btRigidBody::upcast(object);
  if (body && body->getMotionState()) {
    const char* motion = reinterpret_cast<const char*>(body->getMotionState());
    Prefetch(motion);  // btDefaultMotionState's transform spans its first 80 bytes
    Prefetch(motion + 79);
  }
}

void PrefetchPoseRecord(const btCollisionObject* object) {
  const BodyRecord* mine = Extension::RecordOf(object);
  if (!mine || !mine->linkedRecord) return;
  const char* at = static_cast<const char*>(mine->linkedRecord);
  Prefetch(at);  // the link fields and the position; a BindRecord's angles
  Prefetch(at + offsetof(BindRecord, rotationZ));
  if (mine->linkedMagic == kMatrixBindRecordMagic) {
    Prefetch(at + offsetof(MatrixBindRecord, matrix));
    Prefetch(at + sizeof(MatrixBindRecord) - 1);
  }
}

// The kept basis holds these bits. Compared a word at a time inline, without a call into the
// C runtime for every body.
bool SameBits(const uint32_t (&bits)[9], const float (&kept)[9]) {
  uint32_t differ = 0;
  for (int k = 0; k < 9; ++k) {
    uint32_t word;
    std::memcpy(&word, &kept[k], sizeof word);
    differ |= word ^ bits[k];
  }
  return differ == 0;
}

}  // namespace

void Extension::WriteLinkedPoses() {
  if (!world) return;
  const btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int i = objects.size() - 1; i >= 0; --i) {
    if (i >= kBodyAhead) PrefetchBody(objects[i - kBodyAhead]);
    if (i >= kPartsAhead) PrefetchParts(objects[i - kPartsAhead]);
    if (i >= kPoseRecordAhead) PrefetchPoseRecord(objects[i - kPoseRecordAhead]);
    const btCollisionObject* object = objects[i];
    BodyRecord* mine = RecordOf(object);
    if (!mine || !mine->linkedRecord || mine->dead) continue;
    auto* r = static_cast<BindRecord*>(mine->linkedRecord);
    if (!IsHeldBy(r, mine->linkedMagic, this)) {
      // Let go by someone else meanwhile: the link ends, nothing is written.
      mine->linkedRecord = nullptr;
      linkIndex.erase(r);
      continue;
    }
    btTransform t;
    const btRigidBody* body = btRigidBody::upcast(object);
    if (body && body->getMotionState())
      body->getMotionState()->getWorldTransform(t);
    else
      t = object->getWorldTransform();
    const btVector3& o = t.getOrigin();
    r->x = o.x();
    r->y = o.y();
    r->z = o.z();
    if (r->magic == kMatrixBindRecordMagic) {
      t.getOpenGLMatrix(reinterpret_cast<MatrixBindRecord*>(r)->matrix);
    } else {
      // The angles cost three inverse trigonometric calls: computed again only when the
      // basis's bits changed (-0.0 against 0.0 and differing NaNs are changes).
      const btMatrix3x3& basis = t.getBasis();
      uint32_t bits[9];
      for (int row = 0; row < 3; ++row)
        std::memcpy(bits + 3 * row, &basis[row][0], 3 * sizeof(float));
      if (!mine->anglesKept || !SameBits(bits, mine->anglesBasis)) {
        BindRecordAngles(basis, mine->angles);
        std::memcpy(mine->anglesBasis, bits, sizeof bits);
        mine->anglesKept = true;
      }
      r->rotationX = mine->angles[0];
      r->rotationY = mine->angles[1];
      r->rotationZ = mine->angles[2];
    }
  }
}

__attribute__((noinline)) void BindRecordAngles(const btMatrix3x3& basis, float degrees[3]) {
  btScalar yaw, pitch, roll;
  basis.getEulerYPR(yaw, pitch, roll);
  degrees[1] = Degrees(yaw);
  degrees[0] = Degrees(pitch);
  degrees[2] = Degrees(roll);
}
