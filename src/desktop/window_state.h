#pragma once
// Where and how large the main window was in its large form: four slots,
// each with its own lock, and their copy on disk, "window_state.json" in the
// data folder, read once at start-up and written again whenever new
// geometry is remembered.
//
// The file is pretty JSON (2-space indent, every array element on its own
// line, the scale always with a fraction: 2.0), the four keys in the order
// below, an empty slot written as null, no final line feed. Reading: every
// key optional, null as absent, unknown keys skipped; a key given twice, a
// negative or fractional size, a position outside the signed 32-bit range,
// a value of another type, text that is not UTF-8 JSON make the whole file
// unusable (no slot changes).
//
// A save never leaves a torn file: the bytes go to a synced temporary
// sibling that is renamed over the file, on a writer thread of its own so
// that no window waits for the disk. Saves asked for faster than the writer
// writes collapse into the latest one.

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/locked.h"
#include "app/tasks.h"
#include "desktop/window_operations.h"

namespace vantrel::desktop {

inline constexpr const char* kWindowStateFileName = "window_state.json";

struct PersistedWindowState {
    std::optional<PhysicalSize> large_size;            // inner size of the main window
    std::optional<double> large_size_scale;            // the scale the size was measured at
    std::optional<PhysicalPosition> large_position;    // outer position of the main window
    std::optional<PhysicalPosition> compact_position;  // kept as read; nothing else sets it
    friend bool operator==(const PersistedWindowState&, const PersistedWindowState&) = default;
};

std::string encode_window_state(const PersistedWindowState& state);
// The failure says what made the text unusable.
std::expected<PersistedWindowState, std::string> parse_window_state(std::string_view text);

// Writes the latest bytes handed to it to one file, on its own thread. The
// destructor writes what is still pending, then joins.
class LatestFileWriter {
public:
    LatestFileWriter();
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // Any thread; replaces bytes not written yet.
    void write(std::filesystem::path file, std::string bytes);
    // Waits until everything handed in so far is on disk (or failed).
    void flush();
    // How many writes reached the disk.
    std::size_t writes_done() const;

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::pair<std::filesystem::path, std::string>> pending_;
    bool writing_ = false;
    std::size_t writes_done_ = 0;
    app::SupervisedThread thread_;
};

class WindowStateStore {
public:
    app::Locked<std::optional<PhysicalSize>> large_size_slot;
    app::Locked<std::optional<double>> large_scale_slot;
    app::Locked<std::optional<PhysicalPosition>> large_position_slot;
    app::Locked<std::optional<PhysicalPosition>> compact_position_slot;

    // Set once: later calls leave the first folder. Nothing is saved before.
    void set_window_state_folder(std::filesystem::path folder);
    std::optional<std::filesystem::path> window_state_folder() const;

    // Reads folder/"window_state.json" into the slots that the file gives a
    // value; an unusable file changes none. Prints "[WINDOW-STATE] État
    // restauré depuis {}" when the file was used.
    void load_window_state(const std::filesystem::path& folder);
    // Hands the slots' contents to the writer; nothing without a folder.
    void save_window_state();
    // The four slots, each copied under its lock in the order size, scale,
    // position, compact position.
    PersistedWindowState snapshot() const;

    LatestFileWriter& writer() { return writer_; }

private:
    mutable std::mutex folder_mutex_;
    std::optional<std::filesystem::path> folder_;
    LatestFileWriter writer_;
};

}  // namespace vantrel::desktop
