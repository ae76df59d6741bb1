// A process that records, for the tests that must end a recording the hard
// way (kill -9) or look at it from outside. It speaks JSON lines like the
// harness: {"cmd": "start", "args": {"mode": "Both", "dir": "/tmp/x"}} →
// {"ok": "<nominal file>"} or {"err": "<text>"}; "pause", "resume",
// "stop" (→ {"ok": file or null}); "delivered" (→ {"ok": {"mic": frames,
// "system": frames}}, what the sound server has handed each track's capture
// since the recording started).
// Diagnostics go to the standard error.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "recording/capture_state.h"
#include "recording/recorder.h"

using vantrel::recording::Recorder;

namespace {

nlohmann::json handle(Recorder& recorder, const nlohmann::json& request) {
    const std::string cmd = request.value("cmd", "");
    const nlohmann::json args = request.value("args", nlohmann::json::object());
    if (cmd == "start") {
        auto mode = vantrel::recording::parse_audio_mode(args.value("mode", ""));
        if (!mode) return {{"err", "unknown mode"}};
        auto started = recorder.start_with_mode(args.value("dir", ""), *mode);
        if (!started) return {{"err", started.error().text()}};
        return {{"ok", started->string()}};
    }
    if (cmd == "pause") {
        recorder.pause();
        return {{"ok", nullptr}};
    }
    if (cmd == "resume") {
        recorder.resume();
        return {{"ok", nullptr}};
    }
    if (cmd == "stop") {
        auto file = recorder.stop();
        return {{"ok", file ? nlohmann::json(file->string()) : nlohmann::json(nullptr)}};
    }
    if (cmd == "delivered") {
        using vantrel::recording::stream_frames_received;
        using vantrel::recording::Track;
        return {{"ok",
                 {{"mic", stream_frames_received(Track::Mic).load()},
                  {"system", stream_frames_received(Track::System).load()}}}};
    }
    return {{"err", "unknown command " + cmd}};
}

}  // namespace

int main() {
    // The program's own lines would mix with the replies: they go to stderr.
    std::fflush(stdout);
    const int reply_fd = ::dup(STDOUT_FILENO);
    if (reply_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    FILE* replies = ::fdopen(reply_fd, "w");
    if (replies == nullptr) return 1;

    Recorder recorder;
    for (std::string line; std::getline(std::cin, line);) {
        auto request = nlohmann::json::parse(line, nullptr, false);
        auto reply = request.is_object() ? handle(recorder, request) : nlohmann::json{{"err", "not a JSON object"}};
        std::fputs((reply.dump() + "\n").c_str(), replies);
        std::fflush(replies);
    }
    if (recorder.is_recording()) (void)recorder.stop();
    std::fclose(replies);
    return 0;
}
