// The device's rules (device_rules.h) on each native back end: the null device (the calls only),
// the CPU rasterizer and OpenGL. The browser runs the same table on WebGL (tests/web).
#include "device_rules.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct BackendCase {
    const char* name;
    D3DBackendKind backend;
    bool pixels;
};

class DeviceRules : public testing::TestWithParam<std::tuple<BackendCase, rules::Rule>> {};

TEST_P(DeviceRules, HoldOnTheBackEnd) {
    const auto& [backend, rule] = GetParam();
    if (backend.backend == D3DBackendKind::Soft && !std::unique_ptr<DeviceBackend>(CreateSoftBackend()))
        GTEST_SKIP() << "the CPU rasterizer is not built in";
    rules::RuleChecks checks;
    checks.pixels = backend.pixels;
    if (backend.backend == D3DBackendKind::Soft) checks.knownDifferences.push_back(rules::kArithmeticFilterCase);
    rule.run(backend.backend, checks);
    for (const std::string& failure : checks.failures) ADD_FAILURE() << failure;
    for (const std::string& line : checks.known) std::printf("known difference: %s\n", line.c_str());
}

const BackendCase kBackends[] = {
    {"Null", D3DBackendKind::Null, false}, {"Soft", D3DBackendKind::Soft, true}, {"Gl", D3DBackendKind::Gl, true}};

INSTANTIATE_TEST_SUITE_P(, DeviceRules, testing::Combine(testing::ValuesIn(kBackends), testing::ValuesIn(rules::kRules)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
