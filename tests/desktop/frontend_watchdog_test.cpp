// The front-end watchdog, with a short delay in place of its ten seconds.

#include "desktop/frontend_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "app/logging.h"
#include "platform/files.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;

// Joins the text of the files in the logs folder into one string. A folder that cannot be listed
// gives an empty string, so the search in the test fails there and prints nothing after it.
std::string log_text(const std::filesystem::path& data_dir) {
    std::string text;
    auto entries = platform::folder_entries(data_dir / "logs");
    if (!entries) return text;
    for (const auto& file : *entries) {
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

TEST(FrontendWatchdog, APageThatNeverMountedIsReportedOnceTheDelayIsOver) {
    testing::ScratchFolder folder;
    app::init_logging(folder.path());
    ::testing::internal::CaptureStderr();
    auto watchdog = start_frontend_watchdog([] { return false; }, 50ms);
    // The join comes before both reads: once it returns, the watchdog's run is over and its
    // console line and log entry can be expected in full.
    ASSERT_TRUE(watchdog.join());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The text says 10 s although the delay here is 50 ms: the wording is fixed and does not
    // follow the argument.
    EXPECT_EQ(printed,
              "[WATCHDOG] frontend non monté après 10 s — OOM/page blanche probable. Fermeture : croix (native), "
              "Ctrl+Shift+Q, ou tray → Quitter Vantrel.\n");
    EXPECT_NE(log_text(folder.path())
                  .find(" [error] [WATCHDOG] frontend non monté après 10 s (OOM/page blanche "
                        "probable)\n"),
              std::string::npos)
        << log_text(folder.path());
}

TEST(FrontendWatchdog, APageMountedWithinTheDelayOrAStopLeavesNoWord) {
    std::atomic<bool> mounted{false};
    ::testing::internal::CaptureStderr();
    auto watchdog = start_frontend_watchdog([&] { return mounted.load(); }, 200ms);
    // Set right after the start, well inside the 200 ms. The flag is atomic because the probe may
    // read it while the test writes it.
    mounted = true;
    ASSERT_TRUE(watchdog.join());

    const auto started = std::chrono::steady_clock::now();
    auto stopped = start_frontend_watchdog([] { return false; }, 60s);
    stopped.request_stop();
    ASSERT_TRUE(stopped.join());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "a stop cuts the wait short";
    // One capture spans both watchdogs, so a line from either would show up here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vantrel::desktop
