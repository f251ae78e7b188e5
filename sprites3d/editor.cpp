// The editor side: the stored record's defaults, the depth-sorting property, the icon and
// the picture in the frame editor, and the object's texts.
#include <windows.h>

#include "host_surface.h"
#include "object_template.h"
#include "paxtrel.h"

// The table is static because GetProperties hands its address to the host, so it must outlive that
// call. A row with id 0 comes last.
static const PropertyRow kPaxtrelPropertyTable[] = {
    {kDepthSortingProperty, "Depth sorting", "...", 10 /* check box */, 1, nullptr},
    {0, nullptr, nullptr, 0, 0, nullptr},
};

extern "C" int32_t HX_CALL CreateObject(HostServices*, void*, PaxtrelEditData* ed) {
  // A new object starts with sorting off. CreateRunObject later copies this flag into the run
  // data, where the SetDepthSorting actions can change it without touching the stored record.
  if (ed) ed->depthSorting = 0;
  return 0;
}

static void CallHost(HostServices* services, void* ed, int32_t code, int32_t p1, int32_t p2,
                     int32_t p3) {
  // Both the services and their callback may be null; the request is then dropped, so callers need
  // no check of their own.
  if (services && services->CallFunction) services->CallFunction(ed, code, p1, p2, p3);
}

extern "C" int32_t HX_CALL GetProperties(HostServices* services, PaxtrelEditData* ed, int32_t) {
  CallHost(services, ed, kInsertProperties, int32_t(intptr_t(kPaxtrelPropertyTable)), 1, 1);
  return 1;
}

extern "C" int32_t HX_CALL GetPropCheck(HostServices*, PaxtrelEditData* ed, uint32_t id) {
  // The && binds tighter than the ?:, so a null record and a foreign id both give 0.
  return ed && id == kDepthSortingProperty ? ed->depthSorting : 0;
}

// Like every check box of the suite: the host learns that the record changed.
extern "C" void HX_CALL SetPropCheck(HostServices* services, PaxtrelEditData* ed, uint32_t id,
                                     int32_t value) {
  if (!ed || id != kDepthSortingProperty) return;
  // The value is stored before the host is told, so a host that reads it back through GetPropCheck
  // while handling either call gets the new state.
  ed->depthSorting = value;
  CallHost(services, ed, kNotifyEditDataChanged, 0, 0, 0);
  CallHost(services, ed, kRefreshProperty, int32_t(id), 1, 0);
}

extern "C" int32_t HX_CALL MakeIconEx(HostServices*, HostSurface* icon, void*, void*, void*) {
  return icon && icon->LoadImageResource(gModuleInstance, 400, 0) ? 0 : -1;
}

extern "C" void HX_CALL GetObjectRect(HostServices*, RECT* rect, void*, void*) {
  if (!rect) return;
  // Only the right and bottom edges are written; the top left corner comes from the host and is
  // also where EditorDisplay draws the picture.
  rect->right = rect->left + 32;
  rect->bottom = rect->top + 32;
}

extern "C" void HX_CALL EditorDisplay(HostServices* services, void*, void*, void*,
                                      const RECT* rect) {
  if (!services || !rect) return;
  HostSurface* destination = GetEditorSurface(services->editWindowId, 0);
  if (!destination) return;
  HostSurface picture;
  picture.Create(4, 4, destination);
  // If the image does not load, nothing is blitted and the editor's surface stays as it was.
  if (picture.LoadImageResource(gModuleInstance, 401, 1))
    picture.BlitAt(destination, rect->left, rect->top, 0, 0, 0, 0);
}


static void CopyText(UINT id, char* buffer, int size) {
  // LoadStringA cuts the text to size - 1 characters and adds the terminating zero. The size must
  // not be 0, since LoadStringA would then write a pointer into the buffer.
  if (buffer) LoadStringA(HINSTANCE(gModuleInstance), id, buffer, size);
}

extern "C" void HX_CALL GetObjInfos(HostServices*, void*, char* name, char* author, char* legal,
                                    char* comment, char* web) {
  CopyText(128, name, 255);
  CopyText(129, author, 255);
  CopyText(130, legal, 255);
  CopyText(131, comment, 1024);
  CopyText(132, web, 255);
}

extern "C" const char* HX_CALL GetHelpFileName() { return "Help\\MyExt.chm"; }
