/*
 * Hands a launch over to the instance already running for the same data folder, or takes such
 * launches from later processes. `begin` tries the hand-over first; if it returns an instance,
 * `listen` claims the socket and starts a task that reads messages and passes the readable ones to
 * the default main context, where the handler runs. `close` stops that task and waits for it, and
 * the destructor does the same.
 */
#include "shell/single_instance.h"

#include <glib.h>

#include "app/console.h"
#include "app/data_dir_location.h"
#include "platform/instance_socket.h"
#include "platform/processes.h"

namespace vantrel::shell {
namespace {

// The task looks at its stop request between waits, so a longer wait here makes `close` block its
// caller longer.
constexpr std::chrono::milliseconds kAcceptWait{100};
constexpr std::chrono::milliseconds kMessageReadTimeout{1000};

struct LaunchDelivery {
    // Shared with the listening task, so a delivery still queued after `close` has a live handler
    // to call.
    std::shared_ptr<SingleInstance::OnSecondLaunch> on_launch;
    app::SecondLaunch launch;
};

// On the GTK thread.
gboolean deliver_on_main_thread(gpointer data) {
    auto* delivery = static_cast<LaunchDelivery*>(data);
    // The caller is GLib, which is C code: no exception may leave this callback.
    try {
        (*delivery->on_launch)(std::move(delivery->launch));
    } catch (const std::exception& error) {
        app::print_err(std::string("[SINGLE-INSTANCE] second launch not handled: ") + error.what());
    } catch (...) {
        app::print_err("[SINGLE-INSTANCE] second launch not handled");
    }
    return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) { delete static_cast<LaunchDelivery*>(data); }

std::optional<platform::InstanceEndpoint> endpoint_for(const std::string& key) {
    auto endpoint = platform::instance_endpoint(key);
    if (!endpoint) {
        app::print_err("[SINGLE-INSTANCE] ⚠️ " + endpoint.error());
        return std::nullopt;
    }
    return *endpoint;
}

std::optional<platform::InstanceListener> claim(const platform::InstanceEndpoint& endpoint) {
    auto claimed = platform::InstanceListener::claim(endpoint);
    if (!claimed) {
        app::print_err("[SINGLE-INSTANCE] ⚠️ " + claimed.error());
        return std::nullopt;
    }
    return std::move(*claimed);
}

}  // namespace

std::optional<std::unique_ptr<SingleInstance>> SingleInstance::begin(const std::vector<std::string>& arguments) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    // One instance per data folder: that is what the instance lock keeps.
    auto data_dir = app::data_dir_location();
    // Without a data folder there is no key: the launch goes on, and `listen` later does nothing.
    if (!data_dir) return instance;
    instance->key_ = platform::instance_key(data_dir->string());
    auto endpoint = endpoint_for(*instance->key_);
    // The key is already stored, so `listen` will look for the endpoint again.
    if (!endpoint) return instance;
    const std::string message = app::second_launch_message({arguments, platform::current_folder()});
    auto delivered = platform::deliver_to_running_instance(*endpoint, message, kHandOverTimeout);
    // Only a confirmed delivery ends this launch. An error, or an outcome other than Delivered,
    // lets it go on as an instance of its own.
    if (delivered && *delivered == platform::Delivery::Delivered) return std::nullopt;
    if (!delivered) app::print_err("[SINGLE-INSTANCE] ⚠️ " + delivered.error());
    return instance;
}

SingleInstance::~SingleInstance() { close(); }

void SingleInstance::listen(OnSecondLaunch on_launch) {
    // The old task must have given the socket up before it is claimed again below.
    close();
    if (!key_) return;
    // Stored before the socket is claimed, so that `reopen` has the handler even when this attempt
    // fails.
    on_launch_ = std::move(on_launch);
    auto endpoint = endpoint_for(*key_);
    if (!endpoint) return;
    auto listener = claim(*endpoint);
    if (!listener) return;
    // The body gives the socket up itself before it returns, so that once
    // close() has waited for it, no launch can reach this process.
    auto socket = std::make_shared<std::optional<platform::InstanceListener>>(std::move(*listener));
    auto handler = std::make_shared<OnSecondLaunch>(on_launch_);
    listener_ = app::spawn_named_task("single-instance", [socket, handler](std::stop_token stop) {
        struct GiveUp {
            std::optional<platform::InstanceListener>& socket;
            ~GiveUp() { socket.reset(); }
        } give_up{*socket};
        while (!stop.stop_requested()) {
            auto message = (*socket)->next_message(kAcceptWait, kMessageReadTimeout);
            // Nothing arrived in time: back to the check of the stop request.
            if (!message) continue;
            auto launch = app::read_second_launch_message(*message);
            if (!launch) continue;
            // GLib calls `free_delivery` when it is done with the callback, so the delivery is
            // deleted there and not in the callback itself.
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_on_main_thread,
                                       new LaunchDelivery{handler, std::move(*launch)}, free_delivery);
        }
    });
}

void SingleInstance::close() {
    if (!listener_) return;
    listener_->request_stop();
    // The body ends within one accept wait (or one message read), the
    // socket given up.
    listener_->wait();
    listener_.reset();
}

}  // namespace vantrel::shell
