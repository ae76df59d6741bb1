#pragma once
// The contract of the page's commands: every name the page may call, whether
// it runs at once on the calling thread or as a task, and its page-supplied
// parameters in declaration order. Registrations are checked against it
// (registration_fault), so a command reaches the page only under this
// contract; a command is added by one line in command_table.cpp.
//
// A command of the table that is not registered (yet) is answered like any
// unknown name.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

// What a command's body needs besides the core.
enum class CommandNeeds {
    Core,    // runs wherever the core runs, the harness included
    Window,  // the desktop shell's windows, tray or global shortcuts
};

struct CommandSpec {
    static constexpr std::size_t kMaxParams = 4;

    std::string_view name;
    CommandKind kind = CommandKind::Sync;
    std::array<ArgSpec, kMaxParams> args{};  // the used ones first; unused ones have no key
    CommandNeeds needs = CommandNeeds::Core;

    std::span<const ArgSpec> params() const;
};

// Every command of the page, in the order of its contract.
std::span<const CommandSpec> command_table();
// The command of that exact name; none when the page has no such command.
const CommandSpec* find_command_spec(std::string_view name);

// What is wrong with a registration measured against the table: a name the
// table does not have, a task where the table has a synchronous command or
// the reverse, other parameters. None when it matches.
// Meant as a CommandDispatcher's RegistrationCheck.
std::optional<std::string> registration_fault(const CommandSignature& command);

// What the harness answers for a command of the table that needs a window:
// "Command {} needs a window; the harness has none".
std::string needs_window_text(std::string_view name);

}  // namespace vantrel::commands
