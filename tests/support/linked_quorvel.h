// Quorvel's frame and physics linked into the test program (its description built in as
// ZEFT 102): the same ACEs as the module, with the Extension and Bullet within reach.
#pragma once

#include <memory>

#include "frame/dispatch.h"
#include "physics/extension.h"
#include "quorvel_fixture.h"

std::unique_ptr<StandinModule> LinkedQuorvelModule();

class QuorvelWhiteBoxTest : public QuorvelTestBase {
 protected:
  void SetUp() override { Start(); }
  std::unique_ptr<StandinModule> LoadModule() override { return LinkedQuorvelModule(); }
  static Extension& Ext(const QuorvelCalls& q) { return *ExtensionOf(q.instance()->rd); }
};
