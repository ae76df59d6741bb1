/*
 * Answers the page's update commands by checking their arguments first and then running the
 * updater on a worker pool. The command bodies share one UpdaterPlugin, which owns the updater,
 * the pool and the function that sends to page channels. A check yields an offer whose rid the
 * page passes back to download and install. Download progress goes from the worker to the GTK
 * thread as JSON text. An argument error is replied at once, while a job replies from its worker
 * when the updater is done.
 */
#include "shell/plugins/updater_plugin.h"

#include <glib.h>

#include <chrono>

#include "app/console.h"
#include "backend/backend_settings.h"
#include "commands/command_args.h"
#include "commands/worker_pool.h"
#include "config/app_context.h"
#include "config/web_origins.h"
#include "desktop/autostart.h"
#include "platform/folders.h"
#include "shell/gtk/gtk_thread.h"

namespace vantrel::shell {
namespace {

using commands::Json;

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownload = "plugin:updater|download";
constexpr std::string_view kInstall = "plugin:updater|install";
constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
constexpr std::string_view kUpdaterChannelPrefix = "__CHANNEL__:";
constexpr std::chrono::milliseconds kDefaultTimeout{1'800'000};

std::expected<std::uint32_t, std::string> read_update_rid(std::string_view command, const Json& args) {
    auto rid = commands::read_arg<std::int64_t>(command, args, "rid");
    if (!rid) return std::unexpected(rid.error());
    // The range is checked on the 64-bit value, so 4294967296 is refused instead of being narrowed
    // to update 0.
    if (*rid < 0 || *rid > UINT32_MAX)
        return std::unexpected(commands::invalid_args("rid", command, "not an update id"));
    return static_cast<std::uint32_t>(*rid);
}

std::expected<std::chrono::milliseconds, std::string> read_timeout(std::string_view command, const Json& args) {
    auto timeout = commands::read_arg<std::optional<double>>(command, args, "timeout");
    if (!timeout) return std::unexpected(timeout.error());
    if (!*timeout) return kDefaultTimeout;
    // Written as a negated comparison so that NaN would fail too; the upper bound of 86,400,000 ms
    // is 24 hours and keeps the cast to int64 in range.
    if (!(**timeout > 0) || **timeout > 86'400'000.0)
        return std::unexpected(commands::invalid_args("timeout", command, "expected milliseconds above 0"));
    return std::chrono::milliseconds(static_cast<std::int64_t>(**timeout));
}

std::expected<std::uint64_t, std::string> read_channel(std::string_view command, const Json& args) {
    auto text = commands::read_arg<std::string>(command, args, "onEvent");
    if (!text) return std::unexpected(text.error());
    // Without the prefix the substring starts at the end of the text and is empty, so a missing
    // prefix and a missing id meet the same refusal below.
    const std::string_view digits = std::string_view(*text).substr(
        text->starts_with(kUpdaterChannelPrefix) ? kUpdaterChannelPrefix.size() : text->size());
    std::uint64_t id = 0;
    if (digits.empty()) return std::unexpected(commands::invalid_args("onEvent", command, "expected a channel"));
    for (char c : digits) {
        // The limit is 1844674407370955160: ten times that plus a digit of at most 9 still fits in
        // 64 bits, so the id cannot wrap onto another channel. For "42", id goes 0, 4, 42.
        if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10)
            return std::unexpected(commands::invalid_args("onEvent", command, "expected a channel"));
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return id;
}

Json offer_json(const std::optional<config::UpdateOffer>& offer) {
    if (!offer) return nullptr;
    Json answer = Json::object();
    answer["rid"] = offer->rid;
    answer["currentVersion"] = offer->current_version;
    answer["version"] = offer->version;
    answer["date"] = offer->date ? Json(*offer->date) : Json(nullptr);
    answer["notes"] = offer->notes ? Json(*offer->notes) : Json(nullptr);
    return answer;
}

std::string event_text(const config::DownloadEvent& event) {
    Json message = Json::object();
    if (const auto* started = std::get_if<config::DownloadStarted>(&event)) {
        message["event"] = "Started";
        message["data"] = {{"contentLength", started->content_length ? Json(*started->content_length) : Json(nullptr)}};
    } else if (const auto* progress = std::get_if<config::DownloadProgress>(&event)) {
        message["event"] = "Progress";
        message["data"] = {{"chunkLength", progress->chunk_length}};
    } else {
        // This branch takes whatever is neither started nor progress, so a new event type in the
        // variant would be reported as Finished until it gets a branch of its own.
        message["event"] = "Finished";
    }
    return message.dump();
}

// The updater and the threads its calls run on, owned by the command bodies.
// Requests in flight are cancelled and the threads joined before the rest
// goes, so the jobs refer to it by a plain pointer (a job holding it would
// end it on a worker thread, which cannot join itself).
struct UpdaterPlugin {
    std::shared_ptr<config::Updater> updater;
    ChannelSender send;
    // Declared last, hence destroyed first: its threads are joined while updater and send still
    // exist.
    commands::WorkerPool workers{0, 4};

    // The destructor body runs before the members go, so requests are cancelled before the pool is
    // joined; otherwise the join would wait for a running download to end by itself.
    ~UpdaterPlugin() { updater->cancel(); }

    // Returns the callback the updater gets for a download's events. It holds copies of send, the
    // label and the channel rather than this, so events queued for the GTK thread do not depend on
    // the plug-in still existing.
    config::DownloadEvents progress_to(std::string window_label, std::uint64_t channel) {
        return [send = send, window_label = std::move(window_label), channel](const config::DownloadEvent& event) {
            // The text is built on the thread that reports the event, because event is a reference
            // that may be gone when the GTK thread runs the lambda.
            on_gtk_thread([send, window_label, channel, text = event_text(event)] {
                send(window_label, channel, text, [](bool) {});
            });
        };
    }

