/*
 * Turns the window geometry slots into JSON text and back, and writes that text in the background.
 * A save copies the slots and encodes them on the caller's thread, then hands the bytes to
 * LatestFileWriter, whose thread takes them under its mutex and writes with the mutex released. A
 * load runs the other way: the text is parsed as a whole before the first slot is set. Errors of
 * the element readers travel up to parse_window_state, and the load drops them.
 */
#include "desktop/window_state.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/console.h"
#include "app/json_reading.h"
#include "app/json_text.h"
#include "platform/files.h"

namespace vantrel::desktop {
namespace {

using app::OrderedJson;
template <typename Value>
using Read = std::expected<Value, std::string>;

// Far beyond any real state; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Takes long long so that the unsigned sizes and the signed positions both fit without loss. The
// indents are fixed for an array that is a direct member of the root object.
std::string pair_text(long long first, long long second) {
    return fmt::format("[\n    {},\n    {}\n  ]", first, second);
}

std::string size_text(const std::optional<PhysicalSize>& size) {
    return size ? pair_text(size->width, size->height) : "null";
}

std::string position_text(const std::optional<PhysicalPosition>& position) {
    return position ? pair_text(position->x, position->y) : "null";
}

// JSON has no infinity or NaN, so such a scale is written as null and reads back as an empty slot.
std::string scale_text(const std::optional<double>& scale) {
    // The shortest form that reads back the same, a whole number with ".0".
    return scale && std::isfinite(*scale) ? app::compact_json_text(OrderedJson(*scale)) : "null";
}

// Reads both elements with the same reader and stops at the first failure, so a pair is returned
// whole or not at all.
template <typename ReadOne>
auto read_pair(const OrderedJson& value, ReadOne read_one)
    -> Read<std::pair<app::ReadValue<ReadOne>, app::ReadValue<ReadOne>>> {
    if (!value.is_array()) return std::unexpected(app::invalid_type(value, "a tuple of size 2"));
    if (value.size() != 2)
        return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", value.size()));
    auto first = read_one(value[0]);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = read_one(value[1]);
    if (!second) return std::unexpected(std::move(second.error()));
    return std::pair{*first, *second};
}

// Reads 64 bits first so that the range is checked before the narrowing: 2147483648 is refused
// here, where a bare cast would give -2147483648.
Read<std::int32_t> read_i32(const OrderedJson& value) {
    auto number = app::read_i64(value);
    if (!number) return std::unexpected(std::move(number.error()));
    if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(fmt::format("invalid value: {}, expected i32", app::describe_json_value(value)));
    return static_cast<std::int32_t>(*number);
}

Read<PhysicalSize> read_size(const OrderedJson& value) {
    auto pair = read_pair(value, app::read_u32);
    if (!pair) return std::unexpected(std::move(pair.error()));
    return PhysicalSize{pair->first, pair->second};
}

Read<PhysicalPosition> read_position(const OrderedJson& value) {
    auto pair = read_pair(value, read_i32);
    if (!pair) return std::unexpected(std::move(pair.error()));
    return PhysicalPosition{pair->first, pair->second};
}

Read<double> read_scale(const OrderedJson& value) {
    auto number = app::read_f64(value);
    // A failed read skips this check and is returned below with its own error.
    if (number && !std::isfinite(*number))
        return std::unexpected(
            fmt::format("invalid value: {}, expected a finite f64", app::describe_json_value(value)));
    return number;
}

std::expected<PersistedWindowState, app::JsonReadError> read_state(const OrderedJson& value) {
    auto fields = app::RecordFields::open(value, "struct PersistedWindowState",
                                          {"large_size", "large_size_scale", "large_position", "compact_position"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    PersistedWindowState state;
    app::FieldReads reads;
    reads.take(state.large_size, fields->optional("large_size", read_size));
    reads.take(state.large_size_scale, fields->optional("large_size_scale", read_scale));
    reads.take(state.large_position, fields->optional("large_position", read_position));
    reads.take(state.compact_position, fields->optional("compact_position", read_position));
    // Checked once after the four reads; on an error the partly filled state is dropped, so the
    // caller gets a complete state or none.
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return state;
}

}  // namespace

std::string encode_window_state(const PersistedWindowState& state) {
    // The doubled braces are fmt's escape for a literal brace; the single pairs take the four
    // values in key order.
    return fmt::format(
        "{{\n  \"large_size\": {},\n  \"large_size_scale\": {},\n  \"large_position\": {},\n  \"compact_position\": {}\n}}",
        size_text(state.large_size), scale_text(state.large_size_scale), position_text(state.large_position),
        position_text(state.compact_position));
}

std::expected<PersistedWindowState, std::string> parse_window_state(std::string_view text) {
    return app::read_json_document(text, read_state);
}

// ---- the writer ----------------------------------------------------------------

LatestFileWriter::LatestFileWriter()
    : thread_("window-state", [this](std::stop_token stop) { run(std::move(stop)); }) {}

// The thread works on the mutex, the condition and the pending slot, so it has to end while they
// still exist.
LatestFileWriter::~LatestFileWriter() {
    thread_.request_stop();
    (void)thread_.join();
}

void LatestFileWriter::write(std::filesystem::path file, std::string bytes) {
    {
        std::scoped_lock lock(mutex_);
        // There is one pending slot, path included: of three calls made during a slow write, only
        // the third's file and bytes are written next.
        pending_.emplace(std::move(file), std::move(bytes));
    }
    // The writer and the flush callers wait on the same condition. Waking just one could wake a
    // flush that must go on waiting and leave the writer asleep.
    changed_.notify_all();
}

void LatestFileWriter::flush() {
    std::unique_lock lock(mutex_);
    // Both tests are needed: during a write the pending slot is already empty although the bytes
    // are not on disk yet. Bytes handed in by another thread meanwhile lengthen the wait.
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

std::size_t LatestFileWriter::writes_done() const {
    std::scoped_lock lock(mutex_);
    return writes_done_;
}

void LatestFileWriter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Once a stop is requested this no longer blocks. With bytes pending the loop makes one
        // more round, comes back here and then returns.
        changed_.wait(lock, stop, [this] { return pending_.has_value(); });
        // What is still pending at the stop is written before the end.
        if (!pending_) return;
        auto [file, bytes] = std::move(*pending_);
        pending_.reset();
        // Raised under the same lock that emptied the slot, so flush cannot see both conditions
        // clear between taking the bytes and writing them.
        writing_ = true;
        // The disk is written without the mutex, so write() can put newer bytes in the slot
        // meanwhile instead of waiting.
        lock.unlock();
        // A failed write leaves the previous file; the next save writes the
        // whole state again.
        const bool written = platform::replace_file_atomically(file, bytes).has_value();
        lock.lock();
        writing_ = false;
        if (written) ++writes_done_;
        // Wakes the flush callers after failed writes too, otherwise they would wait on after an
        // error.
        changed_.notify_all();
    }
}

// ---- the slots -------------------------------------------------------------------

void WindowStateStore::set_window_state_folder(std::filesystem::path folder) {
    std::scoped_lock lock(folder_mutex_);
    if (!folder_) folder_ = std::move(folder);
}

std::optional<std::filesystem::path> WindowStateStore::window_state_folder() const {
    std::scoped_lock lock(folder_mutex_);
    return folder_;
}

void WindowStateStore::load_window_state(const std::filesystem::path& folder) {
    const auto path = folder / kWindowStateFileName;
    auto text = platform::read_whole_file(path, kMaxFileBytes);
    // Failing to read the file, like failing to parse it below, ends the load silently with the
    // slots as they were.
    if (!text) return;
    auto state = parse_window_state(*text);
    if (!state) return;
    if (state->large_size) large_size_slot.set(state->large_size);
    if (state->large_size_scale) large_scale_slot.set(state->large_size_scale);
    if (state->large_position) large_position_slot.set(state->large_position);
    if (state->compact_position) compact_position_slot.set(state->compact_position);
    app::print_out(fmt::format("[WINDOW-STATE] État restauré depuis {}", path.string()));
}

// The slots are copied one after the other, not at one instant: a change made in between can
// appear in a later slot and not in an earlier one.
PersistedWindowState WindowStateStore::snapshot() const {
    return PersistedWindowState{large_size_slot.get(), large_scale_slot.get(), large_position_slot.get(),
                                compact_position_slot.get()};
}

void WindowStateStore::save_window_state() {
    const auto folder = window_state_folder();
    if (!folder) return;
    // The state is fixed at this call; slot changes made after it need another save to reach the
    // file.
    writer_.write(*folder / kWindowStateFileName, encode_window_state(snapshot()));
}

}  // namespace vantrel::desktop
