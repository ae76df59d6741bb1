/*
 * Builds the diagnostic text by appending section after section to one string reserved in advance.
 * The logs folder is listed first, and a failure there ends the export; a file that cannot be read
 * later only leaves a message in its section. Log bytes are appended raw and then repaired as
 * UTF-8 from the offset where they began, whereas the queue file must already be valid before its
 * tokens are masked. The outermost function only supplies the folder known to logging and the
 * current time.
 */
#include "app/log_export.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "app/console.h"
#include "app/logging.h"
#include "app/utc_time.h"
#include "app/utf8_text.h"
#include "platform/files.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#else
constexpr const char* kArchitecture = "unknown";
#endif

// Read a chunk at a time once a file has grown past the size it had.
constexpr std::size_t kReadChunk = 64 * 1024;
// Room for the header, the titles and the messages around the files.
constexpr std::size_t kTextAroundFiles = 64 * 1024;

// Reads the rest of `fd` at the end of `out`, at least `expected` bytes'
// worth of room at once (the whole file in one read when it did not grow).
platform::FileResult<void> append_rest(std::string& out, int fd, std::size_t expected) {
    // The extra byte lets the first read reveal the end of the file: for a file of 10 bytes, 11
    // are asked for, 10 arrive, and the short count ends the loop without a second read.
    std::size_t want = expected + 1;
    for (;;) {
        const std::size_t before = out.size();
        platform::FileResult<std::size_t> got = 0;
        // The new room is not zero-filled first, and the returned length keeps just the bytes that
        // were read. On an error this drops the current chunk only; chunks read before it stay
        // until append_file cuts them off.
        out.resize_and_overwrite(before + want, [&](char* data, std::size_t) {
            got = platform::read_up_to(fd, {reinterpret_cast<std::uint8_t*>(data) + before, want});
            return before + (got ? *got : 0);
        });
        if (!got) return std::unexpected(got.error());
        // A short count is taken as the end of the file. A full one may have more behind it, so
        // the loop goes on, and a last read of 0 bytes also ends it.
        if (*got < want) return {};
        want = kReadChunk;
    }
}

// Appends a whole file, decoded leniently; on failure `out` is as it was.
platform::FileResult<void> append_file(std::string& out, const fs::path& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    // Marks where this file begins, both for undoing a partial read and for limiting the UTF-8
    // repair to the new bytes.
    const std::size_t start = out.size();
    if (auto read = append_rest(out, file->fd(), file->size()); !read) {
        out.resize(start);
        return read;
    }
    // Done once the whole file is in, because a multi-byte character can be split between two
    // chunks.
    make_valid_utf8(out, start);
    return {};
}

void append_read_failure(std::string& out, std::string_view error) {
    out += fmt::format("(lecture échouée : {})\n", error);
}

std::string header(const fs::path& logs_dir, bool has_data_dir, std::chrono::system_clock::time_point now) {
    std::string text = fmt::format("# Vantrel Desktop logs export — {}\n",
                                   format_rfc3339_local(UtcTime::from_system(now)));
    text += "# App version: " VANTREL_VERSION "\n";
    text += fmt::format("# OS: linux {}\n", kArchitecture);
    text += fmt::format("# Logs dir: {}\n", app::debug_quoted(logs_dir.string()));
    if (has_data_dir) text += fmt::format("# App data dir: {}\n", app::debug_quoted(logs_dir.parent_path().string()));
    return text;
}

