/*
 * Runs small bodies through run_with_own_stack and checks their thread, name and stack size, and
 * what the caller gets when the thread cannot start or the body throws.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

#include "app/tasks.h"

namespace vantrel::app {
namespace {

TEST(OwnStackThreadTest, RunsTheBodyOnAThreadWithTheAskedStack) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    std::size_t stack_size = 0;
    std::thread::id body_thread;
    char name[16] = {};
    // The body writes to locals of this function that are read right after the call, so the call
    // has to wait for the body to end.
    auto ran = run_with_own_stack("app-context", kStack, [&] {
        body_thread = std::this_thread::get_id();
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
        }
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(body_thread, std::this_thread::get_id());
    // At least, not exactly: the system may round the size up.
    EXPECT_GE(stack_size, kStack);
    EXPECT_STREQ(name, "app-context");
}

TEST(OwnStackThreadTest, AStackTooSmallIsRefusedWithoutRunningTheBody) {
    bool ran_body = false;
    // One byte is below the smallest stack that pthreads accepts.
    auto ran = run_with_own_stack("tiny", 1, [&] { ran_body = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(ran_body);
}

// A body that throws ends only itself; the caller goes on.
TEST(OwnStackThreadTest, AFaultInTheBodyStaysInIt) {
    auto ran = run_with_own_stack("faulty", 1 << 20, [] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vantrel::app
