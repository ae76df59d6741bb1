#pragma once
// The error that operations behind the page's commands return. Each
// subsystem keeps its own detailed error and wraps its text into the variant
// that names its origin; the commands pass on text(), log lines use
// debug_text().

#include <string>
#include <string_view>

namespace vantrel::app {

class AppError {
public:
    enum class Kind { Recorder, BrokenWav, Queue, Api, Io, SystemAudio };

    static AppError recorder(std::string message) { return {Kind::Recorder, std::move(message), {}}; }
    static AppError broken_wav(std::string path, std::string detail) {
        return {Kind::BrokenWav, std::move(path), std::move(detail)};
    }
    static AppError queue(std::string message) { return {Kind::Queue, std::move(message), {}}; }
    static AppError api(std::string message) { return {Kind::Api, std::move(message), {}}; }
    static AppError io(std::string message) { return {Kind::Io, std::move(message), {}}; }
    static AppError system_audio(std::string message) { return {Kind::SystemAudio, std::move(message), {}}; }

    Kind kind() const { return kind_; }
    // The payload of the one-text variants.
    const std::string& message() const { return first_; }
    // The payload of BrokenWav.
    const std::string& path() const { return first_; }
    const std::string& detail() const { return second_; }

    // "recorder: {}", "broken wav at {}: {}", "queue: {}", "api: {}", "io: {}",
    // "system audio: {}", the payload inserted unchanged.
    std::string text() const;
    // The variant name and its payload quoted and escaped:
    // Queue("disk \"full\"")  or  BrokenWav { path: "C:\\a.wav", detail: "short" }
    std::string debug_text() const;

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    AppError(Kind kind, std::string first, std::string second)
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

}  // namespace vantrel::app
