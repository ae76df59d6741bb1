#pragma once
// Events leave the core through one interface: the desktop shell forwards them
// to every window, the harness prints them, unit tests record them. Payloads
// keep their members in the order they were written (a record's fields in
// declaration order).

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends a named event with its JSON payload to every window. Callable from
    // any thread; it never waits for the page and never fails towards the caller.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// The process-wide sink. Until one is installed, events are dropped.
void install_event_sink(std::shared_ptr<EventSink> sink);
void emit_event(std::string_view event, const nlohmann::ordered_json& payload = nullptr);

}  // namespace vantrel
