/*
 * Puts a text at the very end of its readable pages and takes all access from the page behind it;
 * the destructor releases the region.
 */
#include "guarded_text.h"

#include <windows.h>

#include <cstring>

#include "checked_call.h"

GuardedText::GuardedText(const std::string& text) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t page = si.dwPageSize;
  // Rounds up with the NUL counted: at 4096-byte pages, 4095 characters take one page and 4096
  // take two.
  const size_t pages = (text.size() + 1 + page - 1) / page;
  size_ = (pages + 1) * page;
  base_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!base_) {
    StandinFail("cannot reserve a guarded text");
    return;
  }
  DWORD old;
  char* guard = static_cast<char*>(base_) + pages * page;
  VirtualProtect(guard, page, PAGE_NOACCESS, &old);
  text_ = guard - (text.size() + 1);
  std::memcpy(text_, text.data(), text.size());
  text_[text.size()] = 0;
}

GuardedText::~GuardedText() {
  if (base_) VirtualFree(base_, 0, MEM_RELEASE);
}
