#include "app/core.h"

#include "commands/all_commands.h"

namespace vantrel {

Core::Core() : tasks_(4), dispatcher_(tasks_) {}

Core::~Core() {
    // Task commands still running use the subsystems: let them finish first.
    tasks_.wait_idle();
}

std::expected<std::unique_ptr<Core>, std::string> Core::start(std::shared_ptr<EventSink> events) {
    install_event_sink(std::move(events));
    std::unique_ptr<Core> core(new Core());
    commands::register_all_commands(core->dispatcher_);
    return core;
}

}  // namespace vantrel
