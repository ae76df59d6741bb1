#include "platform/spawn.h"

#include <spawn.h>

#include <glib.h>

#include "platform/executable_path.h"
#include "platform/os_error.h"

extern char** environ;

namespace vantrel::platform {

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no program to start"));
    std::vector<gchar*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv) arguments.push_back(const_cast<gchar*>(argument.c_str()));
    arguments.push_back(nullptr);
    GError* error = nullptr;
    // Without a pid asked for, GLib starts the program through an
    // intermediate child, so it never lingers as our zombie. Descriptors
    // other than the standard three are closed in the child.
    const gboolean started = g_spawn_async(nullptr, arguments.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                           nullptr, &error);
    if (started) return {};
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
}

std::expected<pid_t, std::string> spawn_own_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(std::string("no arguments to start the program with"));
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // An installed program whose `current` link now names another version
    // (an update was installed) starts that version; otherwise the file
    // this process was started from.
    const std::string program = newer_installed_program().value_or("/proc/self/exe");
    pid_t pid = 0;
    // Every descriptor of this process is close-on-exec: the new one
    // inherits none of its locks or sockets.
    const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments.data(), environ);
    if (failed != 0) return std::unexpected(os_error_text(failed));
    return pid;
}

}  // namespace vantrel::platform
