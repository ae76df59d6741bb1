#include "harness/harness.h"

#include <istream>
#include <string>

#include "platform/files.h"

namespace vantrel::harness {

using commands::Json;

void LineWriter::write(const Json& line) {
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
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
    if (!id.is_null()) line["id"] = id;
    return line;
}

}  // namespace

void serve(std::istream& in, LineWriter& out, const commands::CommandDispatcher& dispatcher) {
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (auto nesting = commands::check_request_nesting(text); !nesting) {
            out.write(Json{{"err", nesting.error()}});
            continue;
        }
        Json request = Json::parse(text, nullptr, false);
        if (request.is_discarded()) {
            out.write(Json{{"err", "invalid request: not a JSON line"}});
            continue;
        }
        Json id = request.is_object() ? request.value("id", Json()) : Json();
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            out.write(reply_line(std::unexpected(std::string("invalid request: expected {\"cmd\": text, \"args\": object}")), id));
            continue;
        }
        std::string name = request["cmd"].get<std::string>();
        Json args = request.value("args", Json::object());
        if (args.is_null()) args = Json::object();
        bool handled = dispatcher.dispatch(name, std::move(args), commands::CallContext{"harness"},
                                           [&out, id](commands::CommandReply reply) { out.write(reply_line(std::move(reply), id)); });
        if (!handled) out.write(reply_line(std::unexpected(commands::CommandDispatcher::not_found_text(name)), id));
    }
}

}  // namespace vantrel::harness
