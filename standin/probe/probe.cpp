// A stand-in game started in its own application folder: loads one module from that
// folder, starts it the way the host does and prints what its identity exports answer,
// one "key value" line each. For the tests of how a module finds its files.
//
//   hx_probe <module file> <host version word, or "none" for no host services> [build folder]
// With a build folder it also prepares a Flash build there (PrepareFlexBuild).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checked_call.h"
#include "module.h"
#include "runtime.h"

static void Fail(const std::string& message) {
  std::printf("failure %s\n", message.c_str());
  std::fflush(stdout);
  std::exit(3);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SetStandinFailHandler(Fail);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  StandinModule module(ExecutableFolder() + argv[1]);
  StandinRuntime host;
  bool services = std::strcmp(argv[2], "none") != 0;
  if (services) host.hostVersion = uint32_t(std::strtoul(argv[2], nullptr, 0));
  module.Call("Initialize", {services ? Word(host.services()) : 0u, 0});
  std::printf("initialized\n");

  RunInfo info = module.Info();
  std::printf("counts %u %u %u\n", info.conditionCount, info.actionCount, info.expressionCount);
  char fields[5][300] = {};
  module.Call("GetObjInfos", {Word(host.services()), 0, Word(fields[0]), Word(fields[1]),
                              Word(fields[2]), Word(fields[3]), Word(fields[4])});
  std::printf("name %s\n", fields[0]);
  std::printf("comment %s\n", fields[3]);
  std::printf("help %s\n", reinterpret_cast<const char*>(module.Call("GetHelpFileName", {})));
  auto* deps = reinterpret_cast<const char* const*>(module.Call("GetDependencies", {}));
  for (int i = 0; deps && deps[i]; ++i) std::printf("dependency %s\n", deps[i]);
  if (argc > 3) {
    wchar_t build[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, argv[3], -1, build, MAX_PATH);
    module.Call("PrepareFlexBuild", {Word(host.services()), 0, Word(build)});
    std::printf("flexbuild\n");
  }
  std::printf("done\n");
  return 0;
}
