#include "gl_buffers.h"

#include "paxtrel.h"

GenBuffersFn glGenBuffersARB = nullptr;
BindBufferFn glBindBufferARB = nullptr;
BufferDataFn glBufferDataARB = nullptr;
DeleteBuffersFn glDeleteBuffersARB = nullptr;

template <typename Fn>
static bool Fetch(Fn& slot, const char* name) {
  if (!slot) slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
  return slot != nullptr;
}

// A missing one is asked for again at the next creation, once a context may be current.
bool LoadBufferEntryPoints() {
  return Fetch(glGenBuffersARB, "glGenBuffersARB") && Fetch(glBindBufferARB, "glBindBufferARB") &&
         Fetch(glBufferDataARB, "glBufferDataARB") &&
         Fetch(glDeleteBuffersARB, "glDeleteBuffersARB");
}
