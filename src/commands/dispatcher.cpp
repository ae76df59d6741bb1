/*
 * Keeps the registered commands by name and routes each call to its body. Registrations pass
 * through register_command, where the optional check can refuse them; dispatch then looks up the
 * name and runs the body on the spot, on the task runner or on the serial lane. Exceptions from a
 * body are logged and turned into a rejection, so the caller still gets an answer.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <source_location>
#include <stdexcept>

#include "app/panic.h"
#include "commands/serial_lane.h"

namespace vantrel::commands {
namespace {

// A fault in a body is reported like any panic and ends that call only.
CommandReply run_body(const RawBody& body, const Json& args, const CallContext& call) {
    try {
        return body(args, call);
    } catch (...) {
        auto error = std::current_exception();
        app::log_panic(error, std::source_location::current());
        return std::unexpected("command failed: " + app::panic_payload(error));
    }
}

// The same for a body that replies itself: a fault before its reply is the
// reply; only the first reply counts.
void run_replying_body(const ReplyingBody& body, const Json& args, const CallContext& call, ReplyFn reply) {
    // The body may copy its reply function, so the copies share one slot; whichever is called
    // first empties it for all.
    auto once = std::make_shared<std::optional<ReplyFn>>(std::move(reply));
    auto answer = [once](CommandReply value) {
        if (!*once) return;
        // The slot is emptied before the reply runs, so a second answer made from inside the reply
        // already finds it used.
        ReplyFn first = std::move(**once);
        once->reset();
        first(std::move(value));
    };
    try {
        body(args, call, answer);
    } catch (...) {
        auto error = std::current_exception();
        app::log_panic(error, std::source_location::current());
        answer(std::unexpected("command failed: " + app::panic_payload(error)));
    }
}

}  // namespace

CommandDispatcher::CommandDispatcher(TaskRunner& tasks)
    : tasks_(tasks), serial_lane_(std::make_unique<SerialLane>(tasks)) {}

// Defined here because SerialLane is only forward-declared in the header, and unique_ptr needs the
// full type to delete it.
CommandDispatcher::~CommandDispatcher() = default;

void CommandDispatcher::add_raw(std::string name, CommandKind kind, RawBody body) {
    register_command(std::move(name), kind, std::nullopt, std::move(body));
}

void CommandDispatcher::register_command(std::string name, CommandKind kind, std::optional<std::vector<ArgSpec>> params,
                                         RawBody body) {
    // Runs before the insertion, so a refused registration leaves the commands as they were.
    if (check_) {
        if (auto fault = check_(CommandSignature{name, kind, params})) throw std::logic_error(*fault);
    }
    // A later registration of the same name replaces the earlier one.
    commands_.insert_or_assign(std::move(name), Command{kind, std::move(params), std::move(body)});
}

void CommandDispatcher::add_replying(std::string name, ReplyingBody body) {
    const std::string key = name;
    // The empty body is never called, because dispatch tests replying_body first.
    register_command(std::move(name), CommandKind::Sync, std::vector<ArgSpec>{}, {});
    commands_.at(key).replying_body = std::move(body);
}

std::vector<CommandSignature> CommandDispatcher::commands() const {
    std::vector<CommandSignature> list;
    list.reserve(commands_.size());
    for (const auto& [name, command] : commands_) list.push_back(CommandSignature{name, command.kind, command.params});
    // The map has no fixed order. The names are views of its keys, so the list must not outlive
    // the dispatcher.
    std::ranges::sort(list, {}, &CommandSignature::name);
    return list;
}

bool CommandDispatcher::dispatch(const std::string& name, Json args, CallContext call, ReplyFn reply) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    const Command& command = it->second;
    if (command.replying_body) {
        run_replying_body(command.replying_body, args, call, std::move(reply));
        return true;
    }
    if (command.kind == CommandKind::Sync) {
        reply(run_body(command.body, args, call));
        return true;
    }
    // The job may run after dispatch has returned, so it owns its body, arguments, context and
    // reply.
    auto job = [body = command.body, args = std::move(args), call = std::move(call), reply = std::move(reply)] {
        reply(run_body(body, args, call));
    };
    if (command.kind == CommandKind::Serial) serial_lane_->run(std::move(job));
    else tasks_.run(std::move(job));
    return true;
}

}  // namespace vantrel::commands
