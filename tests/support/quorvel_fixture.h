// Quorvel under the stand-in host. QuorvelTest loads the built Quorvel.hxo; white-box tests
// link the physics into the program (linked_quorvel.h) and reach the Extension too. Both
// make instances from a settings record and call ACEs by number (quorvel_ace::action,
// ::condition and ::expression name them by handler).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/edit_data.h"
#include "quorvel_aces.h"
#include "standin_gtest.h"

namespace qa = quorvel_ace;

inline HostParam I(int32_t v) { return HostParam::Int(v); }
inline HostParam F(float v) { return HostParam::Float(v); }

// A new object's record as the editor writes it, with the run time's defaults.
QuorvelEditData QuorvelRecord();

// ACE calls into one instance.
class QuorvelCalls {
 public:
  QuorvelCalls(StandinRuntime* host, StandinInstance* in) : host_(host), in_(in) {}
  StandinInstance* instance() const { return in_; }

  void Act(int32_t n, std::vector<HostParam> p = {}) const;
  bool Cond(int32_t n, std::vector<HostParam> p = {}) const;
  int32_t Int(int32_t n, std::vector<HostParam> p = {}) const;
  float Float(int32_t n, std::vector<HostParam> p = {}) const;

  // The id the last creation of its kind gave (or -1).
  int32_t Box(float hx, float hy, float hz) const;
  int32_t Sphere(float radius) const;
  int32_t Plane(float nx, float ny, float nz, float constant) const;
  // "Body - New Body"; angles in degrees.
  int32_t Body(int32_t shape, float x, float y, float z, float mass, float yaw = 0,
               float pitch = 0, float roll = 0, float friction = 0.5f,
               float restitution = 0) const;
  // "World - Update", n times.
  void Update(int n = 1) const;
  float BodyX(int32_t id) const { return Float(qa::expression::BodyX, {I(id)}); }
  float BodyY(int32_t id) const { return Float(qa::expression::BodyY, {I(id)}); }
  float BodyZ(int32_t id) const { return Float(qa::expression::BodyZ, {I(id)}); }

 private:
  StandinRuntime* host_;
  StandinInstance* in_;
};

// One module and one stand-in host per test: every test starts from a fresh module state.
class QuorvelTestBase : public ::testing::Test {
 protected:
  void TearDown() override;
  // The module the fixture loads.
  virtual std::unique_ptr<StandinModule> LoadModule() = 0;
  void Start();
  // A new instance of the record (or of none: null record).
  QuorvelCalls New(const QuorvelEditData& record = QuorvelRecord());
  QuorvelCalls NewWithoutRecord();
  QuorvelCalls NewWithBytes(const void* bytes, size_t size);

  std::unique_ptr<AppFolder> app;
  std::unique_ptr<StandinModule> module;
  std::unique_ptr<StandinRuntime> host;
};

// Quorvel.hxo from the build, in a scratch application folder.
class QuorvelTest : public QuorvelTestBase {
 protected:
  void SetUp() override { Start(); }
  std::unique_ptr<StandinModule> LoadModule() override;
};
