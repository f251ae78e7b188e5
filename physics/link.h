// Pose records a body can be linked to: Paxtrel's BindRecord ("BIND", 112 bytes) and the
// matrix record of objects outside this suite ("ZQWB", 128 bytes). Both share the link
// fields; the binder (this module) writes the pose after every step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sprites3d/bind_record.h"

// "ZQWB" read as a big-endian number, as the BindRecord magic is.
constexpr uint32_t kMatrixBindRecordMagic = 0x5A515742;

struct MatrixBindRecord {
  uint32_t magic;               // +0
  uint32_t ownerWord;           // +4: the maker's
  int32_t bound;                // +8: 1 while linked
  void* owner;                  // +12: the maker's
  void* binder;                 // +16: the linking Extension
  BindCallback unbindCallback;  // +20: the binder's; the maker calls it before removing a bound record
  BindCallback removeCallback;  // +24: the maker's; the binder calls it to have the record removed
  float x, y, z;                // +28, +32, +36
  uint8_t makerFields[24];      // +40: the maker's
  float matrix[16];             // +64: column-major transform, written after every step
};
static_assert(offsetof(MatrixBindRecord, bound) == offsetof(BindRecord, bound));
static_assert(offsetof(MatrixBindRecord, binder) == offsetof(BindRecord, binder));
static_assert(offsetof(MatrixBindRecord, unbindCallback) == offsetof(BindRecord, unbindCallback));
static_assert(offsetof(MatrixBindRecord, removeCallback) == offsetof(BindRecord, removeCallback));
static_assert(offsetof(MatrixBindRecord, x) == 28);
static_assert(offsetof(MatrixBindRecord, y) == 32);
static_assert(offsetof(MatrixBindRecord, z) == 36);
static_assert(offsetof(MatrixBindRecord, matrix) == 64);
static_assert(sizeof(MatrixBindRecord) == 128);

class Extension;

// The record is still held by this binder: live as the kind it was linked as (a record
// turned into the longer kind would be written past its end), bound, and its binder's.
bool IsHeldBy(const BindRecord* record, uint32_t magic, const Extension* binder);

// The binder's unbind callback: the record's owner calls it when it removes a bound record,
// and the body linked to it is deleted.
void __cdecl BodyUnlinkCallback(BindRecord* record);
