#include "quorvel_fixture.h"

#include "checked_call.h"

QuorvelEditData QuorvelRecord() { return DefaultQuorvelEditData(); }

void QuorvelCalls::Act(int32_t n, std::vector<HostParam> p) const {
  host_->Action(in_, n, std::move(p));
}
bool QuorvelCalls::Cond(int32_t n, std::vector<HostParam> p) const {
  return host_->Condition(in_, n, std::move(p)) != 0;
}
int32_t QuorvelCalls::Int(int32_t n, std::vector<HostParam> p) const {
  AceResult r = host_->Expression(in_, n, std::move(p));
  // An EXPECT, because gtest's ASSERT cannot be used in a function that returns a value; the test
  // fails but the word is still returned.
  EXPECT_FALSE(r.IsFloat()) << "expression " << n;
  return r.value;
}
float QuorvelCalls::Float(int32_t n, std::vector<HostParam> p) const {
  AceResult r = host_->Expression(in_, n, std::move(p));
  EXPECT_TRUE(r.IsFloat()) << "expression " << n;
  return r.AsFloat();
}

int32_t QuorvelCalls::Box(float hx, float hy, float hz) const {
  Act(qa::action::ShapeNewBox, {F(hx), F(hy), F(hz)});
  return Int(qa::expression::ShapesLastCreatedID);
}
int32_t QuorvelCalls::Sphere(float radius) const {
  Act(qa::action::ShapeNewSphere, {F(radius)});
  return Int(qa::expression::ShapesLastCreatedID);
}
int32_t QuorvelCalls::Plane(float nx, float ny, float nz, float constant) const {
  Act(qa::action::ShapeNewStaticPlane, {F(nx), F(ny), F(nz), F(constant)});
  return Int(qa::expression::ShapesLastCreatedID);
}
int32_t QuorvelCalls::Body(int32_t shape, float x, float y, float z, float mass, float yaw,
                           float pitch, float roll, float friction, float restitution) const {
  // The action takes the angles before the mass; the helper takes the mass first so that the
  // angles can have defaults.
  Act(qa::action::BodyNew, {I(shape), F(x), F(y), F(z), F(yaw), F(pitch), F(roll), F(mass),
                            F(friction), F(restitution)});
  return Int(qa::expression::BodyLastCreatedID);
}
void QuorvelCalls::Update(int n) const {
  for (int i = 0; i < n; ++i) Act(qa::action::WorldUpdate);
}

void QuorvelTestBase::Start() {
  app = std::make_unique<AppFolder>();
  module = LoadModule();
  // A failure leaves Start before a host exists, and a fatal failure in SetUp keeps the test body
  // from running.
  ASSERT_TRUE(module && module->loaded());
  host = std::make_unique<StandinRuntime>();
  module->Call("Initialize", {Word(host->services()), 0});
}

// Each object goes before the one it rests on: the instances need the module's code, and a loaded
// module needs its file in the folder.
void QuorvelTestBase::TearDown() {
  host.reset();  // destroys the instances first
  module.reset();
  app.reset();
}

QuorvelCalls QuorvelTestBase::New(const QuorvelEditData& record) {
  return NewWithBytes(&record, sizeof record);
}
QuorvelCalls QuorvelTestBase::NewWithoutRecord() { return NewWithBytes(nullptr, 0); }
QuorvelCalls QuorvelTestBase::NewWithBytes(const void* bytes, size_t size) {
  StandinInstance* in = host->CreateInstance(*module, bytes, size);
  EXPECT_NE(in, nullptr);
  return QuorvelCalls(host.get(), in);
}

std::unique_ptr<StandinModule> QuorvelTest::LoadModule() {
  // Installs into app, which Start therefore makes before it calls LoadModule.
  return std::make_unique<StandinModule>(app->Install("Quorvel.hxo"));
}
