#pragma once
// The error of every queue-store operation.

#include <string>

namespace vantrel::queue {

struct QueueError {
    enum class Kind { Io, Api };
    Kind kind = Kind::Io;
    std::string message;

    // File system, file lock, reading or writing the JSON text.
    static QueueError io(std::string message) { return {Kind::Io, std::move(message)}; }
    // The upload side (a missing user token, a failed upload).
    static QueueError api(std::string message) { return {Kind::Api, std::move(message)}; }

    // "io error: {}" or "api error: {}".
    std::string text() const { return (kind == Kind::Io ? "io error: " : "api error: ") + message; }

    friend bool operator==(const QueueError&, const QueueError&) = default;
};

}  // namespace vantrel::queue
