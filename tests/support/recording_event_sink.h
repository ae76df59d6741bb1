#pragma once
// An event sink that keeps what the core emits, for tests to take and read.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/event_sink.h"

namespace vantrel::testing {

using RecordedEventList = std::vector<std::pair<std::string, nlohmann::json>>;
// The same with each payload's members in the order they were written.
using OrderedEventList = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

class RecordingEventSink final : public EventSink {
public:
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
    }
    // The events emitted since the last take, oldest first.
    RecordedEventList take() {
        RecordedEventList events;
        for (auto& [event, payload] : take_in_written_order())
            events.emplace_back(std::move(event), nlohmann::json::parse(payload.dump()));
        return events;
    }
    // As take(), for tests of a payload's member order.
    OrderedEventList take_in_written_order() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    OrderedEventList events_;
};

// The payloads of the events named `name`, in order.
inline std::vector<nlohmann::json> payloads_of(const RecordedEventList& events, std::string_view name) {
    std::vector<nlohmann::json> found;
    for (const auto& [event, payload] : events)
        if (event == name) found.push_back(payload);
    return found;
}

}  // namespace vantrel::testing
