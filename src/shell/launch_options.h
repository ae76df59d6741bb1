#pragma once
// The test hooks a test build (VANTREL_TEST_HOOKS) takes on its command line:
//   --automation            a WebDriver session (WebKitWebDriver) drives the main view
//   --test-open-floating    opens a "floating" window beside the main one
//   --test-fail-app-context the application context cannot be made (exit 101)
// The delivered program takes none of them.

namespace vantrel::shell {

struct LaunchOptions {
    bool automation = false;
    bool open_floating = false;
    bool fail_app_context = false;
};

LaunchOptions launch_options(int argc, char** argv);

}  // namespace vantrel::shell
