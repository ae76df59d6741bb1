#pragma once
// What the fuzz targets share: a scratch folder of their own for the
// targets that read files (in memory when the system has /dev/shm), and an
// event sink that writes every payload out as the page's bridge does.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/event_sink.h"

namespace vantrel::fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = (base / "vantrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

class SerialisingSink final : public EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json& payload) override {
        volatile std::size_t length =
            payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
        (void)length;
    }
};

}  // namespace vantrel::fuzz
