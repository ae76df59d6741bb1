/*
 * Answers the application scheme's requests from two sources. take_request() runs on the GTK
 * thread and looks at the URL: a file reply's address is answered there with a stream over the
 * file, while other URLs become a PendingRequest that goes to a worker. The worker runs the
 * resolver and sends the request back to the main context, where finish() builds the WebKit
 * response. The resolver and the file replies sit in one shared state behind a mutex and can be
 * replaced while requests are under way.
 */
#include "shell/bridge/app_scheme.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "app/console.h"
#include "commands/worker_pool.h"

namespace vantrel::shell {
namespace {

// Decoding a large asset takes milliseconds: never on the GTK thread.
constexpr unsigned kAssetWorkers = 2;
constexpr unsigned kMaxAssetWorkers = 4;
constexpr gsize kFileReplyReadPiece = 1 << 20;

// The mutex guards both pointers. Readers copy the shared_ptr under the lock and use it after
// letting go, so a slow resolver does not hold up a replacement, and the object replaced lives
// until its last request is done.
struct SchemeState {
    std::mutex mutex;
    std::shared_ptr<const AssetResolver> resolver;
    std::shared_ptr<FileReplies> file_replies;
};

SchemeState& scheme_state() {
    static SchemeState state;
    return state;
}

commands::WorkerPool& asset_workers() {
    static commands::WorkerPool pool(kAssetWorkers, kMaxAssetWorkers);
    return pool;
}

// One request on its way: taken on the GTK thread, answered on a worker,
// finished on the GTK thread.
struct PendingRequest {
    // The request is held by a real reference until it is finished, the view only by a weak one,
    // so that a waiting request does not keep a closed view alive.
    explicit PendingRequest(WebKitURISchemeRequest* taken) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(taken))) {
        g_weak_ref_init(&view, webkit_uri_scheme_request_get_web_view(request));
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        url = uri != nullptr ? uri : "";
    }
    ~PendingRequest() {
        g_weak_ref_clear(&view);
        g_object_unref(request);
    }
    // A copy would drop the request's reference twice, and GLib requires a GWeakRef to stay at its
    // address once it is initialised.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    WebKitURISchemeRequest* request;
    GWeakRef view;
    std::string url;
    config::AssetResponse response;
};

config::AssetResponse internal_failure() {
    config::AssetResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "internal error";
    response.access_control_allow_origin = std::string(kAppOrigin);
    return response;
}

