/*
 * Starts a program with its output on a pipe, then polls until it ends or runs out of time. A
 * reader thread drains the pipe while the calling thread looks for the child's dialogs, records
 * their texts and presses OK. The two meet at the join, after which the result is complete.
 */
#include "child_process.h"

#include <windows.h>

#include <algorithm>
#include <thread>

namespace {

struct BoxSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBoxes(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<BoxSearch*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  // #32770 is the system's window class for dialogs, which message boxes use.
  if (pid == search->processId && std::string(cls) == "#32770") search->found.push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND hwnd, LPARAM lParam) {
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  if (_stricmp(cls, "Static") == 0) {
    char text[1024] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    auto* out = reinterpret_cast<std::string*>(lParam);
    // Keeps the first static control with text; a box's icon is a static control as well, but has
    // none.
    if (text[0] && out->empty()) *out = text;
  }
  return TRUE;
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::string& arguments,
                  const std::string& folder, uint32_t timeoutMs) {
  ChildRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
  // The child needs only the write end, so the read end is kept out of its inherited handles.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::string commandLine = "\"" + program + "\" " + arguments;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  BOOL ok = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.c_str(), &si, &pi);
  // The parent's copy must go: while it is open the pipe never reports its end, and the reader
  // would not finish.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(readEnd);
    return run;
  }
  run.started = true;
  // Reading on a second thread keeps a child with much output from blocking on a full pipe while
  // this one waits.
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
  });

  // A box may still be on screen at the next poll, so this list keeps it from being recorded and
  // answered twice.
  std::vector<HWND> answered;
  DWORD start = GetTickCount();
  for (;;) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    BoxSearch search{pi.dwProcessId, {}};
    EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.found) {
      if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
      // A box shows itself once its texts are set; read before that, they are empty.
      if (!IsWindowVisible(box)) continue;
      SeenMessageBox seen;
      char caption[512] = {};
      GetWindowTextA(box, caption, sizeof caption);
      seen.caption = caption;
      EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&seen.text));
      run.boxes.push_back(seen);
      answered.push_back(box);
      // Posted rather than sent, so the loop does not wait for the child to handle it.
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // The unsigned difference stays right when the tick count wraps past zero.
    if (GetTickCount() - start > timeoutMs) {
      run.timedOut = true;
      TerminateProcess(pi.hProcess, 0xDEAD);
      // Termination is asynchronous; waiting lets the exit code read below be the final one.
      WaitForSingleObject(pi.hProcess, 5000);
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  run.exitCode = code;
  // Must come before readEnd is closed and run is returned, as the thread uses both.
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}
