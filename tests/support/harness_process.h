#pragma once
// Runs the real vantrel-harness (or another program of the build that speaks
// the same JSON lines) as a child process and talks to it line by line.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_folder.h"

namespace vantrel::testing {

class HarnessProcess {
public:
    // Starts the harness with the current environment plus `env` (a value of
    // std::nullopt removes the variable). Unless `env` names them, the XDG
    // folders (data, state, cache, config) point into a private scratch
    // folder removed with the process, so no test touches the real home;
    // and meeting detection reads an empty /proc tree
    // (VANTREL_HARNESS_PROC_ROOT) unless `env` names another.
    // `arguments` follow the program's name on its command line.
    explicit HarnessProcess(const std::map<std::string, std::optional<std::string>>& env = {},
                            const std::string& program = VANTREL_HARNESS_PATH,
                            const std::vector<std::string>& arguments = {});
    ~HarnessProcess();
    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;

    void send_line(const std::string& line);
    void send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // The next JSON line, or nullopt on end of output or time-out.
    std::optional<nlohmann::json> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next reply line ({"ok"} or {"err"}), keeping the event lines met on
    // the way in events(); nullopt on end of output or time-out.
    std::optional<nlohmann::json> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next line exactly as the harness wrote it (without its newline).
    std::optional<std::string> read_text_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a command and returns the first reply line ({"ok"} or {"err"}),
    // keeping the event lines met on the way in events().
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // The same, returning the reply line exactly as the harness wrote it.
    std::string call_text(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    const std::vector<nlohmann::json>& events() const { return events_; }
    // Closes the harness's input and waits for it; returns its exit code
    // (128 + the signal when a signal ended it).
    int finish();
    // Sends `signal` and waits for the process; returns as finish() does.
    int kill_and_wait(int signal);
    // Sends `signal` and waits at most `timeout` for the process to end; its
    // exit code as finish() gives it, or nothing when it is still running
    // (it is then ended with SIGKILL when the object goes).
    std::optional<int> kill_and_wait_for(int signal, std::chrono::milliseconds timeout);
    // Everything the harness wrote to its standard error so far (after finish()).
    std::string standard_error() const;
    // The private folder the XDG variables point into by default.
    const std::filesystem::path& scratch_dir() const { return scratch_.path(); }

private:
    ScratchFolder scratch_{"vantrel-harness-home-"};
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string stderr_path_;
    std::string pending_;
    std::vector<nlohmann::json> events_;
};

}  // namespace vantrel::testing
