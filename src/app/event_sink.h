#pragma once
// Events leave the core through one interface: the desktop shell forwards them
// to every window, the harness prints them, unit tests record them.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends a named event with its JSON payload to every window. Callable from
    // any thread; it never waits for the page and never fails towards the caller.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// The process-wide sink. Until one is installed, events are dropped.
void install_event_sink(std::shared_ptr<EventSink> sink);
void emit_event(std::string_view event, const nlohmann::json& payload = nullptr);

}  // namespace vantrel
