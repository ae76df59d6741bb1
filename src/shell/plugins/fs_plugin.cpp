/*
 * Takes a page's whole-file write through its argument checks on the calling thread, then does the
 * disk work on a GTask worker thread. What can be refused up front is refused before a WriteJob
 * exists, so the worker only has to write and report. The job owns the bytes and the reply, and
 * the task owns the job. Once a write has been tried, the page is answered from the worker.
 */
#include "shell/plugins/fs_plugin.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "commands/command_args.h"
#include "platform/confined_write.h"
#include "shell/plugins/page_bytes.h"

namespace vantrel::shell {
namespace {

constexpr std::string_view kWriteFile = "plugin:fs|write_file";

// args must already be an object. The error text of read_page_bytes is joined on after "expected
// ", so it has to read as the end of that phrase.
std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const commands::Json& args) {
    const auto data = args.find("data");
    if (data == args.end())
        return std::unexpected(commands::invalid_args("data", kWriteFile, "expected a list of bytes"));
    auto bytes = read_page_bytes(*data);
    if (!bytes) return std::unexpected(commands::invalid_args("data", kWriteFile, "expected " + bytes.error()));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The content always replaces the whole file; options asking for anything
// else are refused rather than quietly ignored.
std::expected<void, std::string> check_options(const commands::Json& args) {
    const auto options = args.find("options");
    if (options == args.end() || options->is_null()) return {};
    if (!options->is_object())
        return std::unexpected(commands::invalid_args("options", kWriteFile, "expected an object"));
    // Gives no value when the option is missing, and an empty optional equals neither true nor
    // false. So {} passes all three tests below, {"create": true} passes too, and {"create":
    // false} is refused.
    auto flag = [&](const char* key) -> std::optional<bool> {
        auto it = options->find(key);
        if (it == options->end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    };
    if (flag("append") == true || flag("createNew") == true || flag("create") == false)
        return std::unexpected(commands::invalid_args(
            "options", kWriteFile, "only writing the whole file is supported (no append, createNew or create false)"));
    return {};
}

// Holds the bytes, path and reply by value, since the handler may have returned before the worker
// is done.
struct WriteJob {
    config::WriteTarget target;
    std::vector<std::uint8_t> bytes;
    std::string path;  // as the page gave it, for the reply's text
    commands::ReplyFn reply;
};

// Runs on the worker thread. The job is only borrowed here: the task's destroy function deletes
// it.
void run_write(GTask*, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<WriteJob*>(data);
    // GLib calls this function from C code, which an exception must not cross.
    try {
        const auto permissions = job->target.program_folder ? platform::NewFilePermissions::OwnerOnly
                                                            : platform::NewFilePermissions::UserDefault;
        auto written = platform::replace_file_below(job->target.anchor, job->target.below, job->bytes, permissions);
        if (written) return job->reply(nullptr);
        // A link in the way is a place the page may not write to.
        if (written.error().number() == ELOOP) return job->reply(std::unexpected("forbidden path: " + job->path));
        job->reply(std::unexpected("could not write " + job->path + ": " + written.error().text()));
    } catch (...) {
    }
}

}  // namespace

void add_fs_plugin(PluginCommands& plugins, std::shared_ptr<const SavedPaths> saved_paths,
                   config::BaseFolders folders) {
    plugins.add(
        std::string(kWriteFile), [saved_paths = std::move(saved_paths), folders = std::move(folders)](
                                     const commands::Json& args, const PluginCall& call, commands::ReplyFn reply) {
            // read_bytes and check_options search args without testing its type, so this check
            // comes before them.
            if (!args.is_object())
                return reply(
                    std::unexpected(commands::invalid_args("path", kWriteFile, "expected an object of arguments")));
            auto path = commands::read_arg<std::string>(kWriteFile, args, "path");
            if (!path) return reply(std::unexpected(path.error()));
            auto bytes = read_bytes(args);
            if (!bytes) return reply(std::unexpected(bytes.error()));
            if (auto options = check_options(args); !options) return reply(std::unexpected(options.error()));
            auto target = config::page_write_target(call.access, folders, *path, saved_paths->find(call.window_label));
            if (!target) return reply(std::unexpected(target.error()));

            // The moves wait until the last check has passed, since each refusal above still needs
            // reply.
            auto job = std::make_unique<WriteJob>(
                WriteJob{std::move(*target), std::move(*bytes), std::move(*path), std::move(reply)});
            GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
            g_task_set_task_data(task, job.release(), [](gpointer data) { delete static_cast<WriteJob*>(data); });
            g_task_run_in_thread(task, run_write);
            // g_task_run_in_thread took a reference of its own, so the task and its job live until
            // run_write is done.
            g_object_unref(task);
        });
}

}  // namespace vantrel::shell
