#pragma once
// The notice left for the page when "queue.json" could not be read at
// start-up and a backup copy was made. One process-wide slot: the load
// fills it, the page takes it once.

#include <optional>
#include <string>

namespace vantrel::queue {

struct QueueLoadWarning {
    std::string backup_path;
    std::string message;  // "La file d'attente locale n'a pas pu être lue ({}). Une copie de secours a été créée."
    friend bool operator==(const QueueLoadWarning&, const QueueLoadWarning&) = default;
};

// {"backup_path": ..., "message": ...}
template <typename BasicJson>
void to_json(BasicJson& out, const QueueLoadWarning& warning) {
    out = BasicJson::object();
    out["backup_path"] = warning.backup_path;
    out["message"] = warning.message;
}

// Replaces what the slot holds.
void store_queue_load_warning(QueueLoadWarning warning);
// The warning, leaving the slot empty; nothing when it is empty.
std::optional<QueueLoadWarning> take_queue_load_warning();

}  // namespace vantrel::queue
