#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include <glib.h>

#include "platform/executable_path.h"
#include "platform/os_error.h"

extern char** environ;

namespace vantrel::platform {
namespace {

// A started program begins with no signal blocked, whatever this process
// blocks for itself (a front end that waits for its end signals).
void unblock_signals(gpointer) {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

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
    const gboolean started = g_spawn_async(nullptr, arguments.data(), nullptr, G_SPAWN_SEARCH_PATH, unblock_signals,
                                           nullptr, nullptr, &error);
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::unexpected(os_error_text(failed));
    return pid;
}

std::string replace_process(const std::string& program, const std::vector<std::string>& argv) {
    if (argv.empty()) return "no arguments to start the program with";
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    ::execve(program.c_str(), arguments.data(), environ);
    return os_error_text(errno);
}

}  // namespace vantrel::platform
