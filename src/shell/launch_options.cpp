/*
 * Gives the default LaunchOptions; a build with VANTREL_TEST_HOOKS also sets a boolean for each of
 * three flags, matched as whole arguments, in any order, with others ignored.
 */
#include "shell/launch_options.h"

#include <cstring>

namespace vantrel::shell {

LaunchOptions launch_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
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
