/*
 * Fills the call table with the system's own functions during static initialization; window
 * creation goes through gWindowApi and reaches them until an entry is replaced.
 */
#include "window_api.h"

#include <GL/gl.h>

WindowApi RealWindowApi() {
  WindowApi api;
  api.GetDC = ::GetDC;
  api.ChoosePixelFormat = ::ChoosePixelFormat;
  api.SetPixelFormat = ::SetPixelFormat;
  api.DescribePixelFormat = ::DescribePixelFormat;
  api.wglCreateContext = ::wglCreateContext;
  api.wglMakeCurrent = ::wglMakeCurrent;
  api.wglGetProcAddress = ::wglGetProcAddress;
  api.glGetString = ::glGetString;
  return api;
}

WindowApi gWindowApi = RealWindowApi();