void finish(PendingRequest& pending) {
    config::AssetResponse& answer = pending.response;
    // The body moves to a heap string that the GBytes borrows instead of copying. The free
    // function deletes that string when the last reference to the bytes goes, which may be well
    // after this function has returned.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream,
                                                                       static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page's fetch reads the type from the headers, and so does the
    // WebAssembly compiler: it must be there too.
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.access_control_allow_origin.c_str());
    if (answer.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(pending.request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean finish_on_gtk_thread(gpointer data) {
    // Takes back the ownership released by the worker: the request is freed on this thread whether
    // it is finished, dropped or fails.
    std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
    try {
        // The view went away while the worker decoded: nobody waits for it.
        if (GObject* view = static_cast<GObject*>(g_weak_ref_get(&pending->view)); view != nullptr) {
            // g_weak_ref_get gave a full reference; only the view's existence mattered, so it is
            // returned at once.
            g_object_unref(view);
            finish(*pending);
        }
    } catch (...) {
        app::print_err("[ASSETS] ❌ Réponse impossible pour " + app::debug_quoted(pending->url));
    }
    return G_SOURCE_REMOVE;
}

void answer_on_worker(std::unique_ptr<PendingRequest> pending, std::shared_ptr<const AssetResolver> resolver) {
    try {
        pending->response = resolver ? (*resolver)(pending->url) : internal_failure();
    } catch (...) {
        pending->response = internal_failure();
    }
    // The callback takes a plain pointer, so ownership is released here and picked up again in
    // finish_on_gtk_thread(). The null context means the default one, which the GTK main loop
    // runs.
    g_main_context_invoke(nullptr, finish_on_gtk_thread, pending.release());
}

void set_reply_headers(WebKitURISchemeResponse* response, const char* content_type, std::uint64_t length) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    // The bridge script sizes the page's buffer from it.
    soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
}

// A file reply: the held file, streamed by WebKit from a stream over its
// descriptor. Reads of a regular file's stream run on GIO's worker
// threads, never on this one.
void answer_file_reply(WebKitURISchemeRequest* request, std::string_view token) {
    std::shared_ptr<FileReplies> replies;
    {
        std::scoped_lock lock(scheme_state().mutex);
        replies = scheme_state().file_replies;
    }
    // No registry and an unknown token both leave this empty and end in the 404 branch.
    std::optional<commands::FileBytes> file = replies ? replies->take(token) : std::nullopt;
    GInputStream* stream = nullptr;
    WebKitURISchemeResponse* response = nullptr;
    if (file) {
        // WebKit asks for a few KiB at a time: the buffer turns that into
        // one read of the file per MiB.
        GInputStream* file_stream = g_unix_input_stream_new(file->file.release(), TRUE);
        stream = g_buffered_input_stream_new_sized(file_stream, kFileReplyReadPiece);
        g_object_unref(file_stream);
        response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->size));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
        set_reply_headers(response, "application/octet-stream", file->size);
    } else {
        static constexpr std::string_view kGone = "no file waits under this address";
        // The text has static storage, so the stream can read it later without a copy or a free
        // function.
        stream = g_memory_input_stream_new_from_data(kGone.data(), static_cast<gssize>(kGone.size()), nullptr);
        response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(kGone.size()));
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        set_reply_headers(response, "text/plain", kGone.size());
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void take_request(WebKitURISchemeRequest* request, gpointer) {
    // An exception must not travel through WebKit's C code: it is caught here and the request ends
    // with an error, so the page does not wait for ever.
    try {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (auto token = file_reply_token(uri != nullptr ? uri : "")) {
            answer_file_reply(request, *token);
            return;
        }
        auto pending = std::make_unique<PendingRequest>(request);
        std::shared_ptr<const AssetResolver> resolver;
        {
            std::scoped_lock lock(scheme_state().mutex);
            resolver = scheme_state().resolver;
        }
        // The job owns the request until it hands it back to this thread.
        auto job = std::make_shared<std::unique_ptr<PendingRequest>>(std::move(pending));
        asset_workers().run([job, resolver] { answer_on_worker(std::move(*job), resolver); });
    } catch (...) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

}  // namespace

AssetResolver serve_asset_table(const config::AssetTable& table) {
    return [&table](std::string_view url) { return config::answer_asset_request(table, url); };
}

AssetResolver with_files_from(AssetResolver resolver, std::filesystem::path folder) {
    return [resolver = std::move(resolver), folder = std::move(folder)](std::string_view url) {
        config::AssetResponse response = resolver(url);
        // A path of fewer than two characters, such as "/", names no file once its first character
        // is dropped.
        if (response.status != 200 || response.served_path.size() < 2) return response;
        // "/index.html" becomes folder/index.html. With the slash kept, the path's operator/ would
        // take it as absolute and drop the folder.
        std::ifstream file(folder / response.served_path.substr(1), std::ios::binary);
        // When the file does not open, the table's body stays in the answer.
        if (file) response.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return response;
    };
}

void register_app_scheme(AssetResolver resolver) {
    static bool registered = false;
    {
        std::scoped_lock lock(scheme_state().mutex);
        // Stored before the scheme is registered, so that the first request already finds a
        // resolver.
        scheme_state().resolver = std::make_shared<const AssetResolver>(std::move(resolver));
    }
    if (registered) return;
    registered = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), take_request, nullptr, nullptr);
    // A secure scheme raises no mixed content warnings when a secure page loads from it.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
}

void serve_file_replies(std::shared_ptr<FileReplies> replies) {
    std::scoped_lock lock(scheme_state().mutex);
    scheme_state().file_replies = std::move(replies);
}

// File replies do not pass through this pool, so they are not waited for.
void wait_for_asset_workers() { asset_workers().wait_idle(); }

}  // namespace vantrel::shell
