#include <gtest/gtest.h>

#include "support/harness_process.h"

namespace vantrel::testing {
namespace {

TEST(HarnessTest, AnswersEachLineAndGoesOnAfterBadInput) {
    HarnessProcess harness;
    EXPECT_EQ(harness.call("no_such_command"), (nlohmann::json{{"err", "Command no_such_command not found"}}));

    harness.send_line("this is not json");
    auto malformed = harness.read_line();
    ASSERT_TRUE(malformed);
    EXPECT_EQ((*malformed)["err"], "invalid request: not a JSON line");

    harness.send_line(R"({"args": {}})");
    auto no_cmd = harness.read_line();
    ASSERT_TRUE(no_cmd);
    EXPECT_TRUE(no_cmd->contains("err"));

    harness.send_line(R"({"cmd": "Missing", "id": 42})");
    auto with_id = harness.read_line();
    ASSERT_TRUE(with_id);
    EXPECT_EQ(*with_id, (nlohmann::json{{"err", "Command Missing not found"}, {"id", 42}}));

    harness.send_line("");  // blank lines are skipped
    EXPECT_EQ(harness.call("still_alive")["err"], "Command still_alive not found");
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
