/*
 * Registers page commands that restart or end the program through program_ends, and one that
 * returns the start links held in its command body.
 */
#include "shell/plugins/process_plugin.h"

#include <climits>

#include "shell/program_ends.h"

namespace vantrel::shell {

void add_process_plugin(PluginCommands& plugins) {
    plugins.add("plugin:process|restart", [](const commands::Json&, const PluginCall&, commands::ReplyFn reply) {
        // restart_app returns only when the restart failed, so its result is passed on as an
        // error.
        reply(std::unexpected(restart_app()));
    });
    plugins.add("plugin:process|exit", [](const commands::Json& args, const PluginCall&, commands::ReplyFn reply) {
        int code = 0;
        if (auto given = args.find("code"); given != args.end() && !given->is_null()) {
            // Checked before narrowing to int: 2147483648 is refused, not wrapped to a negative
            // code.
            if (!given->is_number_integer() || *given < INT_MIN || *given > INT_MAX)
                return reply(
                    std::unexpected(std::string("invalid args `code` for command `exit`: expected a 32-bit integer")));
            code = given->get<int>();
        }
        // The call stays unanswered: the program is ending.
        request_exit(code);
    });
}

void add_deep_link_plugin(PluginCommands& plugins, std::vector<std::string> start_links) {
    plugins.add("plugin:deep-link|get_current",
                [links = std::move(start_links)](const commands::Json&, const PluginCall&, commands::ReplyFn reply) {
                    // An empty vector would become [] rather than null.
                    if (links.empty()) return reply(nullptr);
                    reply(commands::Json(links));
                });
}

}  // namespace vantrel::shell
