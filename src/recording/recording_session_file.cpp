/*
 * Keeps the state of the current recording in one small JSON object in the data directory: when it
 * started, its title and, once set, a pending merge. Writers build or amend the whole object and
 * replace the file atomically, and none of them leaves a "token" key in it. Reading is in two
 * steps: read_recording_session returns the raw text, and the parse functions take that text
 * without touching the disk. Bad or missing content gives an empty result, not an error.
 */
#include "recording/recording_session_file.h"

#include <fmt/format.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/console.h"
#include "app/json_reading.h"
#include "app/utc_time.h"
#include "platform/files.h"

namespace vantrel::recording {
namespace {

using Json = nlohmann::json;  // keys sorted: the file's alphabetical order

constexpr std::size_t kMaxSessionFileBytes = 64 * 1024;

// With the replace handler, invalid UTF-8 in a title becomes U+FFFD; the default handler would
// throw from dump and the file would not be written.
std::string file_text(const Json& object) { return object.dump(2, ' ', false, Json::error_handler_t::replace); }

// The object of a session file's text, or nothing.
std::optional<Json> parse_object(std::string_view text) {
    // Valid JSON that is not an object, such as [] or 3, is refused like broken text, so callers
    // can use keys without checking again.
    auto value = app::parse_json_any(text);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

// An absent key, a null and a value of another type all give nothing, so a null title reads the
// same as no title.
std::optional<std::string> text_at(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::filesystem::path recording_session_path(const app::AppDataPaths& paths) {
    return paths.data_dir / kRecordingSessionFileName;
}

std::string serialize_recording_session(const std::optional<std::string>& title, std::string_view started_at) {
    Json object = Json::object();
    object["started_at"] = std::string(started_at);
    // A missing title is written as an explicit null, so the key is present either way.
    object["title"] = title ? Json(*title) : Json();
    return file_text(object);
}

std::string session_time_now() {
    std::string text = app::format_rfc3339(app::utc_now());
    // Writes the UTC offset in numbers: "2025-03-14T09:26:53Z" becomes
    // "2025-03-14T09:26:53+00:00". Text without a final Z is returned as it is.
    if (text.ends_with('Z')) text.replace(text.size() - 1, 1, "+00:00");
    return text;
}

// Starts from a new object, so a pending_merge left by an earlier session does not survive. A
// failed write is printed and the caller is not told.
void write_recording_session(const app::AppDataPaths& paths, const std::optional<std::string>& title) {
    const auto path = recording_session_path(paths);
    auto written = platform::replace_file_atomically(path, serialize_recording_session(title, session_time_now()));
    if (!written)
        app::print_err(fmt::format("[STATE] ⚠️ {} non écrit: {}", path.string(), written.error().text()));
}

// Amends an existing file and never creates one: without a readable file holding an object it
// returns false. Other keys, pending_merge included, are kept.
bool write_session_title(const app::AppDataPaths& paths, const std::string& title) {
    auto text = read_recording_session(paths);
    if (!text) return false;
    auto object = parse_object(*text);
    if (!object) return false;
    object->erase("token");
    // Tests presence, not type: a start time already there is left alone, since replacing it would
    // move the start of the session to the moment of the renaming.
    if (!object->contains("started_at")) (*object)["started_at"] = session_time_now();
    (*object)["title"] = title;
    const auto path = recording_session_path(paths);
    auto written = platform::replace_file_atomically(path, file_text(*object));
    if (!written)
        app::print_err(fmt::format("[STATE] ⚠️ {} non écrit: {}", path.string(), written.error().text()));
    return written.has_value();
}

void clear_recording_session(const app::AppDataPaths& paths) {
    platform::remove_quietly(recording_session_path(paths));
}

std::optional<std::string> read_recording_session(const app::AppDataPaths& paths) {
    auto text = platform::read_whole_file(recording_session_path(paths), kMaxSessionFileBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The fields are judged separately: a token of the wrong type leaves the token empty and the title
// still comes through.
std::optional<RecordingSessionFields> parse_recording_session(std::string_view text) {
    auto object = parse_object(text);
    if (!object) return std::nullopt;
    return RecordingSessionFields{text_at(*object, "token"), text_at(*object, "title")};
}

std::optional<std::uint64_t> session_started_at_ms(std::string_view text) {
    auto object = parse_object(text);
    if (!object) return std::nullopt;
    auto started_at = text_at(*object, "started_at");
    if (!started_at) return std::nullopt;
    auto instant = app::parse_rfc3339(*started_at);
    if (!instant) return std::nullopt;
    // Whole seconds and the fraction are converted apart and added: 1 s and 500 ms give 1500.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant->seconds().time_since_epoch()).count() +
        std::chrono::duration_cast<std::chrono::milliseconds>(instant->subseconds()).count();
    // An instant before 1970 is refused, because the unsigned cast would turn -1 into
    // 18446744073709551615.
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

// Unlike write_session_title, works without a usable file: it then starts from an empty object and
// fills in the start time and a null title. An earlier pending_merge is replaced whole.
bool write_pending_merge(const app::AppDataPaths& paths, const PendingMerge& merge) {
    Json object = Json::object();
    if (auto text = read_recording_session(paths))
        if (auto existing = parse_object(*text)) object = std::move(*existing);
    object.erase("token");
    if (!object.contains("started_at")) object["started_at"] = session_time_now();
    if (!object.contains("title")) object["title"] = nullptr;
    object["pending_merge"] = Json{
        {"mic_offset", merge.mic_offset}, {"recording", merge.recording}, {"system_offset", merge.system_offset}};
    const auto path = recording_session_path(paths);
    auto written = platform::replace_file_atomically(path, file_text(object));
    if (!written)
        app::print_err(fmt::format("[STATE] ⚠️ {} non écrit: {}", path.string(), written.error().text()));
    return written.has_value();
}

std::optional<PendingMerge> parse_pending_merge(std::string_view text) {
    auto object = parse_object(text);
    if (!object) return std::nullopt;
    auto it = object->find("pending_merge");
    if (it == object->end() || !it->is_object()) return std::nullopt;
    auto recording = text_at(*it, "recording");
    // The recording must be a single path component: "rec1" passes, while "a/b", "a\b", "." and
    // ".." are refused, so joining it to a directory stays inside that directory.
    if (!recording || recording->empty() || recording->find_first_of("/\\") != std::string::npos || *recording == "." ||
        *recording == "..")
        return std::nullopt;
    auto offset = [&](const char* key) -> std::optional<double> {
        auto value = it->find(key);
        // Integers count as numbers, so 2 is read as 2.0. Zero is accepted, negative offsets are
        // not.
        if (value == it->end() || !value->is_number()) return std::nullopt;
        const double seconds = value->get<double>();
        if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
        return seconds;
    };
    auto mic = offset("mic_offset");
    auto system = offset("system_offset");
    // One unusable offset discards the whole merge; no default stands in for it.
    if (!mic || !system) return std::nullopt;
    return PendingMerge{std::move(*recording), *mic, *system};
}

// An empty result means there is no token key to remove, so the text needs no rewriting. Nothing
// is written here: the caller gets the new text and the token.
std::optional<StrippedSession> strip_session_token(std::string_view text) {
    auto object = parse_object(text);
    if (!object || !object->contains("token")) return std::nullopt;
    StrippedSession stripped;
    // A token that is not a string leaves this field empty, yet the key is still removed from the
    // text.
    stripped.token = text_at(*object, "token");
    if (auto started_at = text_at(*object, "started_at")) {
        // With a textual start time the object is rebuilt from the start time and title alone, so
        // other keys are not carried over; without one, the token is the sole key removed.
        stripped.text = serialize_recording_session(text_at(*object, "title"), *started_at);
    } else {
        object->erase("token");
        stripped.text = file_text(*object);
    }
    return stripped;
}

}  // namespace vantrel::recording
