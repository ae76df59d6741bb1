#pragma once
// The headless front end: one JSON request a line in, one JSON line out per
// reply and per event.
//
//   in:  {"cmd": "get_status", "args": {...}, "id": 7}     ("id" is optional)
//   out: {"ok": value, "id": 7}  or  {"err": "text", "id": 7}
//        {"event": "queue-updated", "payload": null}
//
// Members come out in that order, and values keep theirs (a record's fields
// in declaration order), as the page receives them; numbers with a fraction
// are written as their shortest decimal. A command of the page that needs a
// window is refused with "Command {name} needs a window; the harness has
// none". A line whose arguments
// nest deeper than the program's files may is refused unread.
//
// The program's own diagnostic lines go to the standard error, so that the
// standard output carries nothing but these JSON lines.

#include <iosfwd>
#include <memory>
#include <mutex>

#include "app/event_sink.h"
#include "commands/dispatcher.h"

namespace vantrel::harness {

// Writes whole JSON lines to one file descriptor from any thread.
class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}
    void write(const commands::Json& line);

private:
    std::mutex mutex_;
    int fd_;
};

class PrintingEventSink final : public EventSink {
public:
    explicit PrintingEventSink(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

private:
    std::shared_ptr<LineWriter> out_;
};

// Serves requests until the end of `in`; task replies may come out of order.
void serve(std::istream& in, LineWriter& out, const commands::CommandDispatcher& dispatcher);

}  // namespace vantrel::harness
