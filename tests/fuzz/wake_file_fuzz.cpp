// The wake file a refused launch leaves for the running instance.

#include "app/wake_handoff.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    static const bool sink = (install_event_sink(std::make_shared<fuzz::SerialisingSink>()), true);
    (void)sink;
    const auto& folder = fuzz::scratch_folder();
    fuzz::write_bytes(folder / app::kWakeFileName, fuzz::as_text(data, size));
    // At a clock of 0 a file without a stamp counts as fresh: it is read and sent on.
    (void)app::check_wake_file(folder, 0, [] {});
    fuzz::write_bytes(folder / app::kWakeFileName, fuzz::as_text(data, size));
    (void)app::check_wake_file(folder, 1'700'000'000'000, {});
    return 0;
}
