#include "shell/bridge/event_fanout.h"

#include <algorithm>

#include "app/console.h"
#include "app/json_text.h"
#include "shell/bridge/bridge_script.h"

namespace vantrel::shell {
namespace {

// Events handed to the views per turn of the main loop: a burst of events
// never keeps windows, replies and input waiting for long.
constexpr int kEventsPerTurn = 256;

}  // namespace

void EventFanOut::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    emit_json_text(std::string(event), app::compact_json_text(payload));
}

void EventFanOut::emit_json_text(std::string event, std::string payload_json) {
    {
        std::scoped_lock lock(mutex_);
        queue_.push_back(Event{std::move(event), std::move(payload_json)});
        if (drain_scheduled_) return;
        drain_scheduled_ = true;
    }
    // Always a source of the main loop, also on the GTK thread: events never
    // reach a page from inside the call that raised them. The source keeps
    // the fan-out alive until the queue is empty.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, on_drain, new std::shared_ptr<EventFanOut>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<EventFanOut>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

gboolean EventFanOut::on_drain(gpointer self) {
    try {
        return (*static_cast<std::shared_ptr<EventFanOut>*>(self))->drain_some() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (...) {
        app::print_err("[EVENTS] ❌ Événement non transmis");
        return G_SOURCE_CONTINUE;
    }
}

// True while events remain.
bool EventFanOut::drain_some() {
    for (int i = 0; i < kEventsPerTurn; ++i) {
        Event event;
        {
            std::scoped_lock lock(mutex_);
            if (queue_.empty()) {
                drain_scheduled_ = false;
                return false;
            }
            event = std::move(queue_.front());
            queue_.pop_front();
        }
        deliver(event);
    }
    return true;
}

void EventFanOut::deliver(const Event& event) {
    if (views_.empty()) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(event.payload_json.c_str()));
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    for (WebKitWebView* view : views_) {
        webkit_web_view_call_async_javascript_function(view, kDeliverEventBody, -1, arguments, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    }
    g_variant_unref(arguments);
}

void EventFanOut::add_view(WebKitWebView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void EventFanOut::remove_view(WebKitWebView* view) { std::erase(views_, view); }

}  // namespace vantrel::shell
