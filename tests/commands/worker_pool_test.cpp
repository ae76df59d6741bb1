#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <stdexcept>

#include "app/logging.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

TEST(WorkerPoolFaultTest, AJobThatThrowsIsLoggedAsAPanicAndThePoolGoesOn) {
    testing::ScratchFolder data;
    app::init_logging(data.path());
    std::atomic<int> done{0};
    {
        WorkerPool pool(1);
        pool.run([] { throw std::runtime_error("job broke"); });
        pool.run([&] { done.fetch_add(1); });
        pool.wait_idle();
    }
    EXPECT_EQ(done.load(), 1);
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(data / "logs")) text += testing::read_file(file.path());
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ \S+ \[PANIC\] at \S*worker_pool\.cpp:\d+ — job broke\n)"))) << text;
}

}  // namespace
}  // namespace vantrel::commands
