/*
 * Checks that run_on_own_stack() gives a body its own named thread with at least the asked stack,
 * and that it reports a failure without running the body; the tests read the body's results as
 * soon as the call returns, so it must have finished by then.
 */
#include "platform/stack_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

namespace vantrel::platform {
namespace {

TEST(StackThreadTest, RunsTheBodyOnAThreadWithTheAskedStack) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    std::size_t stack_size = 0;
    std::thread::id body_thread;
    // Linux limits a thread name to 16 bytes including the terminator.
    char name[16] = {};
    auto ran = run_on_own_stack("app-context", kStack, [&]() noexcept {
        body_thread = std::this_thread::get_id();
        pthread_attr_t attributes;
        // On failure stack_size stays 0 and the size check below fails.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
        }
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_GE(stack_size, kStack);
    EXPECT_STREQ(name, "app-context");
}

TEST(StackThreadTest, AStackTooSmallIsRefusedWithoutRunningTheBody) {
    bool ran_body = false;
    auto ran = run_on_own_stack("tiny", 1, [&]() noexcept { ran_body = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace vantrel::platform
