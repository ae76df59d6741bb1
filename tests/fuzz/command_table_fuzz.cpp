// The command table through a started core: one request line of the harness
// ({"cmd": name, "args": {...}}) per input, answered before the next.
//
// The core runs in folders of its own with the backend and the connectivity
// probe on a closed port of 127.0.0.1. Commands that start other programs, end the process, record,
// talk to the desktop's services or act on paths of the page's choosing
// outside the program's folders are left out: they would act on this
// machine rather than on the input.
//
// The core is shut down before the process's exit handlers run: its tasks
// (meeting detection among them) would otherwise go on reading tables that
// those handlers free.

#include <cstdlib>
#include <set>
#include <string>

#include "commands/command_args.h"
#include "core/core.h"
#include "desktop/meeting_app_table.h"
#include "fuzz_support.h"

namespace {

using vantrel::commands::Json;

const std::set<std::string, std::less<>> kLeftOut = {
    "start_record",
    "start_system_audio",
    "quit_application",
    "restart_app",
    "open_path_in_finder",
    "open_system_settings",
    "secure_get",
    "secure_set",
    "secure_delete",
    "send_native_notification",
    "schedule_native_notification",
    "cancel_native_notification",
    "request_notif_permission",
    "request_mic_permission",
    "request_system_audio_permission",
    "export_job",
    "read_dropped_audio_file",
    "start_oauth_listener",
    "log_export",
    "set_autostart_enabled",
};

std::unique_ptr<vantrel::Core>* started_core = nullptr;

// At exit, before the tables registered earlier are freed: the core's tasks
// are stopped and joined, then the core goes.
void shut_down_core() {
    if (started_core == nullptr) return;
    (*started_core)->shut_down();
    started_core->reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // On disk: the logs and the image cache grow with the run.
    std::string pattern = "/tmp/vantrel-fuzz-core-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path folder = pattern;
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const auto path = folder / name;
        std::filesystem::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    }
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("VANTREL_API_BASE_URL", "http://127.0.0.1:9", 1);
    // The connectivity probe too: its built-in public endpoint would take the
    // run off this machine (a host-name look-up and a connection per probe).
    ::setenv("VANTREL_PROBE_URL", "http://127.0.0.1:9/generate_204", 1);
    // No sound server, and none started for the run.
    ::setenv("PULSE_SERVER", (folder / "no-sound-server").c_str(), 1);
    vantrel::prepare_process();
    vantrel::CoreOptions options;
    options.recovery_delay = std::chrono::hours(24);
    auto core = vantrel::Core::start(std::make_shared<vantrel::fuzz::SerialisingSink>(), std::move(options));
    if (!core) {
        std::fprintf(stderr, "the core did not start: %s\n", core.error().text.c_str());
        std::abort();
    }
    started_core = new std::unique_ptr<vantrel::Core>(std::move(*core));
    // The tables the core's tasks read, built before the handler is
    // registered, are freed after it has run.
    (void)vantrel::desktop::meeting_app_table();
    (void)vantrel::desktop::browser_table();
    (void)vantrel::desktop::web_platform_table();
    (void)vantrel::desktop::video_app_table();
    std::atexit(shut_down_core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const std::string_view text = fuzz::as_text(data, size);
    if (!commands::check_request_nesting(text)) return 0;
    Json request = Json::parse(text, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) return 0;
    const std::string name = request["cmd"].get<std::string>();
    if (kLeftOut.contains(name)) return 0;
    Json args = request.value("args", Json::object());
    if (args.is_null()) args = Json::object();
    Core& core = **started_core;
    (void)core.dispatcher().dispatch(name, std::move(args), commands::CallContext{"main"},
                                     [](commands::CommandReply reply) {
                                         if (reply) (void)reply->dump(-1, ' ', false, Json::error_handler_t::replace);
                                     });
    core.wait_for_tasks();
    return 0;
}
