// Runs a program of the build in a child process, the way a game is started: in its own
// application folder, its standard output collected, every message box it shows read
// and dismissed by a watchdog, and the child ended when it overruns its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SeenMessageBox {
  std::string caption;
  std::string text;
};

struct ChildRun {
  bool started = false;
  bool timedOut = false;
  uint32_t exitCode = 0;
  std::string output;
  std::vector<SeenMessageBox> boxes;
};

// program and folder are full paths; arguments are passed as they are.
ChildRun RunChild(const std::string& program, const std::string& arguments,
                  const std::string& folder, uint32_t timeoutMs = 30000);
