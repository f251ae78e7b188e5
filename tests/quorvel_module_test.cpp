// The built Quorvel.hxo under the stand-in host: what its built-in description answers
// beyond the identity every module shares (tests/export_conformance_test.cpp), and an
// instance's life.
#include <windows.h>

#include <cstring>

#include "standin_gtest.h"

namespace {

class QuorvelModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = new AppFolder();
    quorvel = new StandinModule(app->Install("Quorvel.hxo"));
    host = new StandinRuntime();
    quorvel->Call("Initialize", {Word(host->services()), 0});
  }
  static void TearDownTestSuite() {
    delete host;
    delete quorvel;
    delete app;
  }
  static AppFolder* app;
  static StandinModule* quorvel;
  static StandinRuntime* host;
};
AppFolder* QuorvelModule::app = nullptr;
StandinModule* QuorvelModule::quorvel = nullptr;
StandinRuntime* QuorvelModule::host = nullptr;

TEST_F(QuorvelModule, HelpDependenciesAndDebugTreeComeFromTheBuiltInDescription) {
  EXPECT_STREQ(reinterpret_cast<const char*>(quorvel->Call("GetHelpFileName", {})),
               "Help/NoHelp.chm");
  auto* deps = reinterpret_cast<const char* const*>(quorvel->Call("GetDependencies", {}));
  ASSERT_NE(deps, nullptr);
  EXPECT_EQ(deps[0], nullptr) << "taken from the resource: no file to name";
  auto* debug = reinterpret_cast<const uint16_t*>(quorvel->Call("GetDebugTree", {0}));
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug[0], 0xFFFF);
}

TEST_F(QuorvelModule, AnInstanceLivesFromCreateToDestroy) {
  StandinInstance* in = host->CreateInstance(*quorvel, nullptr, 0);
  ASSERT_NE(in, nullptr);
  uint32_t extension;
  std::memcpy(&extension, in->runData.data() + 360, 4);
  EXPECT_NE(extension, 0u);
  host->RunFrame();
  EXPECT_FALSE(in->stopped) << "HandleRunObject asks to be called every frame";
  host->DestroyInstance(in);
}

}  // namespace
