// The update's archive, unpacked into a new folder.

#include <system_error>

#include "fuzz_support.h"
#include "platform/archive_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const auto& folder = fuzz::scratch_folder();
    const auto archive = folder / "update.tar.gz";
    const auto destination = folder / "unpacked";
    fuzz::write_bytes(archive, fuzz::as_text(data, size));
    auto unpacked = platform::unpack_tar_gz(archive, destination);
    // Nothing lands outside the new folder; on failure it is gone again.
    if (!unpacked && std::filesystem::exists(destination)) __builtin_trap();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename();
        if (name != "update.tar.gz" && name != "unpacked") __builtin_trap();
    }
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    return 0;
}