// The last megabyte of a longer log, from the start of a line when one
// begins in it; only that part is read.
void append_recorder_log(std::string& out, const fs::path& path) {
    // Checked before opening so that a recorder that has not run yet gets its own wording instead
    // of a read error.
    if (!platform::file_status(path)) {
        out += "(fichier absent — recorder pas encore lancé ?)\n";
        return;
    }
    auto file = platform::InputFile::open(path);
    if (!file) return append_read_failure(out, file.error().text());
    const std::uint64_t length = file->size();
    // A log of exactly 1,000,000 bytes is still exported whole.
    if (length <= kRecorderLogTailBytes) {
        if (auto read = append_file(out, path); !read) append_read_failure(out, read.error().text());
        return;
    }
    std::string tail(kRecorderLogTailBytes, '\0');
    // The offset comes from the length taken at opening: with 2,500,000 bytes, reading starts at
    // 1,500,000. Lines added to the log since then do not move the window.
    auto got = platform::pread_up_to(file->fd(), {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()},
                                     length - kRecorderLogTailBytes);
    if (!got) return append_read_failure(out, got.error().text());
    // Fewer bytes can arrive if the file shrank meanwhile; the unused zero bytes must not reach
    // the export.
    tail.resize(*got);
    const auto newline = tail.find('\n');
    // The window usually opens in the middle of a line, so the text up to the first newline is
    // dropped: "rest\nline" is kept from offset 5. Without a newline, only the rest of a cut
    // character is skipped. A newline as the last byte gives an empty tail, which substr accepts.
    const std::size_t from = newline != std::string::npos ? newline + 1 : next_char_boundary(tail, 0);
    out += fmt::format("(fichier tronqué à 1 MB ; total réel : {} bytes — on garde la fin)\n", length);
    const std::size_t start = out.size();
    out.append(std::string_view(tail).substr(from));
    make_valid_utf8(out, start);
}

void append_queue_file(std::string& out, const fs::path& path) {
    if (!platform::file_status(path)) {
        out += "(fichier absent — pas de job en queue)\n";
        return;
    }
    auto text = platform::read_whole_file(path, SIZE_MAX);
    if (!text) return append_read_failure(out, text.error().text());
    // Unlike the logs, this text is not repaired: invalid bytes replace the whole section with a
    // failure message.
    if (!is_valid_utf8(*text)) return append_read_failure(out, "stream did not contain valid UTF-8");
    append_masking_tokens(out, *text);
}

void append_audio_inputs(std::string& out, const AudioInputsReport& audio) {
    // The default input is written even when listing the inputs failed, as the two are reported
    // separately.
    out += fmt::format("Default input: {}\n", audio.default_input.value_or("(aucun)"));
    if (!audio.inputs) {
        out += fmt::format("(input_devices failed: {})\n", audio.inputs.error());
        return;
    }
    out += "Available inputs:\n";
    for (const auto& name : *audio.inputs) out += fmt::format("  - {}\n", name);
}

// The room the export needs, reserved at once so that the text is never
// copied while it grows.
std::size_t expected_size(const std::vector<fs::path>& daily_files, const fs::path& data_dir) {
    std::size_t total = kTextAroundFiles + kRecorderLogTailBytes;
    for (const auto& file : daily_files) {
        // The 16 covers the 10 characters that the title puts around the file name: "\n--- "
        // before it and " ---\n" after it.
        if (auto status = platform::file_status(file); status && status->is_regular)
            total += static_cast<std::size_t>(status->size) + file.filename().native().size() + 16;
    }
    // A quarter is added because masking lengthens any token shorter than the 10 characters of
    // "<redacted>". This is an estimate; the string can still grow beyond it.
    if (auto queue = platform::file_status(data_dir / kExportedQueueFileName); queue && queue->is_regular)
        total += static_cast<std::size_t>(queue->size) + queue->size / 4;
    return total;
}

// ---- masking ---------------------------------------------------------------

constexpr std::string_view kRedacted = "<redacted>";

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of the quote that closes the string opened at `open`, or npos.
std::size_t string_end(std::string_view text, std::size_t open) {
    // A backslash also skips the character after it. In "a\"b" opened at 0, the backslash at 2
    // skips the quote at 3, and the closing quote is found at 5.
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] == '\\') ++at;
        else if (text[at] == '"') return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Goes from string to string in one pass without parsing the JSON, copying untouched stretches in
