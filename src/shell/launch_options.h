#pragma once
// The test hooks a test build (VANTREL_TEST_HOOKS) takes on its command line:
//   --automation            a WebDriver session (WebKitWebDriver) drives the main view
//   --test-open-floating    opens a "floating" window beside the main one
//   --test-fail-app-context the application context cannot be made (exit 101)
// The delivered program takes none of them. Read in the program's own
// main.cpp, the one source the test build compiles with the hooks.

#include <cstring>

namespace vantrel::shell {

struct LaunchOptions {
    bool automation = false;
    bool open_floating = false;
    bool fail_app_context = false;
};

inline LaunchOptions launch_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    LaunchOptions options;
#ifdef VANTREL_TEST_HOOKS
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--test-open-floating") == 0) options.open_floating = true;
        if (std::strcmp(argv[i], "--test-fail-app-context") == 0) options.fail_app_context = true;
    }
#endif
    return options;
}

}  // namespace vantrel::shell
