#include "property_sheet.h"

#include <cstring>

#include "edit_data.h"
#include "frame/description.h"
#include "frame/editor_menus.h"
#include "frame/loading.h"

// Row types of the host's sheet.
constexpr uint32_t kRowGroupTitle = 14;
constexpr uint32_t kRowComboBox = 7;
constexpr uint32_t kRowFloatEdit = 21;
constexpr uint32_t kRowIntegerEdit = 6;
constexpr uint32_t kRowCheckBox = 10;

const char* const BroadphaseChoices[4] = {nullptr, "Dynamic AABB Tree", "Sweep and Prune",
                                          nullptr};

const PropertyRow QuorvelPropertyTable[19] = {
    {kPropGroup, "Dynamics World Setting", "...", kRowGroupTitle, 0, nullptr},
    {kPropBroadphase, "Broadphase", "", kRowComboBox, 4, BroadphaseChoices},
    {0x80003, "World min X", "...", kRowFloatEdit, 0, nullptr},
    {0x80004, "World min Y", "...", kRowFloatEdit, 0, nullptr},
    {0x80005, "World min Z", "...", kRowFloatEdit, 0, nullptr},
    {0x80006, "World max X", "...", kRowFloatEdit, 0, nullptr},
    {0x80007, "World max Y", "...", kRowFloatEdit, 0, nullptr},
    {0x80008, "World max Z", "...", kRowFloatEdit, 0, nullptr},
    {0x80009, "World gravity X", "...", kRowFloatEdit, 0, nullptr},
    {0x8000a, "World gravity Y", "...", kRowFloatEdit, 0, nullptr},
    {0x8000b, "World gravity Z", "...", kRowFloatEdit, 0, nullptr},
    {kPropTimeStep, "Timestep", "...", kRowFloatEdit, 0, nullptr},
    {kPropMaxSubSteps, "Maximum substeps", "...", kRowIntegerEdit, 0, nullptr},
    {kPropNumIterations, "Number of iterations", "...", kRowIntegerEdit, 0, nullptr},
    {kPropWarmStarting, "Use Warm Starting", "...", kRowCheckBox, 1, nullptr},
    {0x80010, "Use CCD", "...", kRowCheckBox, 1, nullptr},
    {0x80011, "Use Split Impulse", "...", kRowCheckBox, 1, nullptr},
    {kPropAutoUpdate, "Automatic Update", "...", kRowCheckBox, 1, nullptr},
    {0, nullptr, nullptr, 0, 0, nullptr},
};

namespace {

// What a property id names in the record.
enum class Field { None, Broadphase, Float, Integer, Check };

Field FieldOf(uint32_t id) {
  if (id == kPropBroadphase) return Field::Broadphase;
  if (id >= kPropWorldMinX && id <= kPropTimeStep) return Field::Float;
  if (id == kPropMaxSubSteps || id == kPropNumIterations) return Field::Integer;
  if (id >= kPropWarmStarting && id <= kPropAutoUpdate) return Field::Check;
  return Field::None;
}

bool IsWorldBoxRow(uint32_t id) { return id >= kPropWorldMinX && id <= kPropWorldMaxZ; }

QuorvelEditData* Record(void* editData) { return static_cast<QuorvelEditData*>(editData); }
uint8_t* At(void* editData, size_t offset) { return static_cast<uint8_t*>(editData) + offset; }

uint32_t Load32(void* editData, size_t offset) {
  uint32_t v;
  std::memcpy(&v, At(editData, offset), 4);
  return v;
}
void Store32(void* editData, size_t offset, uint32_t v) {
  std::memcpy(At(editData, offset), &v, 4);
}

// The world box matters only to "Sweep and Prune" (exactly 1).
bool SweepAndPrune(void* editData) { return editData && Record(editData)->broadphase == 1; }

void CallHost(HostServices* services, void* editData, int32_t code, int32_t p1, int32_t p2,
              int32_t p3) {
  if (services && services->CallFunction) services->CallFunction(editData, code, p1, p2, p3);
}

int32_t TableWord() { return int32_t(intptr_t(QuorvelPropertyTable)); }

// The description's icon, or null when there is none to show.
HostSurface* Icon() {
  ExtensionDescription* d = Frame::description;
  if (!d || d->icon.GetWidth() < 1 || d->icon.GetHeight() < 1) return nullptr;
  return &d->icon;
}

// The frame editor's size of an object without an icon: an empty rectangle cannot be
// picked.
constexpr int32_t kNoIconSize = 32;

}  // namespace

