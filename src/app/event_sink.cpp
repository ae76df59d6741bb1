#include "app/event_sink.h"

#include <mutex>

namespace vantrel {
namespace {

std::mutex sink_mutex;
std::shared_ptr<EventSink> current_sink;

}  // namespace

void install_event_sink(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(sink_mutex);
    current_sink = std::move(sink);
}

void emit_event(std::string_view event, const nlohmann::ordered_json& payload) {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    if (!sink) return;
    try {
        sink->emit(event, payload);
    } catch (...) {
        // A sink that fails must never take its caller (often an audio or
        // network thread) down with it.
    }
}

}  // namespace vantrel
