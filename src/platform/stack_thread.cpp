/*
 * Runs a function on a new thread with a chosen stack size and blocks until it has finished. The
 * name and the function sit in a record on the caller's stack that the thread reads by address;
 * joining before the return keeps that record alive long enough.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include "platform/os_error.h"

namespace vantrel::platform {
namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* data) {
    // Linux limits a thread name to 15 bytes plus the NUL and refuses a longer one, hence the cut.
    auto* start = static_cast<ThreadStart*>(data);
    ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

// The attributes, destroyed on every path.
struct ThreadAttributes {
    ThreadAttributes() { ok = ::pthread_attr_init(&attributes) == 0; }
    ~ThreadAttributes() {
        // Only attributes that were initialised may be destroyed.
        if (ok) ::pthread_attr_destroy(&attributes);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t attributes;
    bool ok = false;
};

}  // namespace

std::expected<void, std::string> run_on_own_stack(const std::string& name, std::size_t stack_bytes,
                                                  std::function<void()> body) {
    ThreadAttributes attributes;
    if (!attributes.ok) return std::unexpected(std::string("pthread_attr_init failed"));
    // The pthread calls return the error number instead of setting errno; a size below the
    // system's minimum is refused here.
    if (int error = ::pthread_attr_setstacksize(&attributes.attributes, stack_bytes); error != 0)
        return std::unexpected(os_error_text(error));
    ThreadStart start{name, std::move(body)};
    pthread_t thread;
    if (int error = ::pthread_create(&thread, &attributes.attributes, thread_main, &start); error != 0)
        return std::unexpected(os_error_text(error));
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace vantrel::platform