extern "C" {

// Only the settings: the header is the host's, bytes 22-23 are never written, and the
// frame keeps the last 24 bytes.
int32_t HX_CALL CreateObject(HostServices* services, int32_t, void* editData) {
  if (!editData) return 0;
  Frame::InitEditData(services, editData);
  const QuorvelEditData d = DefaultQuorvelEditData();
  QuorvelEditData* r = Record(editData);
  r->broadphase = d.broadphase;
  const size_t from = offsetof(QuorvelEditData, worldMin);
  std::memcpy(At(editData, from), reinterpret_cast<const uint8_t*>(&d) + from,
              offsetof(QuorvelEditData, editMenus) - from);
  return 0;
}

int32_t HX_CALL EditObject(HostServices*, int32_t, void*, int32_t) { return 0; }

void HX_CALL RemoveObject(HostServices*, int32_t, void* editData, int32_t count) {
  if ((count & 0xFFFF) == 0) Frame::FreeEditData(editData);
}

// All 18 rows, then the world box's six rows out again unless the broadphase is
// "Sweep and Prune".
int32_t HX_CALL GetProperties(HostServices* services, void* editData, int32_t) {
  if (!editData) return 0;
  CallHost(services, editData, kInsertProperties, TableWord(), 1, 1);
  if (!SweepAndPrune(editData))
    for (uint32_t id = kPropWorldMinX; id <= kPropWorldMaxZ; ++id)
      CallHost(services, editData, kRemoveProperty, int32_t(id), 0, 0);
  return 1;
}

void HX_CALL ReleaseProperties(HostServices* services, void* editData, int32_t) {
  if (editData) CallHost(services, editData, kRemoveProperties, TableWord(), 0, 0);
}

// A new value the host owns from now on; null for the other rows and when memory ran out.
CPropValue* HX_CALL GetPropValue(HostServices*, void* editData, uint32_t id) {
  if (!editData) return nullptr;
  void* made = nullptr;
  switch (FieldOf(id)) {
    case Field::Broadphase:
      made = CPropDWordValue::New(uint32_t(int32_t(Record(editData)->broadphase)));
      break;
    case Field::Float: {
      float f;
      std::memcpy(&f, At(editData, FloatFieldOffset(id)), 4);
      made = CPropFloatValue::New(f);
      break;
    }
    case Field::Integer:
      made = CPropDWordValue::New(Load32(editData, IntegerFieldOffset(id)));
      break;
    default:
      break;
  }
  return static_cast<CPropValue*>(made);
}

// Stored without range checks. A null value or one of another class than the row's
// changes nothing: its bits mean something else.
void HX_CALL SetPropValue(HostServices* services, void* editData, uint32_t id, CPropValue* value) {
  if (!editData) return;
  uint32_t bits = 0;
  switch (FieldOf(id)) {
    case Field::Broadphase:
      if (!ReadPropValue(value, kDWordValueClass, &bits)) return;
      // The whole table again, so the world box's rows come or go at once.
      ReleaseProperties(services, editData, 0);
      Record(editData)->broadphase = int16_t(uint16_t(bits));
      GetProperties(services, editData, 0);
      break;
    case Field::Float:
      if (ReadPropValue(value, kFloatValueClass, &bits))
        Store32(editData, FloatFieldOffset(id), bits);
      break;
    case Field::Integer:
      if (ReadPropValue(value, kDWordValueClass, &bits))
        Store32(editData, IntegerFieldOffset(id), bits);
      break;
    default:
      break;
  }
}

int32_t HX_CALL GetPropCheck(HostServices*, void* editData, uint32_t id) {
  if (!editData || FieldOf(id) != Field::Check) return 0;
  return int32_t(Load32(editData, CheckFieldOffset(id)));
}

// The value as the host passes it; only the check boxes tell the host the record changed.
void HX_CALL SetPropCheck(HostServices* services, void* editData, uint32_t id, int32_t value) {
  if (!editData || FieldOf(id) != Field::Check) return;
  Store32(editData, CheckFieldOffset(id), uint32_t(value));
  CallHost(services, editData, kNotifyEditDataChanged, 0, 0, 0);
  CallHost(services, editData, kRefreshProperty, int32_t(id), 1, 0);
}

int32_t HX_CALL IsPropEnabled(HostServices*, void* editData, uint32_t id) {
  return IsWorldBoxRow(id) ? (SweepAndPrune(editData) ? 1 : 0) : 1;
}

int32_t HX_CALL EditProp(HostServices*, void*, uint32_t) { return 0; }
void* HX_CALL GetPropCreateParam(HostServices*, void*, uint32_t) { return nullptr; }
void HX_CALL ReleasePropCreateParam(HostServices*, void*, uint32_t, void*) {}
void HX_CALL PutObject(HostServices*, int32_t, void*, int32_t) {}
void HX_CALL UpdateFileNames(HostServices*, int32_t, void*, int32_t) {}

// -1 when there is no icon to give (none in the description, or no image filter to decode
// it): the host then shows its own.
int32_t HX_CALL MakeIconEx(HostServices*, HostSurface* icon, int32_t, int32_t, int32_t) {
  HostSurface* source = Icon();
  if (!icon || !source) return -1;
  icon->Discard();
  icon->CopyFrom(source, -1, -1);
  icon->SetTransparentColour(0xFF00FF);
  return icon->GetWidth() >= 1 ? 0 : -1;
}

void HX_CALL GetObjectRect(HostServices*, RECT* rect, int32_t, int32_t) {
  if (!rect) return;
  HostSurface* source = Icon();
  rect->right = rect->left + (source ? source->GetWidth() : kNoIconSize);
  rect->bottom = rect->top + (source ? source->GetHeight() : kNoIconSize);
}

void HX_CALL EditorDisplay(HostServices* services, int32_t, int32_t, void*, const RECT* rect) {
  HostSurface* source = Icon();
  if (!services || !rect || !source) return;
  HostSurface* destination = GetEditorSurface(services->editWindowId, 0);
  if (destination) source->BlitAt(destination, rect->left, rect->top, 1, 0, 0, 0);
}

int32_t HX_CALL IsTransparent(HostServices*, int32_t, int32_t, int32_t, int32_t) { return 0; }

void HX_CALL CreateFromFile(HostServices*, int32_t, void*) {}
void HX_CALL DuplicateObject(HostServices*, int32_t, void*) {}
void HX_CALL EditParameter(HostServices*, int32_t, int32_t) {}
void HX_CALL EndFrame(HostServices*, int32_t, int32_t) {}
void HX_CALL GetDebugItem(int32_t, int32_t, int32_t) {}
void HX_CALL InitParameter(HostServices*, int32_t, int32_t) {}
void HX_CALL PrepareToWriteObject(HostServices*, int32_t, void*) {}
void HX_CALL SetTextAlignment(HostServices*, void*, int32_t) {}
void HX_CALL SetTextClr(HostServices*, void*, int32_t) {}
void HX_CALL StartFrame(HostServices*, int32_t, int32_t) {}
void HX_CALL UnloadObject(HostServices*, int32_t, void*) {}
void HX_CALL GetParameterString(HostServices*, int32_t, int32_t, int32_t, int32_t) {}
int32_t HX_CALL GetTextFont(HostServices*, void*, int32_t, int32_t, int32_t) { return 1; }
int32_t HX_CALL SetTextFont(HostServices*, void*, int32_t, int32_t) { return 1; }
int32_t HX_CALL GetTextAlignment(HostServices*, void*) { return 0; }
int32_t HX_CALL GetTextCaps(HostServices*, void*) { return 0; }
int32_t HX_CALL GetTextClr(HostServices*, void*) { return 0; }
int32_t HX_CALL UpdateEditStructure(HostServices*, void*) { return 0; }
int32_t HX_CALL UsesFile(HostServices*, int32_t) { return 0; }

}  // extern "C"
