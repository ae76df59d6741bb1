/*
 * Reads requests line by line and answers each through one LineWriter, which events share. Lines
 * that are blank are skipped; a malformed one gets an error reply and the loop goes on.
 * Well-formed commands go to the dispatcher with a callback that writes the reply.
 */
#include "harness/harness.h"

#include <istream>
#include <string>

#include "app/json_text.h"
#include "commands/command_table.h"
#include "platform/files.h"

namespace vantrel::harness {

using commands::Json;

void LineWriter::write(const Json& line) {
    std::string text = app::compact_json_text(line) + '\n';
    // The text is built before the lock, newline included, so lines from different threads cannot
    // mix and the lock covers only the write.
    std::lock_guard lock(mutex_);
    // A failed write means the reader went away: the line is dropped.
    (void)platform::write_all(fd_, text);
}

void PrintingEventSink::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    out_->write(Json{{"event", event}, {"payload", payload}});
}

namespace {

Json reply_line(commands::CommandReply reply, const Json& id) {
    Json line = Json::object();
    if (reply) line["ok"] = std::move(*reply);
    else line["err"] = std::move(reply.error());
    // A null id counts as absent: {"cmd": "x", "id": null} is answered without an "id".
    if (!id.is_null()) line["id"] = id;
    return line;
}

// A command the harness does not serve: one that needs a window says so.
std::string unserved_text(const std::string& name) {
    const commands::CommandSpec* spec = commands::find_command_spec(name);
    if (spec != nullptr && spec->needs == commands::CommandNeeds::Window) return commands::needs_window_text(name);
    return commands::CommandDispatcher::not_found_text(name);
}

}  // namespace

void serve(std::istream& in, LineWriter& out, const commands::CommandDispatcher& dispatcher) {
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Checked on the raw text, before the parser builds anything; the id is not known yet, so
        // this reply carries none.
        if (auto nesting = commands::check_request_nesting(text); !nesting) {
            out.write(Json{{"err", nesting.error()}});
            continue;
        }
        Json request = Json::parse(text, nullptr, false);
        if (request.is_discarded()) {
            out.write(Json{{"err", "invalid request: not a JSON line"}});
            continue;
        }
        // value() throws on a non-object, hence the test first.
        Json id = request.is_object() ? request.value("id", Json()) : Json();
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            out.write(reply_line(
                std::unexpected(std::string("invalid request: expected {\"cmd\": text, \"args\": object}")), id));
            continue;
        }
        std::string name = request["cmd"].get<std::string>();
        Json args = request.value("args", Json::object());
        if (args.is_null()) args = Json::object();
        // The callback may run after this iteration, so it copies `id`; `out` is held by reference
        // and must outlive every pending reply.
        bool handled = dispatcher.dispatch(
            name, std::move(args), commands::CallContext{"harness"},
            [&out, id](commands::CommandReply reply) { out.write(reply_line(std::move(reply), id)); });
        if (!handled) out.write(reply_line(std::unexpected(unserved_text(name)), id));
    }
}

}  // namespace vantrel::harness
