// The device's rules (tests/device_rules.h) on WebGL 2 in the browser: the page runs every case
// once, prints a line for each failure and sets the title to "rules: N failed of M" (the browser
// test, page_test.mjs, waits for it).
#include "device_rules.h"

#include <emscripten/emscripten.h>

#include <cstdio>

int main() {
    int failed = 0, run = 0;
    for (const rules::Rule& rule : rules::kRules) {
        rules::RuleChecks checks;
        checks.knownDifferences.push_back(rules::kArithmeticFilterCase);  // SampleS0 filters in the pixel stage
        rule.run(D3DBackendKind::Gl, checks);
        ++run;
        if (!checks.failures.empty()) ++failed;
        for (const std::string& failure : checks.failures) std::printf("rule %s: %s\n", rule.name, failure.c_str());
        for (const std::string& line : checks.known) std::printf("known difference %s: %s\n", rule.name, line.c_str());
    }
    char title[64];
    std::snprintf(title, sizeof title, "rules: %d failed of %d", failed, run);
    EM_ASM({ document.title = UTF8ToString($0); }, title);
    return 0;
}
