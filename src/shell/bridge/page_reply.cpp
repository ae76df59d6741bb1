/*
 * Carries a command's reply from the thread that gives it back to the page's waiting call.
 * reply_to_page() puts the WebKit objects into a ReplyTarget owned by a PendingReply; the first
 * answer, or the loss of the last copy, moves that target into a Delivery for the GTK thread.
 * There it becomes an error message, an object holding a file's address, or JSON text.
 */
#include "shell/bridge/page_reply.h"

#include <atomic>
#include <memory>
#include <utility>

#include "app/json_text.h"

namespace vantrel::shell {
namespace {

// What the GTK thread needs to answer: created and destroyed there only.
struct ReplyTarget {
    ReplyTarget(WebKitScriptMessageReply* taken, JSCContext* context_of_call, WebKitWebView* view_of_call)
        : reply(webkit_script_message_reply_ref(taken)), context(JSC_CONTEXT(g_object_ref(context_of_call))) {
        // The view is held weakly, so a slow command does not keep a closed window's view alive.
        g_weak_ref_init(&view, view_of_call);
    }
    ~ReplyTarget() {
        g_weak_ref_clear(&view);
        g_object_unref(context);
        webkit_script_message_reply_unref(reply);
    }
    // GLib tracks a GWeakRef by its address, so the target stays in one place and is passed on by
    // pointer.
    ReplyTarget(const ReplyTarget&) = delete;
    ReplyTarget& operator=(const ReplyTarget&) = delete;

    WebKitScriptMessageReply* reply;
    JSCContext* context;
    GWeakRef view;
};

struct Delivery {
    std::unique_ptr<ReplyTarget> target;
    commands::CommandReply value;
};

void answer(ReplyTarget& target, const commands::CommandReply& value) {
    GObject* view = static_cast<GObject*>(g_weak_ref_get(&target.view));
    if (view == nullptr) return;  // the window closed: nobody waits
    // The view was needed only for the check above, so the strong reference g_weak_ref_get gave is
    // returned at once.
    g_object_unref(view);
    if (!value) {
        webkit_script_message_reply_return_error_message(target.reply, value.error().c_str());
        return;
    }
    if (value->is_binary()) {
        const auto& address_bytes = value->get_binary();
        const std::string address(address_bytes.begin(), address_bytes.end());
        JSCValue* object = jsc_value_new_object(target.context, nullptr, nullptr);
        JSCValue* address_value = jsc_value_new_string(target.context, address.c_str());
        jsc_value_object_set_property(object, "file", address_value);
        webkit_script_message_reply_return_value(target.reply, object);
        g_object_unref(address_value);
        g_object_unref(object);
        return;
    }
    // The bridge parses the JSON text: the page sees a record's members in
    // the order the native side wrote them.
    const std::string text = app::compact_json_text(*value);
    JSCValue* js = jsc_value_new_string(target.context, text.c_str());
    webkit_script_message_reply_return_value(target.reply, js);
    g_object_unref(js);
}

gboolean deliver_on_gtk_thread(gpointer data) {
    // Owns the delivery from here, so its WebKit references are released on this thread on every
    // path.
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    // No exception may pass into GLib's C code, which called this function.
    try {
        answer(*delivery->target, delivery->value);
    } catch (...) {
        webkit_script_message_reply_return_error_message(delivery->target->reply, "internal error");
    }
    return G_SOURCE_REMOVE;
}

void hand_to_gtk_thread(std::unique_ptr<ReplyTarget> target, commands::CommandReply value) {
    auto* delivery = new Delivery{std::move(target), std::move(value)};
    // Runs at once when called on the GTK thread itself.
    g_main_context_invoke(nullptr, deliver_on_gtk_thread, delivery);
}

// Shared by every copy of the reply function.
class PendingReply {
public:
    explicit PendingReply(std::unique_ptr<ReplyTarget> target) : target_(std::move(target)) {}
    // When every copy is dropped unanswered, the page's call still ends, with kNoReplyText. After
    // an answer target_ is already moved away, and nothing is sent.
    ~PendingReply() {
        if (!answered_.exchange(true))
            hand_to_gtk_thread(std::move(target_), std::unexpected(std::string(kNoReplyText)));
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(commands::CommandReply value) {
        // If two threads answer at once, the one that reads false sends; the other reads true and
        // its value is dropped. This also keeps target_ from being moved twice.
        if (answered_.exchange(true)) return;
        hand_to_gtk_thread(std::move(target_), std::move(value));
    }

private:
    std::atomic<bool> answered_ = false;
    std::unique_ptr<ReplyTarget> target_;
};

}  // namespace

commands::ReplyFn reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view) {
    auto pending = std::make_shared<PendingReply>(std::make_unique<ReplyTarget>(reply, context, view));
    return [pending](commands::CommandReply value) { pending->answer(std::move(value)); };
}

}  // namespace vantrel::shell
