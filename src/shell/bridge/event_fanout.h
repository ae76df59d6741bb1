#pragma once
// Events to every window. emit() may be called from any thread: the event
// joins one FIFO, which the GTK thread empties in order, handing each event
// to every view that is open (the top frame's bridge receives the name and
// the payload's JSON text as two string arguments and parses the text
// itself; nothing of the payload ever becomes script text). A view that has
// no bridge yet (its page still loading) misses the event.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "app/event_sink.h"

namespace vantrel::shell {

class EventFanOut final : public EventSink, public std::enable_shared_from_this<EventFanOut> {
public:
    static std::shared_ptr<EventFanOut> create() { return std::shared_ptr<EventFanOut>(new EventFanOut()); }

    // Any thread.
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    void emit_json_text(std::string event, std::string payload_json);

    // GTK thread. A view is added when its window opens and removed before
    // it is destroyed.
    void add_view(WebKitWebView* view);
    void remove_view(WebKitWebView* view);

private:
    EventFanOut() = default;
    struct Event {
        std::string name;
        std::string payload_json;
    };
    static gboolean on_drain(gpointer self);
    bool drain_some();
    void deliver(const Event& event);

    std::mutex mutex_;
    std::deque<Event> queue_;
    bool drain_scheduled_ = false;
    std::vector<WebKitWebView*> views_;  // GTK thread only
};

}  // namespace vantrel::shell
