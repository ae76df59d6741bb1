#include "commands/dispatcher.h"

#include <exception>

namespace vantrel::commands {
namespace {

CommandReply run_body(const RawBody& body, const Json& args, const CallContext& call) {
    try {
        return body(args, call);
    } catch (const std::exception& e) {
        // A fault in a body ends that call only.
        return std::unexpected(std::string("command failed: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("command failed"));
    }
}

}  // namespace

void CommandDispatcher::add_raw(std::string name, CommandKind kind, RawBody body) {
    commands_.insert_or_assign(std::move(name), Command{kind, std::move(body)});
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
