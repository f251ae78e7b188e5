// The frame's run-time exports by name, for a StandinModule made of a frame linked into
// the test program (with whatever Extension the program links).
#pragma once

#include <map>
#include <string>

std::map<std::string, void*> FrameExportsByName();
