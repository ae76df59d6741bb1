#pragma once
// One running program per user and data folder, before anything else
// starts: a launch first tries to hand its arguments and current folder to
// the instance already running (over the rendezvous socket of
// platform/instance_socket.h) and then ends with exit code 0. A launch that
// reaches no one claims the socket and listens; when it cannot claim it
// either (another launch is starting or closing), the instance lock of the
// data folder decides later.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/second_launch.h"
#include "app/tasks.h"

namespace vantrel::shell {

// How long a launch waits for the running instance to take its message.
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

class SingleInstance {
public:
    // Runs on the GTK thread for each launch handed to this one.
    using OnSecondLaunch = std::function<void(app::SecondLaunch launch)>;

    // Hands this launch over when an instance runs: nothing is returned
    // then, and the process should end with exit code 0.
    static std::optional<std::unique_ptr<SingleInstance>> begin(const std::vector<std::string>& arguments);

    ~SingleInstance();

    // Starts taking the launches handed over; they reach `on_launch` once
    // the GTK loop runs.
    void listen(OnSecondLaunch on_launch);
    // Stops listening and gives the socket up, so that the next launch
    // (a restart) does not hand itself over to this process. `listen`
    // takes it again, as does reopen, with the handler it had.
    void close();
    void reopen() { listen(on_launch_); }

private:
    SingleInstance() = default;

    std::optional<std::string> key_;
    std::optional<app::TaskHandle> listener_;
    OnSecondLaunch on_launch_;
};

}  // namespace vantrel::shell
