#pragma once
// An audio file the user dropped on the window: the page gives its path and
// receives its bytes. The path is resolved first (symbolic links included),
// so the checks apply to the file that is read, not to the name of a link.
//
// Checks in this order, each failing with its text:
//   the path cannot be examined      "Fichier introuvable: {path}"
//   it is not a regular file         "Path n'est pas un fichier: {path}"
//   the extension (lower-cased) is not one of ALLOWED_DROP_EXTENSIONS
//                                    "Extension non supportée: '{ext}' (autorisées: [\"wav\", ...])"
//   the size cannot be read          "metadata: {system text}"
//   it is larger than MAX_DROP_FILE_BYTES
//                                    "Fichier trop volumineux: {size} bytes (max 524288000)"
//   reading fails                    "read failed: {system text}"
// {path} is the path as given. The content is not inspected.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vantrel::backend {

inline constexpr std::array<std::string_view, 9> ALLOWED_DROP_EXTENSIONS = {"wav", "mp3",  "m4a", "mp4", "webm",
                                                                            "ogg", "flac", "aac", "opus"};
inline constexpr std::uint64_t MAX_DROP_FILE_BYTES = 524'288'000;  // 500 MiB

// Receives the file's content: once its size, then its bytes in order, in
// pieces. After a failure the pieces received so far are to be dropped.
struct DroppedFileSink {
    std::function<void(std::uint64_t size)> begin;
    std::function<void(std::span<const std::uint8_t> bytes)> append;
};

// The file once every check before the read has passed: open for reading,
// regular, at most MAX_DROP_FILE_BYTES when it was opened.
struct OpenedDroppedFile {
    platform::UniqueFd file;
    std::uint64_t size = 0;
};

// The checks, then the file opened; what is read later is what was checked,
// even if the name changes meanwhile.
std::expected<OpenedDroppedFile, std::string> open_dropped_audio_file(std::string_view path);

// Reads an opened file to its end into `sink` (a file that grew past the
// limit meanwhile fails with "Fichier trop volumineux: …").
std::expected<void, std::string> read_opened_dropped_file(OpenedDroppedFile& opened, const DroppedFileSink& sink);

// Both of the above.
std::expected<void, std::string> read_dropped_audio_file(std::string_view path, const DroppedFileSink& sink);

// The extension as the check sees it: the part of the final component after
// its last dot, lower-cased; empty without one (".wav" has none) or when it
// is not UTF-8.
std::string drop_extension(std::string_view path);

}  // namespace vantrel::backend
