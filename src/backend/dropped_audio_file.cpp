/*
 * Opens a dropped file after checking it and streams its bytes to a sink in pieces. The path is
 * resolved first, then type, extension and size are checked, and type and size are checked again
 * on the open descriptor, because the name may point elsewhere by then. Reading uses that
 * descriptor and keeps its own running total against the size limit.
 */
#include "backend/dropped_audio_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "app/text_case.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::backend {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;

std::string allowed_list() {
    std::string list = "[";
    for (std::size_t i = 0; i < ALLOWED_DROP_EXTENSIONS.size(); ++i) {
        if (i > 0) list += ", ";
        list += fmt::format("\"{}\"", ALLOWED_DROP_EXTENSIONS[i]);
    }
    return list + "]";
}

// The target of every link in the path, or nothing when it cannot be examined.
std::optional<std::string> resolve(std::string_view path) {
    // A path handed to the system ends at its first NUL byte, so a longer text would name a
    // different file than it seems to.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    auto resolved = platform::resolved_path(std::filesystem::path(std::string(path)));
    if (!resolved) return std::nullopt;
    return resolved->string();
}

std::string too_large(std::uint64_t size) {
    return fmt::format("Fichier trop volumineux: {} bytes (max {})", size, MAX_DROP_FILE_BYTES);
}

}  // namespace

// The directory part is cut off first so that its dots do not count: "/a.b/song" gives nothing,
// "/a/Song.MP3" gives "mp3" and "x.tar.gz" gives "gz".
std::string drop_extension(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return {};
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string_view extension = name.substr(dot + 1);
    if (!g_utf8_validate(extension.data(), static_cast<gssize>(extension.size()), nullptr)) return {};
    return app::unicode_lowercase(extension);
}

std::expected<OpenedDroppedFile, std::string> open_dropped_audio_file(std::string_view path) {
    auto resolved = resolve(path);
    auto info = platform::file_status(resolved.value_or(std::string()));
    if (!resolved || !info) return std::unexpected(fmt::format("Fichier introuvable: {}", path));
    if (!info->is_regular) return std::unexpected(fmt::format("Path n'est pas un fichier: {}", path));

    // Taken from the resolved path: a link "a.wav" pointing to "b.txt" is refused as 'txt'.
    std::string extension = drop_extension(*resolved);
    if (std::find(ALLOWED_DROP_EXTENSIONS.begin(), ALLOWED_DROP_EXTENSIONS.end(), extension) ==
        ALLOWED_DROP_EXTENSIONS.end())
        return std::unexpected(
            fmt::format("Extension non supportée: '{}' (autorisées: {})", extension, allowed_list()));

    // The limit itself is allowed: 524288000 bytes pass, 524288001 do not.
    if (info->size > MAX_DROP_FILE_BYTES) return std::unexpected(too_large(info->size));

    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the check,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    auto file = platform::open_existing(*resolved, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) return std::unexpected("read failed: " + file.error().text());
    // What is read is what was checked, even if the name changed meanwhile.
    auto opened = platform::file_status(file->get());
    if (!opened) return std::unexpected("read failed: " + opened.error().text());
    if (!opened->is_regular) return std::unexpected(fmt::format("Path n'est pas un fichier: {}", path));
    if (opened->size > MAX_DROP_FILE_BYTES) return std::unexpected(too_large(opened->size));
    return OpenedDroppedFile{std::move(*file), opened->size};
}

// The size given to begin is the one seen at opening; the bytes that follow may add up to more or
// less if the file changes. An empty file gets begin(0) and no append.
std::expected<void, std::string> read_opened_dropped_file(OpenedDroppedFile& opened, const DroppedFileSink& sink) {
    const int fd = opened.file.get();
    if (sink.begin) sink.begin(opened.size);
    std::vector<std::uint8_t> piece(kReadPiece);
    std::uint64_t total = 0;
    for (;;) {
        auto got = platform::read_up_to(fd, piece);
        if (!got) return std::unexpected("read failed: " + got.error().text());
        if (*got == 0) return {};
        // Counted before the piece is passed on, so the sink never receives more than the limit:
        // 500 full pieces of 1 MiB are exactly 524288000 bytes, and one byte more fails.
        total += *got;
        // The file grew past the limit while it was read.
        if (total > MAX_DROP_FILE_BYTES) return std::unexpected(too_large(total));
        // The span points into a buffer that the next read overwrites, so the sink must copy what
        // it wants to keep.
        if (sink.append) sink.append(std::span<const std::uint8_t>(piece.data(), *got));
    }
}

std::expected<void, std::string> read_dropped_audio_file(std::string_view path, const DroppedFileSink& sink) {
    auto opened = open_dropped_audio_file(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return read_opened_dropped_file(*opened, sink);
}

}  // namespace vantrel::backend
