/*
 * Adds the page's listen, unlisten and emit commands. All three check the event name first and
 * answer with an error if it is refused. Listen answers a fresh number, unlisten checks the id it
 * is given and answers null, and emit passes the event to the shared fan-out before it answers
 * null.
 */
#include "shell/plugins/event_plugin.h"

#include <atomic>
#include <cstdint>

namespace vantrel::shell {
namespace {

using commands::Json;

// "sync:done" passes; "sync.done", the empty name and names with a space or an accent fail.
bool is_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '/' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

std::expected<std::string, std::string> read_event_name(std::string_view command, const Json& args) {
    auto name = commands::read_arg<std::string>(command, args, "event");
    if (!name) return name;
    if (!is_event_name(*name))
        return std::unexpected(commands::invalid_args(
            "event", command, "an event name holds only letters, digits, '-', '/', ':' and '_'"));
    return name;
}

}  // namespace

void add_event_plugin(PluginCommands& plugins, std::shared_ptr<EventFanOut> events) {
    plugins.add("plugin:event|listen", [](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        // One counter for the whole process, so two windows do not get the same id; being atomic,
        // it also holds for calls on different threads.
        static std::atomic<std::uint64_t> next_id = 1;
        auto name = read_event_name("plugin:event|listen", args);
        if (!name) return reply(std::unexpected(name.error()));
        reply(Json(next_id.fetch_add(1)));
    });
    plugins.add("plugin:event|unlisten", [](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        auto name = read_event_name("plugin:event|unlisten", args);
        if (!name) return reply(std::unexpected(name.error()));
        auto id = commands::read_arg<std::int64_t>("plugin:event|unlisten", args, "eventId");
        if (!id) return reply(std::unexpected(id.error()));
        reply(nullptr);
    });
    plugins.add("plugin:event|emit",
                [events = std::move(events)](const Json& args, const PluginCall&, commands::ReplyFn reply) {
                    auto name = read_event_name("plugin:event|emit", args);
                    if (!name) return reply(std::unexpected(name.error()));
                    auto payload = args.find("payload");
                    // The payload is passed on as JSON text; a missing one is sent as null, the
                    // same as an explicit null.
                    events->emit_json_text(std::move(*name), payload == args.end() ? "null" : payload->dump());
                    reply(nullptr);
                });
}

}  // namespace vantrel::shell
