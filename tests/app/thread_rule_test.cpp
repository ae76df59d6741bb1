// Every thread of the program starts through app/tasks.h, so that a fault in
// it is reported and nothing runs unjoined. This keeps it that way.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(ThreadRuleTest, OnlyTheTaskModuleMakesThreads) {
    const fs::path sources = fs::path(VANTREL_SOURCE_DIR) / "src";
    const std::regex raw_thread(
        R"(std::j?thread\b(?!::)|std::async\b|\.detach\s*\(|pthread_create\b|g_thread_(new|try_new)\b)");
    std::vector<std::string> offenders;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        if (!entry.is_regular_file()) continue;
        auto relative = fs::relative(entry.path(), sources).string();
        if (relative == "app/tasks.h" || relative == "app/tasks.cpp") continue;
        std::istringstream text(vantrel::testing::read_file(entry.path()));
        int number = 0;
        for (std::string line; std::getline(text, line);) {
            ++number;
            if (std::regex_search(line, raw_thread))
                offenders.push_back(relative + ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_TRUE(offenders.empty()) << "start threads with app::SupervisedThread or app::spawn_named_task:\n"
                                   << ::testing::PrintToString(offenders);
}

}  // namespace
