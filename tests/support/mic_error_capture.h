#pragma once
// Collects what report_mic_error sends while it is alive: it installs its own
// sender in the process-wide slot and hands the records over once taken. The
// warnings raised below the recording engine are routed to it too, as the
// program's start-up does.

#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "app/user_warnings.h"
#include "recording/recording_events.h"

namespace vantrel::testing {

class MicErrorCapture {
public:
    MicErrorCapture() {
        auto [sender, receiver] = recording::EventChannel<recording::MicErrorEvent>::make();
        receiver_.emplace(std::move(receiver));
        recording::register_mic_error_sender(std::move(sender));
        app::install_user_warning_handler(recording::report_mic_error);
    }
    ~MicErrorCapture() { close(); }

    // Every record sent so far; afterwards nothing more is captured.
    std::vector<recording::MicErrorEvent> take() {
        close();
        std::vector<recording::MicErrorEvent> records;
        if (!receiver_) return records;
        std::stop_source never;
        while (auto record = receiver_->receive(never.get_token())) records.push_back(std::move(*record));
        receiver_.reset();
        return records;
    }

private:
    void close() {
        if (closed_) return;
        closed_ = true;
        app::install_user_warning_handler(nullptr);
        // Replacing our sender with one of a channel nobody reads closes ours.
        auto [sender, unread] = recording::EventChannel<recording::MicErrorEvent>::make();
        recording::register_mic_error_sender(std::move(sender));
    }

    std::optional<recording::EventChannel<recording::MicErrorEvent>::Receiver> receiver_;
    bool closed_ = false;
};

}  // namespace vantrel::testing
