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

#include <tuple>

#include "bodies.h"
#include "btBulletDynamicsCommon.h"
#include "dynamics_world.h"
#include "extension.h"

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

void Extension::WriteLinkedPoses() {
  if (!world) return;
  const btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int i = objects.size() - 1; i >= 0; --i) {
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
      btScalar yaw, pitch, roll;
      t.getBasis().getEulerYPR(yaw, pitch, roll);
      r->rotationY = Degrees(yaw);
      r->rotationX = Degrees(pitch);
      r->rotationZ = Degrees(roll);
    }
  }
}
