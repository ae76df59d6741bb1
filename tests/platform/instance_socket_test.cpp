/*
 * Exercises the socket through which a second launch hands its message to the instance already
 * running. The fixture points XDG_RUNTIME_DIR at a scratch folder, so endpoints land there and not
 * in the user's session. The delivery tests play both sides in one process: the test thread holds
 * the claimed listener and polls next_message(), while deliver_to_running_instance() runs on a
 * second thread, so that both can make progress at once. The last test leaves sockets aside and
 * checks only the text form of a launch.
 */
#include "platform/instance_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/second_launch.h"
#include "support/scratch_folder.h"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScratchFolder;

class InstanceSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0); }

    InstanceEndpoint endpoint(std::string_view key = "k") {
        auto made = instance_endpoint(key);
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure
        // the test goes on with an empty endpoint.
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return made.value_or(InstanceEndpoint{});
    }

    // Must stay above env_, whose initialiser reads this path; reverse destruction also ends env_
    // before the folder.
    ScratchFolder runtime_{"vantrel-instance-"};
    testing::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(InstanceSocketTest, TheFolderIsPrivateAndTheKeyStable) {
    auto at = endpoint(instance_key("/home/u/.local/share/vantrel-desktop"));
    EXPECT_EQ(at.socket.parent_path(), runtime_ / "vantrel-desktop");
    EXPECT_EQ(testing::permission_bits(runtime_ / "vantrel-desktop"), 0700);
    EXPECT_EQ(instance_key("a"), instance_key("a"));
    EXPECT_NE(instance_key("a"), instance_key("b"));
    EXPECT_EQ(instance_key("a").size(), 16u);
}

TEST_F(InstanceSocketTest, AFolderOthersMayEnterIsRefused) {
    std::filesystem::create_directory(runtime_ / "vantrel-desktop");
    // Set explicitly because the umask decides what create_directory leaves; 0755 lets group and
    // others enter.
    ASSERT_EQ(::chmod((runtime_ / "vantrel-desktop").c_str(), 0755), 0);
    auto made = instance_endpoint("k");
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("not a folder private to this user"), std::string::npos) << made.error();
}

TEST_F(InstanceSocketTest, NobodyListensBeforeAClaimNorAfterTheListenerIsGone) {
    auto at = endpoint();
    EXPECT_EQ(deliver_to_running_instance(at, "m", 1s), Delivery::NobodyListening);
    {
        auto listener = InstanceListener::claim(at);
        // Two layers to check: the outer value says the attempt did not fail, the inner one that
        // this caller now holds the socket.
        ASSERT_TRUE(listener && *listener);
    }
    EXPECT_FALSE(std::filesystem::exists(at.socket));
    EXPECT_EQ(deliver_to_running_instance(at, "m", 1s), Delivery::NobodyListening);
}

TEST_F(InstanceSocketTest, TheListenerGetsTheWholeMessageAndAcknowledgesIt) {
    auto at = endpoint();
    auto listener = InstanceListener::claim(at);
    ASSERT_TRUE(listener && *listener);
    // A second claim while the first holds it gets nothing.
    auto second = InstanceListener::claim(at);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);

    // The 200,000-byte argument makes a listener that stops after one short read fail the equality
    // check below.
    const std::string message = app::second_launch_message(
        {{"/bin/vantrel", "vantrel://x", std::string(200'000, 'a')}, std::string("/tmp")});
    auto delivered = std::async(std::launch::async, [&] { return deliver_to_running_instance(at, message, 5s); });
    std::optional<std::string> received;
    for (int i = 0; i < 50 && !received; ++i) received = (*listener)->next_message(100ms, 2s);
    // If this fails, the early return still waits for the sender: a future from std::async blocks
    // in its destructor, and it is destroyed before the locals its lambda refers to.
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, message);
    EXPECT_EQ(delivered.get(), Delivery::Delivered);
    auto launch = app::read_second_launch_message(*received);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args.at(1), "vantrel://x");
    EXPECT_EQ(launch->cwd, "/tmp");
}

TEST_F(InstanceSocketTest, AStaleSocketLeftByACrashIsReplacedByTheNextClaim) {
    auto at = endpoint();
    {
        // What a killed process leaves: the socket file stays, nobody listens.
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, at.socket.c_str());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(stale.get(), 1), 0);
    }
    // Closing a bound Unix socket does not unlink its path, so the file remains while connections
    // to it are refused.
    ASSERT_TRUE(std::filesystem::is_socket(at.socket));
    EXPECT_EQ(deliver_to_running_instance(at, "{}", 1s), Delivery::NobodyListening);
    auto listener = InstanceListener::claim(at);
    // bind() fails on a path that exists, so the claim has to get the leftover file out of the
    // way.
    ASSERT_TRUE(listener && *listener);
    auto delivered = std::async(std::launch::async, [&] { return deliver_to_running_instance(at, "{}", 5s); });
    std::optional<std::string> received;
    for (int i = 0; i < 50 && !received; ++i) received = (*listener)->next_message(100ms, 2s);
    EXPECT_EQ(received, "{}");
    EXPECT_EQ(delivered.get(), Delivery::Delivered);
}

TEST(SecondLaunchMessageTest, ReadsBackAndRefusesOtherTexts) {
    // The byte FF is never valid UTF-8; it comes back as EF BF BD, the replacement character
    // U+FFFD.
    app::SecondLaunch launch{{"/bin/vantrel", "a\xff"}, std::nullopt};
    auto back = app::read_second_launch_message(app::second_launch_message(launch));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args.at(1), "a\xEF\xBF\xBD");  // repaired, not refused
    EXPECT_EQ(back->cwd, std::nullopt);
    for (const char* text : {"", "[]", R"({"args": "x"})", R"({"args": [1]})", R"({"cwd": "/"})"})
        EXPECT_FALSE(app::read_second_launch_message(text)) << text;
}

}  // namespace
}  // namespace vantrel::platform
