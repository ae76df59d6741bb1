#pragma once
// A value with its own lock: every access is one short call under it.

#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantrel::app {

template <typename T, typename Mutex = std::mutex>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    template <typename... Args>
    explicit Locked(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A copy of the value.
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // The value, leaving an empty one in its place.
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }
    // Runs `use` on the value with the lock held.
    template <typename Use>
    decltype(auto) with(Use&& use) {
        std::lock_guard lock(mutex_);
        return use(value_);
    }
    // The same, unless the lock stays held by another for `wait`: nothing then.
    template <typename Use>
    auto try_with_for(std::chrono::milliseconds wait, Use&& use) -> std::optional<std::invoke_result_t<Use&, T&>> {
        std::unique_lock lock(mutex_, wait);
        if (!lock.owns_lock()) return std::nullopt;
        return use(value_);
    }

private:
    mutable Mutex mutex_;
    T value_{};
};

}  // namespace vantrel::app
