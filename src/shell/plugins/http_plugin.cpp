/*
 * Carries a page's HTTP requests to transfer threads and brings the answers back as replies and
 * channel messages. fetch records a checked request under an id, send starts its thread and
 * answers with the response head and a second id, and read_body claims the body by that second id,
 * so the three run in this order. The tables belong to the GTK thread. A transfer thread shares
 * the PageFetch, whose mutex guards the held body, and posts the rest to the GTK thread.
 * Cancelling goes through the PageFetch's stop source.
 */
#include "shell/plugins/http_plugin.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>

#include "app/tasks.h"
#include "backend/backend_settings.h"
#include "config/capability_table.h"
#include "shell/bridge/bridge_script.h"
#include "shell/gtk/gtk_thread.h"
#include "shell/plugins/page_bytes.h"

namespace vantrel::shell {
namespace {

using commands::Json;

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
// The answer to fetch_send when the transfer came back without an error but also without a head.
constexpr const char* kCancelledText = "request cancelled";
constexpr std::string_view kFetch = "plugin:http|fetch";
constexpr std::string_view kFetchSend = "plugin:http|fetch_send";
constexpr std::string_view kReadBody = "plugin:http|fetch_read_body";
constexpr std::string_view kCancel = "plugin:http|fetch_cancel";
constexpr std::string_view kCancelBody = "plugin:http|fetch_cancel_body";
// What the page's channel receives after the last chunk.
constexpr char kEndOfBody = 1;
// Goes after the chunk's own bytes, so the last byte of a message tells its kind whatever the body
// holds: body bytes 1, 1 travel as 1, 1, 0.
constexpr char kChunkMark = 0;

std::string invalid_request_id(std::uint64_t rid) { return "invalid request id: " + std::to_string(rid); }

// ---------------------------------------------------------------------------
// Reading the page's arguments

std::expected<std::vector<platform::HttpHeader>, std::string> read_headers(const Json& config) {
    // Keeps the page's order and repeated names. Missing or null headers give an empty list, while
    // one malformed pair refuses the whole request.
    std::vector<platform::HttpHeader> headers;
    auto it = config.find("headers");
    if (it == config.end() || it->is_null()) return headers;
    auto bad = [] {
        return std::unexpected(commands::invalid_args("clientConfig", kFetch, "headers are [name, value] text pairs"));
    };
    if (!it->is_array()) return bad();
    for (const Json& pair : *it) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
        headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
    return headers;
}

// The outer result tells of a refusal, the inner optional whether there is a body at all. Missing
// or null data means no body, which is kept apart from a body of zero bytes.
std::expected<std::optional<std::string>, std::string> read_data(const Json& config) {
    auto it = config.find("data");
    if (it == config.end() || it->is_null()) return std::optional<std::string>();
    auto bytes = read_page_bytes(*it);
    if (!bytes)
        return std::unexpected(commands::invalid_args("clientConfig", kFetch, "data is " + bytes.error() + " or null"));
    return std::optional<std::string>(std::move(*bytes));
}

// Zero is a real value and passes; missing or null gives an empty optional, which makes fetch
// leave the request's default in place.
std::expected<std::optional<std::int64_t>, std::string> read_count(const Json& config, const char* key) {
    auto it = config.find(key);
    if (it == config.end() || it->is_null()) return std::optional<std::int64_t>();
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
        return std::unexpected(
            commands::invalid_args("clientConfig", kFetch, std::string(key) + " is a whole number or null"));
    return std::optional<std::int64_t>(it->get<std::int64_t>());
}

// Reads the id as signed, so that a negative number is turned down here instead of wrapping round
// to a huge id in the cast.
std::expected<std::uint64_t, std::string> read_rid(std::string_view command, const Json& args) {
    auto rid = commands::read_arg<std::int64_t>(command, args, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (*rid < 0) return std::unexpected(invalid_request_id(0));
    return static_cast<std::uint64_t>(*rid);
}

// Takes the bare number or the prefixed text: 42 and "__CHANNEL__:42" both give 42. The prefix
// with no digits after it is refused.
std::expected<std::uint64_t, std::string> read_channel(const Json& args) {
    auto bad = [] { return std::unexpected(commands::invalid_args("streamChannel", kReadBody, "expected a channel")); };
    auto it = args.is_object() ? args.find("streamChannel") : args.end();
    if (it == args.end()) return bad();
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (!it->is_string()) return bad();
    const std::string& text = it->get_ref<const std::string&>();
    if (!text.starts_with(kChannelPrefix) || text.size() == kChannelPrefix.size()) return bad();
    std::uint64_t id = 0;
    for (char c : std::string_view(text).substr(kChannelPrefix.size())) {
        // Bounds id before it is multiplied, so that even a 9 as the next digit fits. The limit is
        // 1844674407370955160; ten times that plus 9 is 18446744073709551609, just under the
        // largest 64-bit value.
        if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return bad();
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return id;
}

// ---------------------------------------------------------------------------
// One request of the page, from fetch to the end of its body

struct Reader {
    std::uint64_t channel = 0;
    // Stays open from read_body until deliver_end answers it.
    commands::ReplyFn reply;
};

// The state of one request, shared by the tables, the transfer thread and the posted jobs, and
// freed with the last of them. Fields above the mutex are set before the thread starts or used on
// the GTK thread alone, except cancel, which both sides may use because a stop_source is
// thread-safe.
struct PageFetch {
    std::uint64_t rid = 0;
    // 0 until send assigns one. Ids start at 1, so forget can erase this key before then without
    // hitting another request.
    std::uint64_t body_rid = 0;
    std::string window_label;
    platform::FetchRequest request;
    std::stop_source cancel;
    bool sent = false;             // GTK thread
    std::optional<Reader> reader;  // GTK thread

    std::mutex mutex;
    std::condition_variable_any room;  // a held body waits here for its reader
    std::deque<std::string> held;
    std::size_t held_bytes = 0;
    // Set by read_body and not cleared again: from then on chunks are posted instead of held. The
    // transfer thread looks at this flag, as reader belongs to the GTK thread.
    bool reader_attached = false;
    bool ended = false;
    // Written by finish before the end is announced and not changed afterwards, so deliver_end
    // reads it without the lock.
    std::optional<std::string> failure;
};

// Has to be owned by a shared_ptr, since send calls weak_from_this. The command handlers hold the
// lasting references; when they go, the destructor stops and joins the threads.
class HttpPages : public std::enable_shared_from_this<HttpPages> {
public:
    HttpPages(std::shared_ptr<platform::GuardedFetch> fetcher, ChannelSender send,
              std::shared_ptr<const config::Scope> stand_in_scope)
        : fetcher_(std::move(fetcher)), send_(std::move(send)), stand_in_scope_(std::move(stand_in_scope)) {}

    ~HttpPages() {
        // Stops every transfer before joining the first, so they wind down side by side. One that
        // is waiting in take_chunk is woken by the stop token.
        for (auto& [rid, worker] : workers_) worker.fetch->cancel.request_stop();
        workers_.clear();  // each ends at once on its stop, and is joined
    }

    // The scopes a URL of this call is checked against.
    config::AllowedCall scopes_of(const PluginCall& call) const {
        // Adds to a copy, so the call's own access stays as it was. The list holds plain pointers;
        // the destructor joins the transfers that use them before stand_in_scope_ is released.
        config::AllowedCall scopes = call.access;
        if (stand_in_scope_) scopes.scopes.push_back(stand_in_scope_.get());
        return scopes;
    }

    void fetch(const Json& args, const PluginCall& call, commands::ReplyFn reply);
    void send(const Json& args, commands::ReplyFn reply);
    void read_body(const Json& args, commands::ReplyFn reply);
    void cancel(const Json& args, commands::ReplyFn reply, bool body);

    // GTK thread.
    void deliver_chunk(const std::shared_ptr<PageFetch>& fetch, const std::string& chunk);
    void deliver_end(const std::shared_ptr<PageFetch>& fetch);
    // May run twice for one request, from cancel and again from deliver_end, as erasing a missing
    // key does nothing. The entry in workers_ stays, because the thread may still be running.
    void forget(const std::shared_ptr<PageFetch>& fetch) {
        by_rid_.erase(fetch->rid);
        by_body_rid_.erase(fetch->body_rid);
    }
    void end_worker(std::uint64_t rid) { workers_.erase(rid); }

private:
    // Keeps the PageFetch within reach of the destructor, which needs its stop source even after
    // forget has emptied the other two tables.
    struct Worker {
        std::shared_ptr<PageFetch> fetch;
        app::SupervisedThread thread;
    };

    std::shared_ptr<platform::GuardedFetch> fetcher_;
    ChannelSender send_;
    std::shared_ptr<const config::Scope> stand_in_scope_;
    // GTK thread only.
    std::uint64_t next_id_ = 1;
    // Both tables lead to the same PageFetch. The two ids come from one counter, so a body id
    // passed where a request id is expected finds nothing.
    std::map<std::uint64_t, std::shared_ptr<PageFetch>> by_rid_;
    std::map<std::uint64_t, std::shared_ptr<PageFetch>> by_body_rid_;
    std::map<std::uint64_t, Worker> workers_;
};

// The request's own thread holds no strong reference to the plug-in: what
// it hands on is posted to the GTK thread, which finds the plug-in again
// through a weak reference (and the plug-in only ever ends there).
using WeakPages = std::weak_ptr<HttpPages>;

// A job that runs after the plug-in has gone is dropped. Otherwise the lock keeps the plug-in
// alive until the job returns.
void post_to_pages(const WeakPages& pages, std::function<void(HttpPages&)> job) {
    on_gtk_thread([pages, job = std::move(job)] {
        if (auto self = pages.lock()) job(*self);
    });
}

// Holds chunks until a reader is attached, then posts them. The order is kept because read_body
// raises reader_attached and takes the held chunks under one lock, and a chunk posted after that
// runs on the GTK thread only once read_body has delivered those.
bool take_chunk(const WeakPages& pages, const std::shared_ptr<PageFetch>& fetch, std::string_view chunk) {
    {
        std::unique_lock lock(fetch->mutex);
        if (!fetch->reader_attached) {
            // The amount is tested before the chunk is added, so the limit can be passed by one
            // chunk: with 8388600 bytes held, a chunk of 16384 is still taken, making 8404984, and
            // the next one waits. Blocking here is what pauses the transfer.
            fetch->room.wait(lock, fetch->cancel.get_token(),
                             [&] { return fetch->reader_attached || fetch->held_bytes < kHeldBodyBytes; });
            if (fetch->cancel.stop_requested()) return false;
            if (!fetch->reader_attached) {
                fetch->held.emplace_back(chunk);
                fetch->held_bytes += chunk.size();
                return true;
            }
        }
    }
    // The job runs later, when the view may no longer be valid, so it gets its own copy of the
    // bytes.
    post_to_pages(pages, [fetch, bytes = std::string(chunk)](HttpPages& self) { self.deliver_chunk(fetch, bytes); });
    return true;
}

// Sees to it that one side delivers the end. With a reader attached it is posted from here;
// otherwise read_body finds ended set. Both look under the mutex, so the end is neither lost nor
// delivered twice.
void finish(const WeakPages& pages, const std::shared_ptr<PageFetch>& fetch, std::optional<std::string> failure) {
    {
        std::scoped_lock lock(fetch->mutex);
        fetch->ended = true;
        fetch->failure = std::move(failure);
        if (!fetch->reader_attached) return;  // the reader gets the end when it comes
    }
    post_to_pages(pages, [fetch](HttpPages& self) { self.deliver_end(fetch); });
}

// The whole work of a transfer thread. reply is used either for the head or for a failure before
// it. A failure after the head can no longer go that way, so finish stores it for the reader's
// call.
void run_transfer(const WeakPages& pages, const platform::GuardedFetch& fetcher,
                  const std::shared_ptr<PageFetch>& fetch, const commands::ReplyFn& reply) {
    bool head_sent = false;
    platform::FetchHandlers handlers{[&](const platform::FetchResponseHead& head) {
                                         Json headers = Json::array();
                                         for (const auto& header : head.headers)
                                             headers.push_back(Json::array({header.name, header.value}));
                                         head_sent = true;
                                         reply(Json{{"status", head.status},
                                                    {"statusText", head.status_text},
                                                    {"url", head.url},
                                                    {"headers", std::move(headers)},
                                                    {"rid", fetch->body_rid}});
                                         return true;
                                     },
                                     [&](std::string_view chunk) { return take_chunk(pages, fetch, chunk); }};
    auto result = fetcher.run(fetch->request, handlers);
    if (!head_sent) {
        reply(std::unexpected(result ? std::string(kCancelledText) : result.error().text));
        // Without a head the page was not told body_rid, so no read_body will come to clear the
        // tables.
        post_to_pages(pages, [fetch](HttpPages& self) { self.forget(fetch); });
        return;
    }
    finish(pages, fetch, result ? std::nullopt : std::optional<std::string>(result.error().text));
}

// Checks every argument before an id is handed out, so a refused request leaves nothing behind. No
// transfer starts here; that waits for send.
void HttpPages::fetch(const Json& args, const PluginCall& call, commands::ReplyFn reply) {
    const auto found = args.is_object() ? args.find("clientConfig") : args.end();
    if (found == args.end() || !found->is_object())
        return reply(std::unexpected(commands::invalid_args("clientConfig", kFetch, "expected an object")));
    const Json* config = &*found;
    auto method = commands::read_arg<std::string>(kFetch, *config, "method");
    if (!method) return reply(std::unexpected(method.error()));
    auto url = commands::read_arg<std::string>(kFetch, *config, "url");
    if (!url) return reply(std::unexpected(url.error()));
    auto headers = read_headers(*config);
    if (!headers) return reply(std::unexpected(headers.error()));
    auto body = read_data(*config);
    if (!body) return reply(std::unexpected(body.error()));
    auto redirects = read_count(*config, "maxRedirections");
    if (!redirects) return reply(std::unexpected(redirects.error()));
    auto connect_timeout = read_count(*config, "connectTimeout");
    if (!connect_timeout) return reply(std::unexpected(connect_timeout.error()));

    const config::AllowedCall scopes = scopes_of(call);
    if (auto allowed = config::check_url_scope(scopes, *url); !allowed) return reply(std::unexpected(allowed.error()));

    auto fetch = std::make_shared<PageFetch>();
    fetch->rid = next_id_++;
    fetch->window_label = call.window_label;
    platform::FetchRequest& request = fetch->request;
    request.method = std::move(*method);
    request.url = std::move(*url);
    request.headers = std::move(*headers);
    request.body = std::move(*body);
    if (*connect_timeout) request.connect_timeout = std::chrono::milliseconds(**connect_timeout);
    // Capped before it is narrowed to int, which a larger count might not fit: 5000 becomes 1000,
    // and 0 stays 0.
    if (*redirects) request.max_redirects = static_cast<int>(std::min<std::int64_t>(**redirects, 1000));
    request.cancel = fetch->cancel.get_token();
    // send is not given the PluginCall, so the scopes of this call travel with the request and are
    // applied to later hops too.
    request.allow_url = [scopes](std::string_view hop) { return config::check_url_scope(scopes, hop); };
    by_rid_.emplace(fetch->rid, fetch);
    reply(Json(fetch->rid));
}

// Starts a request once. Its entry stays in the table while it runs, so sent is what turns away a
// second call with the same id.
void HttpPages::send(const Json& args, commands::ReplyFn reply) {
    auto rid = read_rid(kFetchSend, args);
    if (!rid) return reply(std::unexpected(rid.error()));
    auto it = by_rid_.find(*rid);
    if (it == by_rid_.end() || it->second->sent) return reply(std::unexpected(invalid_request_id(*rid)));
    std::shared_ptr<PageFetch> fetch = it->second;
    fetch->sent = true;
    // Set before the thread starts, since the head's reply reads it there without a lock.
    fetch->body_rid = next_id_++;
    by_body_rid_.emplace(fetch->body_rid, fetch);
    WeakPages pages = weak_from_this();
    // The thread's own stop token is ignored. The transfer watches fetch->cancel instead, which
    // exists before there is a thread and can be reached through either id.
    workers_.emplace(fetch->rid,
                     Worker{fetch, app::SupervisedThread("page-fetch", [pages, fetcher = fetcher_, fetch,
                                                                        reply = std::move(reply)](std::stop_token) {
                                run_transfer(pages, *fetcher, fetch, reply);
                                // Joined on the GTK thread once it has ended.
                                post_to_pages(pages, [rid = fetch->rid](HttpPages& self) { self.end_worker(rid); });
                            })});
}

// Chunks that were already posted when a cancel came are dropped here.
void HttpPages::deliver_chunk(const std::shared_ptr<PageFetch>& fetch, const std::string& chunk) {
    if (!fetch->reader || fetch->cancel.stop_requested()) return;
    std::string message = chunk;
    message.push_back(kChunkMark);
    // Weak, so that an answer still on its way from the page does not keep a finished request
    // alive.
    std::weak_ptr<PageFetch> weak = fetch;
    send_(fetch->window_label, fetch->reader->channel, message, [weak](bool known) {
        // The page that asked for the body is gone: nobody reads on.
        if (auto gone = weak.lock(); gone && !known) gone->cancel.request_stop();
    });
}

// The ids are dropped first, so they are no longer valid when the page hears of the end. After a
// failure no end byte is sent; the rejected call tells the page.
void HttpPages::deliver_end(const std::shared_ptr<PageFetch>& fetch) {
    forget(fetch);
    if (!fetch->reader) return;
    // Taken out before replying, so that a repeated call would find no reader and could not answer
    // twice.
    Reader reader = std::move(*fetch->reader);
    fetch->reader.reset();
    if (fetch->failure) return reader.reply(std::unexpected(*fetch->failure));
    send_(fetch->window_label, reader.channel, std::string(1, kEndOfBody), [](bool) {});
    reader.reply(nullptr);
}

// Leaves reply open while the body runs. A second reader of the same body is refused, since its
// chunks go to one channel.
void HttpPages::read_body(const Json& args, commands::ReplyFn reply) {
    auto rid = read_rid(kReadBody, args);
    if (!rid) return reply(std::unexpected(rid.error()));
    auto channel = read_channel(args);
    if (!channel) return reply(std::unexpected(channel.error()));
    auto it = by_body_rid_.find(*rid);
    if (it == by_body_rid_.end() || it->second->reader) return reply(std::unexpected(invalid_request_id(*rid)));
    std::shared_ptr<PageFetch> fetch = it->second;
    // deliver_chunk drops what it gets without a reader, so this is in place before the held
    // chunks go out.
    fetch->reader = Reader{*channel, std::move(reply)};
    std::deque<std::string> held;
    bool ended = false;
    {
        std::scoped_lock lock(fetch->mutex);
        fetch->reader_attached = true;
        held.swap(fetch->held);
        fetch->held_bytes = 0;
        ended = fetch->ended;
    }
    // Wakes a transfer that had stopped at the limit. Its wait also ends on reader_attached, and
    // it then posts its chunk.
    fetch->room.notify_all();
    for (const std::string& chunk : held) deliver_chunk(fetch, chunk);
    // The transfer was over before the reader came, so finish left the end to this call. It has to
    // follow the held chunks.
    if (ended) deliver_end(fetch);
}

// Before send this just removes the entry. During a transfer the stop ends it, and end_worker
// clears up its thread. A read_body call still open is answered later by deliver_end, as the
// PageFetch keeps its reader.
void HttpPages::cancel(const Json& args, commands::ReplyFn reply, bool body) {
    auto rid = read_rid(body ? kCancelBody : kCancel, args);
    if (!rid) return reply(std::unexpected(rid.error()));
    auto& table = body ? by_body_rid_ : by_rid_;
    auto it = table.find(*rid);
    if (it != table.end()) {
        // Holds a reference of its own, because forget erases the entry that the iterator points
        // to.
        std::shared_ptr<PageFetch> fetch = it->second;
        fetch->cancel.request_stop();
        fetch->room.notify_all();
        forget(fetch);
    }
    // Cancelling what has already ended is no error.
    reply(nullptr);
}

// Takes the callback through the C interface's single data pointer; on_channel_delivered takes it
// back and frees it.
struct PendingDelivery {
    std::function<void(bool)> delivered;
};

void on_channel_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingDelivery> pending(static_cast<PendingDelivery*>(data));
    try {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bool known = false;
        if (value != nullptr) {
            // Only a real boolean true counts. A script error or any other value reads as a
            // channel the page no longer has, and deliver_chunk then stops the transfer.
            known = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            g_object_unref(value);
        } else {
            g_error_free(error);
        }
        pending->delivered(known);
    } catch (...) {
    }
}

}  // namespace

// The sender refers to the registry, which must outlive it. Without a window or view, delivered is
// called before the sender returns.
ChannelSender page_channel_sender(WindowRegistry& windows) {
    return [&windows](const std::string& window_label, std::uint64_t channel_id, const std::string& bytes,
                      std::function<void(bool)> delivered) {
        WindowEntry* entry = windows.find(window_label);
        if (entry == nullptr || entry->view == nullptr) return delivered(false);
        // The script receives text, while body bytes may hold zeros or invalid UTF-8, so they
        // travel as base64: the single end byte 1 becomes "AQ==". The variant below takes over the
        // buffer.
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        const std::string id = std::to_string(channel_id);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_string(id.c_str()));
        g_variant_builder_add(&builder, "{sv}", "data", g_variant_new_take_string(encoded));
        webkit_web_view_call_async_javascript_function(entry->view, kDeliverChannelBody, -1,
                                                       g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                       on_channel_delivered, new PendingDelivery{std::move(delivered)});
    };
}

// Registers nothing when the fetcher cannot be made, so the commands are added together or not at
// all.
std::expected<void, std::string> add_http_plugin(PluginCommands& plugins, HttpPluginSettings settings,
                                                 ChannelSender send) {
    std::shared_ptr<config::Scope> stand_in_scope;
    if (!settings.stand_ins.empty()) stand_in_scope = std::make_shared<config::Scope>();
    for (const platform::FetchStandIn& stand_in : settings.stand_ins) {
        config::ScopeEntry entry;
        entry.url = "https://" + stand_in.host + "/*";
        stand_in_scope->allow.push_back(std::move(entry));
    }
    // Every request also checks its own call's scopes; this one is what
    // the plug-in may ever reach at all.
    config::AllowedCall reachable;
    // Tells a URL scope by its first allow entry alone, and keeps pointers to the scopes rather
    // than copies.
    for (const auto& [id, scope] : config::capability_table().command_scopes)
        if (!scope.allow.empty() && !scope.allow.front().url.empty()) reachable.scopes.push_back(&scope);
    if (stand_in_scope) reachable.scopes.push_back(stand_in_scope.get());

    platform::GuardedFetchSettings fetch_settings;
    fetch_settings.allow_url = [reachable, stand_in_scope](std::string_view url) {
        return config::check_url_scope(reachable, url);
    };
    fetch_settings.user_agent = settings.user_agent.empty() ? std::string(backend::kDefaultUserAgent)
                                                            : settings.user_agent;
    fetch_settings.ca_file = settings.ca_file;
    fetch_settings.stand_ins = settings.stand_ins;
    for (const platform::FetchStandIn& stand_in : settings.stand_ins)
        fetch_settings.loopback_exempt_ports.push_back(stand_in.port);
    auto fetcher = platform::GuardedFetch::create(std::move(fetch_settings));
    if (!fetcher) return std::unexpected(fetcher.error());

    auto pages = std::make_shared<HttpPages>(std::move(*fetcher), std::move(send), stand_in_scope);
    plugins.add(std::string(kFetch), [pages](const Json& args, const PluginCall& call, commands::ReplyFn reply) {
        pages->fetch(args, call, std::move(reply));
    });
    plugins.add(std::string(kFetchSend), [pages](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        pages->send(args, std::move(reply));
    });
    plugins.add(std::string(kReadBody), [pages](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        pages->read_body(args, std::move(reply));
    });
    plugins.add(std::string(kCancel), [pages](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        pages->cancel(args, std::move(reply), false);
    });
    plugins.add(std::string(kCancelBody), [pages](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        pages->cancel(args, std::move(reply), true);
    });
    return {};
}

}  // namespace vantrel::shell
