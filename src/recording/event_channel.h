#pragma once
// An unbounded first-in-first-out channel from any number of senders to one
// receiver. A send never waits (beyond the queue's short lock); the channel
// closes when its last sender is gone, and the receiver then gets what is
// left and, after it, the end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace vantrel::recording {

template <typename T>
class EventChannel {
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<T> items;
        std::size_t senders = 0;
        bool receiver_gone = false;
    };

public:
    class Sender {
    public:
        Sender(const Sender& other) : state_(other.state_) { attach(); }
        Sender& operator=(const Sender& other) {
            if (this != &other) {
                detach();
                state_ = other.state_;
                attach();
            }
            return *this;
        }
        Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                detach();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        ~Sender() { detach(); }

        // False when the receiver is gone (the item is dropped).
        bool send(T item) const {
            {
                std::lock_guard lock(state_->mutex);
                if (state_->receiver_gone) return false;
                state_->items.push_back(std::move(item));
            }
            state_->changed.notify_one();
            return true;
        }

    private:
        friend class EventChannel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
        void attach() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
        void detach() {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                --state_->senders;
            }
            state_->changed.notify_all();
            state_.reset();
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->items.clear();
        }

        // The next item; nothing once the channel is closed and empty, or
        // when stop is requested.
        std::optional<T> receive(std::stop_token stop) {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, stop, [&] { return !state_->items.empty() || state_->senders == 0; });
            if (state_->items.empty()) return std::nullopt;
            T item = std::move(state_->items.front());
            state_->items.pop_front();
            return item;
        }

    private:
        friend class EventChannel;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace vantrel::recording
