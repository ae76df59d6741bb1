/*
 * Runs make_app_context on a thread with its own stack size and moves the context out to the
 * caller. Both ways to fail, no thread or no context, print a line and exit, so a return means
 * success.
 */
#include "shell/app_context_launch.h"

#include <cstdlib>
#include <optional>

#include "app/console.h"
#include "app/tasks.h"

namespace vantrel::shell {

config::AppContext obtain_app_context(const config::AssetTable& assets, bool fail_on_purpose) {
    // Stays empty until the job sets it, which tells "no result" from a reported error.
    std::optional<std::expected<config::AppContext, std::string>> result;
    auto started = app::run_with_own_stack("app-context", kAppContextStackBytes, [&]() {
        // Exceptions become error texts here, so none leaves the thread's function.
        try {
            if (fail_on_purpose) result = std::unexpected(std::string("failure asked for by the test hook"));
            else result = config::make_app_context(assets);
        } catch (const std::exception& error) {
            result = std::unexpected(std::string(error.what()));
        } catch (...) {
            result = std::unexpected(std::string("unknown error"));
        }
    });
    if (!started) {
        app::print_err("unable to create thread with 8MiB stack: " + started.error());
        std::exit(kAppContextFailureExitCode);
    }
    if (!result || !*result) {
        app::print_err("vantrel: the application context could not be created: " +
                       (result ? result->error() : std::string("no result")));
        std::exit(kAppContextFailureExitCode);
    }
    return std::move(**result);
}

}  // namespace vantrel::shell
