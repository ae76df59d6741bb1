#pragma once
// The one handler for every call of the page: finds the command by its exact
// name, reads its arguments, runs its body at once (synchronous commands), on
// the task runner (task commands) or on the serial lane (serial commands), and
// replies once.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/command_args.h"
#include "platform/unique_fd.h"

namespace vantrel::commands {

// A command's reply: a JSON value, or the rejection text.
using CommandReply = std::expected<Json, std::string>;
using ReplyFn = std::function<void(CommandReply)>;

// Sync: runs on the calling thread before dispatch returns.
// Task: runs on the task runner; replies come back in the order they finish.
// Serial: a synchronous body that may block (the session bus, the disk): runs
// on one lane over the task runner, one call after the other in the order of
// dispatch, so the calling thread never waits for it.
enum class CommandKind { Sync, Task, Serial };

// A reply made of a file's bytes: the file, open for reading, and its size.
struct FileBytes {
    platform::UniqueFd file;
    std::uint64_t size = 0;
};

// Set by a front end that hands a file's bytes to its caller outside the JSON
// reply (the desktop shell): takes the file and gives the reply that stands
// for it. Unset, a command puts the bytes in its JSON reply.
using SendFileFn = std::function<CommandReply(FileBytes)>;

// Who made the call.
struct CallContext {
    std::string window_label;  // "main", "floating", or "harness"
    SendFileFn send_file{};
};

using RawBody = std::function<CommandReply(const Json& args, const CallContext& call)>;
// A synchronous body that answers through `reply` itself, at once or later
// from the calling thread's loop (a wait in timed steps that leaves the loop
// running). It replies exactly once.
using ReplyingBody = std::function<void(const Json& args, const CallContext& call, ReplyFn reply)>;

// Runs task commands off the calling thread.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void run(std::function<void()> job) = 0;
};

// What a registration declares.
struct CommandSignature {
    std::string_view name;
    CommandKind kind = CommandKind::Sync;
    // The page-supplied parameters in declaration order; none for a body
    // that reads the arguments itself.
    std::optional<std::vector<ArgSpec>> params;
};

// Looks at each registration; a text says what is wrong with it.
using RegistrationCheck = std::function<std::optional<std::string>(const CommandSignature&)>;

class SerialLane;

class CommandDispatcher {
public:
    explicit CommandDispatcher(TaskRunner& tasks);
    ~CommandDispatcher();
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // Registers a command whose body reads the arguments itself.
    void add_raw(std::string name, CommandKind kind, RawBody body);

    // Registers a synchronous command without page-supplied parameters whose
    // body replies when it is done.
    void add_replying(std::string name, ReplyingBody body);

    // Registers a command with typed parameters read in declaration order.
    // The body takes the parameters, optionally preceded by the CallContext.
    template <typename... Params, typename Body>
    void add(std::string name, CommandKind kind, std::array<std::string_view, sizeof...(Params)> keys, Body body);

    bool has(std::string_view name) const { return commands_.contains(std::string(name)); }
    // Every registered command, by name.
    std::vector<CommandSignature> commands() const;
    // From now on, a registration that `check` refuses is a programming
    // fault: it throws std::logic_error with the check's text.
    void check_registrations_with(RegistrationCheck check) { check_ = std::move(check); }

    // False when no command has this exact name; nothing is replied then and
    // the caller rejects with not_found_text(name). True otherwise: a
    // synchronous command has replied, a task or serial command will reply
    // (from a thread of the task runner).
    bool dispatch(const std::string& name, Json args, CallContext call, ReplyFn reply) const;

    static std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

private:
    void register_command(std::string name, CommandKind kind, std::optional<std::vector<ArgSpec>> params, RawBody body);

    struct Command {
        CommandKind kind;
        std::optional<std::vector<ArgSpec>> params;
        RawBody body;
        ReplyingBody replying_body;  // instead of `body`
    };
    TaskRunner& tasks_;
    std::unique_ptr<SerialLane> serial_lane_;
    std::unordered_map<std::string, Command> commands_;
    RegistrationCheck check_;
};

namespace detail {

template <typename... Params, std::size_t... I>
std::expected<std::tuple<Params...>, std::string> read_args([[maybe_unused]] std::string_view command,
                                                            [[maybe_unused]] const Json& args,
                                                            const std::array<std::string_view, sizeof...(Params)>& keys,
                                                            std::index_sequence<I...>) {
    std::tuple<std::optional<Params>...> values;
    std::string failure;
    // Reads in declaration order and stops at the first failure.
    bool ok = ([&] {
        auto value = read_arg<Params>(command, args, keys[I]);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        std::get<I>(values).emplace(std::move(*value));
        return true;
    }() && ...);
    if (!ok) return std::unexpected(std::move(failure));
    return std::tuple<Params...>{std::move(*std::get<I>(values))...};
}

}  // namespace detail

template <typename... Params, typename Body>
void CommandDispatcher::add(std::string name, CommandKind kind, std::array<std::string_view, sizeof...(Params)> keys,
                            Body body) {
    std::string command = name;
    std::vector<ArgSpec> params = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<ArgSpec>{arg_spec<Params>(keys[I])...};
    }
    (std::index_sequence_for<Params...>{});
    register_command(
        std::move(name), kind, std::move(params),
        [command, keys, body = std::move(body)](const Json& args, const CallContext& call) -> CommandReply {
            auto values = detail::read_args<Params...>(command, args, keys, std::index_sequence_for<Params...>{});
            if (!values) return std::unexpected(std::move(values.error()));
            if constexpr (std::is_invocable_v<const Body&, const CallContext&, Params...>) {
                return std::apply([&](auto&&... v) { return body(call, std::move(v)...); }, std::move(*values));
            } else {
                return std::apply([&](auto&&... v) { return body(std::move(v)...); }, std::move(*values));
            }
        });
}

}  // namespace vantrel::commands
