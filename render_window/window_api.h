// The Win32 and WGL calls of window creation, behind a table that tests can replace to
// reach the failures a working system never produces.
#pragma once

#include <windows.h>

struct WindowApi {
  HDC(WINAPI* GetDC)(HWND);
  int(WINAPI* ChoosePixelFormat)(HDC, const PIXELFORMATDESCRIPTOR*);
  BOOL(WINAPI* SetPixelFormat)(HDC, int, const PIXELFORMATDESCRIPTOR*);
  int(WINAPI* DescribePixelFormat)(HDC, int, UINT, PIXELFORMATDESCRIPTOR*);
  HGLRC(WINAPI* wglCreateContext)(HDC);
  BOOL(WINAPI* wglMakeCurrent)(HDC, HGLRC);
  PROC(WINAPI* wglGetProcAddress)(LPCSTR);
  const unsigned char*(WINAPI* glGetString)(unsigned int);
};

extern WindowApi gWindowApi;
// The real calls.
WindowApi RealWindowApi();