    // After an install: the autostart entry, when on, starts what `current` names.
    void point_autostart_at_current() {
        // With autostart off the entry is left alone, so an update does not turn it on.
        if (!desktop::get_autostart_enabled()) return;
        // A failure is only printed: the install has succeeded by then and the command still
        // replies null.
        if (auto pointed = desktop::set_autostart_program(updater->settings().install.current_program().string());
            !pointed)
            app::print_err("[Updater] ⚠️ Entrée de démarrage non mise à jour : " + pointed.error());
    }
};

}  // namespace

std::expected<std::shared_ptr<config::Updater>, std::string> make_program_updater(
    const nlohmann::ordered_json& updater_settings, const HttpPluginSettings& http) {
    std::vector<std::string> allowed;
    for (auto origin : config::kHttpCommandOrigins) allowed.emplace_back(origin);
    for (const platform::FetchStandIn& stand_in : http.stand_ins) allowed.push_back("https://" + stand_in.host);

    platform::GuardedFetchSettings fetch_settings;
    fetch_settings.allow_url = config::updater_url_guard(allowed);
    fetch_settings.user_agent = std::string(backend::kDefaultUserAgent);
    fetch_settings.ca_file = http.ca_file;
    fetch_settings.stand_ins = http.stand_ins;
    for (const platform::FetchStandIn& stand_in : http.stand_ins)
        fetch_settings.loopback_exempt_ports.push_back(stand_in.port);
    auto fetch = platform::GuardedFetch::create(std::move(fetch_settings));
    if (!fetch) return std::unexpected(fetch.error());

    auto data = platform::roaming_data_folder();
    auto cache = platform::user_cache_folder();
    if (!data || !cache) return std::unexpected(std::string("no home folder: the update folders are unknown"));
    config::UpdaterSettings settings;
    // Tested before value is called, which throws on JSON that is not an object. Missing endpoints
    // give an empty list, and entries that are not strings are skipped.
    if (!updater_settings.is_object()) return std::unexpected(std::string("the updater has no settings"));
    for (const auto& endpoint : updater_settings.value("endpoints", nlohmann::ordered_json::array()))
        if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    settings.public_key = updater_settings.value("pubkey", std::string());
    // kAppVersion must parse as a release version, since the result is dereferenced directly.
    settings.running_version = *config::parse_release_version(config::kAppVersion);
    settings.download_folder = *cache / "vantrel-desktop" / "updates";
    settings.install = config::InstallFolder::in_data_folder(*data / "vantrel-desktop");
    return std::make_shared<config::Updater>(std::move(settings),
                                             std::make_shared<config::GuardedUpdateFetcher>(std::move(*fetch)));
}

void add_updater_plugin(PluginCommands& plugins, std::shared_ptr<config::Updater> updater, ChannelSender send) {
    auto plugin = std::make_shared<UpdaterPlugin>(std::move(updater), std::move(send));

    plugins.add(std::string(kCheck), [plugin](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        auto timeout = read_timeout(kCheck, args);
        if (!timeout) return reply(std::unexpected(timeout.error()));
        plugin->workers.run([self = plugin.get(), timeout = *timeout, reply = std::move(reply)] {
            auto offer = self->updater->check(timeout);
            if (!offer) return reply(std::unexpected(offer.error()));
            reply(offer_json(*offer));
        });
    });

    auto add_download = [&](std::string_view key, bool then_install) {
        // The stored body keeps key as a view, which holds because the calls below pass constants
        // with static storage; a view of a temporary string would dangle.
        plugins.add(std::string(key), [plugin, key, then_install](const Json& args, const PluginCall& call,
                                                                  commands::ReplyFn reply) {
            auto rid = read_update_rid(key, args);
            if (!rid) return reply(std::unexpected(rid.error()));
            auto channel = read_channel(key, args);
            if (!channel) return reply(std::unexpected(channel.error()));
            auto timeout = read_timeout(key, args);
            if (!timeout) return reply(std::unexpected(timeout.error()));
            plugin->workers.run([self = plugin.get(), rid = *rid, timeout = *timeout, then_install,
                                 events = plugin->progress_to(call.window_label, *channel), reply = std::move(reply)] {
                // A failed download ends the job here, so install is not tried after it.
                if (auto downloaded = self->updater->download(rid, timeout, events); !downloaded)
                    return reply(std::unexpected(downloaded.error()));
                if (then_install) {
                    if (auto installed = self->updater->install(rid); !installed)
                        return reply(std::unexpected(installed.error()));
                    // Done after the install, as the autostart entry is set from current_program,
                    // which must already stand for the new version.
                    self->point_autostart_at_current();
                }
                reply(nullptr);
            });
        });
    };
    add_download(kDownload, false);
    add_download(kDownloadAndInstall, true);

    plugins.add(std::string(kInstall), [plugin](const Json& args, const PluginCall&, commands::ReplyFn reply) {
        auto rid = read_update_rid(kInstall, args);
        if (!rid) return reply(std::unexpected(rid.error()));
        plugin->workers.run([self = plugin.get(), rid = *rid, reply = std::move(reply)] {
            if (auto installed = self->updater->install(rid); !installed)
                return reply(std::unexpected(installed.error()));
            self->point_autostart_at_current();
            reply(nullptr);
        });
    });
}

}  // namespace vantrel::shell
