#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <source_location>
#include <stdexcept>

#include "app/panic.h"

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

}  // namespace

void CommandDispatcher::add_raw(std::string name, CommandKind kind, RawBody body) {
    register_command(std::move(name), kind, std::nullopt, std::move(body));
}

void CommandDispatcher::register_command(std::string name, CommandKind kind, std::optional<std::vector<ArgSpec>> params,
                                         RawBody body) {
    if (check_) {
        if (auto fault = check_(CommandSignature{name, kind, params})) throw std::logic_error(*fault);
    }
    commands_.insert_or_assign(std::move(name), Command{kind, std::move(params), std::move(body)});
}

std::vector<CommandSignature> CommandDispatcher::commands() const {
    std::vector<CommandSignature> list;
    list.reserve(commands_.size());
    for (const auto& [name, command] : commands_) list.push_back(CommandSignature{name, command.kind, command.params});
    std::ranges::sort(list, {}, &CommandSignature::name);
    return list;
}

bool CommandDispatcher::dispatch(const std::string& name, Json args, CallContext call, ReplyFn reply) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    const Command& command = it->second;
    if (command.kind == CommandKind::Sync) {
        reply(run_body(command.body, args, call));
        return true;
    }
    tasks_.run([body = command.body, args = std::move(args), call = std::move(call), reply = std::move(reply)] {
        reply(run_body(body, args, call));
    });
    return true;
}

}  // namespace vantrel::commands