// bulk. For {"token": "ab"} the key spans offsets 1 to 7 and the value 10 to 13: bytes 0 to 10 are
// copied, "<redacted>" is added, and copying resumes at the quote at 13.
void append_masking_tokens(std::string& out, std::string_view text) {
    std::size_t copied = 0;  // text before this offset is in `out`
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string_view::npos) {
        const std::size_t end = string_end(text, at);
        if (end == std::string_view::npos) break;
        std::size_t next = end + 1;
        if (text.substr(at + 1, end - at - 1) == "token") {
            std::size_t value = next;
            while (value < text.size() && is_json_blank(text[value])) ++value;
            // Only a following colon makes the string a key, so the value in {"kind": "token"}
            // changes nothing.
            if (value < text.size() && text[value] == ':') {
                ++value;
                while (value < text.size() && is_json_blank(text[value])) ++value;
                if (value < text.size() && text[value] == '"') {
                    const std::size_t value_end = string_end(text, value);
                    if (value_end == std::string_view::npos) break;
                    out.append(text.substr(copied, value + 1 - copied));
                    out.append(kRedacted);
                    copied = value_end;  // the closing quote is copied with what follows
                    // Scanning resumes behind the closing quote; starting on it would take it for
                    // the opening of another string and invert what counts as inside or outside.
                    next = value_end + 1;
                }
            }
        }
        // When the value is not a string, this is still just behind the key, so an object or array
        // held there is scanned too and its own "token" strings are masked.
        at = next;
    }
    out.append(text.substr(copied));
}

bool is_frontend_log_name(std::string_view file_name) {
    return file_name.starts_with("vantrel-") && file_name.ends_with(".log");
}

std::expected<std::vector<fs::path>, std::string> list_frontend_logs(const fs::path& logs_dir) {
    auto entries = platform::folder_entries(logs_dir);
    if (!entries) return std::unexpected(fmt::format("read_dir logs/ failed: {}", entries.error().text()));
    std::vector<fs::path> logs;
    for (auto& entry : *entries) {
        std::string name = entry.filename().native();
        // Only this copy is repaired, for the comparison; the path returned keeps its original
        // bytes, which are needed to open the file.
        make_valid_utf8(name);
        if (is_frontend_log_name(name)) logs.push_back(std::move(entry));
    }
    // With the date written year first, byte order of the names is also date order.
    std::sort(logs.begin(), logs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return logs;
}

std::expected<std::string, std::string> build_log_export(const fs::path& logs_dir, const AudioInputsReport& audio,
                                                         std::chrono::system_clock::time_point now) {
    // False for "/" or an empty path, which have no separate parent to serve as the data folder;
    // the recorder and queue sections are then left out.
    const bool has_data_dir = logs_dir.has_relative_path();
    const fs::path data_dir = logs_dir.parent_path();
    std::string head = header(logs_dir, has_data_dir, now);
    head += "\n===== FRONTEND LOGS (vantrel-YYYY-MM-DD.log) =====\n";
    make_valid_utf8(head);  // the folder's name is bytes

    auto daily_files = list_frontend_logs(logs_dir);
    if (!daily_files) return std::unexpected(daily_files.error());

    std::string out;
    out.reserve(expected_size(*daily_files, data_dir));
    out += head;
    for (const auto& file : *daily_files) {
        std::string name = file.filename().native();
        make_valid_utf8(name);
        out += fmt::format("\n--- {} ---\n", name);
        // On failure append_file has restored the text, so the message comes directly under the
        // file's title.
        if (auto read = append_file(out, file); !read) append_read_failure(out, read.error().text());
    }
    if (has_data_dir) {
        out += "\n\n===== RECORDER LOGS (vantrel_recorder.log) =====\n";
        append_recorder_log(out, data_dir / kExportedRecorderLogName);
        out += "\n\n===== QUEUE STATE (queue.json — tokens masqués) =====\n";
        append_queue_file(out, data_dir / kExportedQueueFileName);
    }
    out += "\n\n===== AUDIO DEVICES =====\n";
    append_audio_inputs(out, audio);
    return out;
}

std::expected<std::string, std::string> log_export(const AudioInputsReport& audio) {
    // Empty until logging has opened its file, so a start that failed gives this error as well.
    auto folder = logs_dir();
    if (!folder) return std::unexpected(std::string("logging non initialisé"));
    return build_log_export(*folder, audio, std::chrono::system_clock::now());
}

}  // namespace vantrel::app
